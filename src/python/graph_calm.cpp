// Graph.export_calm and Graph.import_calm: a graph to a CALM document and a
// CALM document to a new graph.
#include "calm/calm_export.h"
#include "calm/calm_import.h"
#include "python/entries.h"
#include "python/error_prefixes.h"
#include "python/graph.h"
#include "support/json_write.h"

#include <string>
#include <string_view>

namespace mq::py {
namespace {

// Converts between graphs and CALM. export_calm turns the graph into a CALM document and returns
// it as pretty-printed JSON. The static import_calm builds a new graph from CALM JSON text. An
// engine failure becomes a Failure::value carrying the engine's message, and import failures also
// get a prefix.
Result<std::string> export_calm(const mq::Graph& graph) {
  auto document = mq::calm::export_calm(graph);
  if (!document) return mq::unexpected(Failure::value(document.error().message()));
  return mq::json::to_pretty(*document);
}

Result<mq::Graph> import_calm(std::string_view calm_json) {
  auto graph = mq::calm::import_calm(calm_json);
  if (!graph) {
    // Only the InvalidJson kind gets the InvalidJson prefix. Every other CalmError kind, including
    // a well-formed document that fails to import, is reported under the Import prefix.
    const ErrorPrefix prefix =
        graph.error().kind == mq::calm::CalmError::Kind::InvalidJson ? ErrorPrefix::InvalidJson : ErrorPrefix::Import;
    return mq::unexpected(Failure::value(prefixed(prefix, graph.error().message())));
  }
  return std::move(*graph);
}

constexpr CallableDescription kImportCalm{"Graph", "import_calm", {"calm_json"}, 1};

const GraphMethods calm_methods{
    method_noargs<&export_calm>("export_calm", "export_calm($self)\n--\n\n"),
    static_method<kImportCalm, &import_calm>("import_calm(calm_json)\n--\n\n"),
};

}  // namespace
}  // namespace mq::py
