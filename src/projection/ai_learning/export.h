// The AI-learning dataset export: preparation, then the LLM, graph-ML and
// benchmark families that the recipe enables, into one artifact map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::ai {

// The families write under "llm_dataset/", "graph_dataset/" and "cep_eval/";
// the first failure ends the export with its text.
Status export_ai_learning(const Graph& graph, std::optional<std::string_view> recipe_json,
                          std::optional<std::string_view> authority_config_json, std::string model_ref,
                          std::optional<uint64_t> seed, std::optional<std::string> created_at,
                          projection::ArtifactMap& files);

}  // namespace mq::ai
