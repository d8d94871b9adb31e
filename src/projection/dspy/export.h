// The DSPy generator: the learning context made into the five files of a
// DSPy program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::projection::dspy {

// Preparation, the environment requirement, the capability, and the five
// files into `files` at the top level.
Status export_dspy(const Graph& graph, std::optional<std::string_view> recipe_json,
                   std::optional<std::string_view> authority_config_json, std::string model_ref,
                   std::optional<uint64_t> seed, std::optional<std::string> created_at,
                   projection::ArtifactMap& files);

}  // namespace mq::projection::dspy
