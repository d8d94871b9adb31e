// The AI-learning exports of Graph (datasets and the BAML, DSPy and ZenML
// programs) share one argument list: the engine takes the converted
// arguments as one request, runs the preparation itself and writes into a
// sink over an artifact map, which comes back as one compact JSON text.
//
//   constexpr auto kExportBaml = ai_learning_description("export_baml");
//   method<kExportBaml, &ai_learning_export<&projection::baml::export_baml>>(
//       "export_baml" MQ_AI_LEARNING_SIGNATURE "Emit ...")
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/arguments.h"
#include "python/artifact_export.h"
#include "python/call.h"
#include "graph/graph.h"
#include "projection/ai_context.h"

namespace mq::py {

#define MQ_AI_LEARNING_SIGNATURE                                                                        \
  "($self, recipe_json=None, authority_config_json=None, model_ref=\"<in-memory>\", seed=None, "       \
  "created_at=None)\n--\n\n"

constexpr CallableDescription ai_learning_description(const char* method_name) {
  return {"Graph", method_name, {"recipe_json", "authority_config_json", "model_ref", "seed", "created_at"}, 0};
}

using AiLearningEngine = projection::ExportStatus (*)(const mq::Graph&, const ai::AiExportRequest&, projection::ArtifactSink&);

// An engine failure is a ValueError with its record's message; a failure to
// write the map is a ValueError "Serialization error: " + the message.
template <AiLearningEngine Engine>
Result<std::string> ai_learning_export(const mq::Graph& g, std::optional<std::string_view> recipe_json,
                                       std::optional<std::string_view> authority_config_json,
                                       Omittable<std::string_view> model_ref, std::optional<uint64_t> seed,
                                       std::optional<std::string> created_at) {
  return artifact_map_export([&](projection::ArtifactMap& files) {
    auto sink = projection::ArtifactSink::in_memory("", files);
    return Engine(g,
                  {recipe_json, authority_config_json, std::string(model_ref_or_default(model_ref)), seed,
                   std::move(created_at)},
                  sink);
  });
}

}  // namespace mq::py
