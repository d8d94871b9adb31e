#include "projection/baml/export.h"

#include "projection/ai_context.h"
#include "projection/baml/model.h"
#include "projection/baml/render.h"

namespace mq::projection::baml {

Status export_baml(const Graph& graph, std::optional<std::string_view> recipe_json,
                   std::optional<std::string_view> authority_config_json, std::string model_ref,
                   std::optional<uint64_t> seed, std::optional<std::string> created_at,
                   projection::ArtifactMap& files) {
  auto context = ai::prepare_ai_learning(graph, recipe_json, authority_config_json, std::move(model_ref), seed,
                                         std::move(created_at));
  if (!context) return unexpected(std::move(context).error());
  if (auto st = ai::require_authority_environment(*context, "baml"); !st) return st;
  auto capability = build_baml_capability(*context);
  if (!capability) return unexpected(std::move(capability).error());
  auto sink = projection::ArtifactSink::in_memory("", files);
  return write_baml_project(*capability, sink);
}

}  // namespace mq::projection::baml
