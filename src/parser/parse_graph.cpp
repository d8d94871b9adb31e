#include "parser/parse_graph.h"

#include "parser/ast_json.h"
#include "parser/ast_to_graph.h"
#include "parser/source_parser.h"

namespace mq::ast {

Expected<Graph, ParseError> parse_graph(std::string_view source) {
  auto ast = parse_source(source);
  if (!ast) return mq::unexpected(std::move(ast).error());
  if (has_typed_entity(*ast)) {
    // MODULE PATH: typed entities are resolved through a one-module source
    // map "main.qel"; until module resolution is in, such a file is built
    // directly like any other.
  }
  return ast_to_graph(*ast);
}

Expected<std::string, ParseError> parse_to_ast_json(std::string_view source) {
  auto ast = parse_source(source);
  if (!ast) return mq::unexpected(std::move(ast).error());
  return ast_to_json_document(*ast);
}

}  // namespace mq::ast
