// The graph as one ArchiMate 3.0 Model Exchange File, "model.xml".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/archimate/archimate_model.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::projection::archimate {

// References and kinds of relationships and view nodes agree with the
// elements; the first disagreement's message otherwise.
Status check_archimate_model(const ArchimateModel& model);

// The whole "model.xml" text, banner included.
std::string write_archimate(const ArchimateModel& model, std::string_view model_ref, std::string_view created_at);

// Writes "model.xml" and returns that path; fails with the model builder's,
// the checks' or the sink's message.
Expected<std::vector<std::string>> export_archimate(const Graph& graph, std::string_view model_ref,
                                                    const std::optional<std::string>& created_at, ArtifactSink& sink);

}  // namespace mq::projection::archimate
