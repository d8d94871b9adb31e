// The ZenML generator: the learning context made into a pipeline package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "projection/zenml/pipeline.h"
#include "support/expected.h"

namespace mq::zenml {

// The pipeline of a context, without the checks of render_zenml_pipeline.
ZenmlPipeline build_zenml_pipeline(const ai::AiLearningContext& context);

// The environment requirement, the reserved-name and decisive-case checks,
// then the six files into the sink; returns the paths in write order.
Expected<std::vector<std::string>> render_zenml_pipeline(const ai::AiLearningContext& context,
                                                         projection::ArtifactSink& sink);

// Preparation, then render_zenml_pipeline into `files` at the top level.
Status export_zenml(const Graph& graph, std::optional<std::string_view> recipe_json,
                    std::optional<std::string_view> authority_config_json, std::string model_ref,
                    std::optional<uint64_t> seed, std::optional<std::string> created_at,
                    projection::ArtifactMap& files);

}  // namespace mq::zenml
