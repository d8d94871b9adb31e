// The graph-ML dataset family: typed nodes and edges (JSON and CSV), task
// labels, deterministic node masks and capped authorization samples.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::ai {

// Writes the ten files; returns their paths relative to the sink's prefix.
Expected<std::vector<std::string>> generate_graph_ml_dataset(const AiLearningContext& context,
                                                             projection::ArtifactSink& sink);

// A CSV field: quoted (quotes doubled) when it holds a comma, a quote, a line
// feed or a carriage return.
std::string csv_field(std::string_view text);

}  // namespace mq::ai
