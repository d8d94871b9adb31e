// Graph.parse and Graph.parse_to_ast_json: QEL source text to a new graph,
// or to its syntax tree as a JSON document.
#include "graph.h"

#include "entries.h"
#include "module/module_parse.h"
#include "parser/build/parse_to_ast_json.h"

#include <string>
#include <string_view>

namespace mq::py {

namespace {

constexpr const char* kParseError = "Parse error: ";

Result<mq::Graph> parse(std::string_view source) {
  auto graph = mq::modules::parse_graph(source);
  if (!graph) return mq::unexpected(Failure::value(kParseError + graph.error().message()));
  return std::move(*graph);
}

Result<std::string> parse_to_ast_json(std::string_view source) {
  auto document = mq::ast::parse_to_ast_json(source);
  if (!document) return mq::unexpected(Failure::value(document.error().message()));
  return std::move(*document);
}

constexpr CallableDescription kParse{"Graph", "parse", {"source"}, 1};
constexpr CallableDescription kParseToAstJson{"Graph", "parse_to_ast_json", {"source"}, 1};

const GraphMethods parse_methods{
    static_method<kParse, &parse>("parse(source)\n--\n\n"),
    static_method<kParseToAstJson, &parse_to_ast_json>(
        "parse_to_ast_json(source)\n--\n\n"
        "Parse QEL DSL source and return AST as JSON string.\n"
        "\n"
        "This returns the Abstract Syntax Tree (AST) representation of the source,\n"
        "which preserves the exact structure and line numbers from the source file.\n"
        "Use this for tools that need to work with the raw parsed structure.\n"
        "\n"
        "For a semantic graph representation, use `Graph.parse()` instead.\n"
        "\n"
        "Args:\n"
        "    source: QEL DSL source code string\n"
        "\n"
        "Returns:\n"
        "    JSON string conforming to ast-v3.schema.json"),
};

}  // namespace

}  // namespace mq::py
