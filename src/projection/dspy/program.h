// The DSPy generator: the whole pipeline from the export's arguments to the
// five files of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "projection/dspy/capability.h"
#include "support/expected.h"

namespace mq::dspy {

// The capability of a context: the signature name must not be reserved and
// a decisive case must exist.
Expected<DspyCapability> build_dspy_capability(const ai::AiLearningContext& context);

// Preparation, the environment requirement, the capability, and the five
// files into `files` at the top level.
Status render_dspy_program(const Graph& graph, std::optional<std::string_view> recipe_json,
                           std::optional<std::string_view> authority_config_json, std::string model_ref,
                           std::optional<uint64_t> seed, std::optional<std::string> created_at,
                           projection::ArtifactMap& files);

}  // namespace mq::dspy
