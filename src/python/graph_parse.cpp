// Graph.parse: a new graph from the text of one QEL source file.
#include "graph.h"

#include "entries.h"
#include "module/module_parse.h"

#include <string>
#include <string_view>

namespace mq::py {

namespace {

Result<mq::Graph> parse(std::string_view source) {
  auto graph = mq::modules::parse_graph(source);
  if (!graph) return mq::unexpected(Failure::value("Parse error: " + graph.error().message()));
  return std::move(*graph);
}

constexpr CallableDescription kParse{"Graph", "parse", {"source"}, 1};

const GraphMethods parse_methods{
    static_method<kParse, &parse>("parse(source)\n--\n\n"),
};

}  // namespace

}  // namespace mq::py
