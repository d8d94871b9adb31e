// The BAML generator: the learning context made into a BAML project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "projection/baml/capability.h"
#include "support/expected.h"

namespace mq::baml {

// The capability of a context; fails when the context holds no authority
// case (no policy names an action, or the model has no role or resource).
Expected<BamlCapability> build_baml_capability(const ai::AiLearningContext& context);

// Preparation, the environment requirement, the capability, and the five
// files into `files` at the top level.
Status export_baml(const Graph& graph, std::optional<std::string_view> recipe_json,
                   std::optional<std::string_view> authority_config_json, std::string model_ref,
                   std::optional<uint64_t> seed, std::optional<std::string> created_at,
                   projection::ArtifactMap& files);

}  // namespace mq::baml
