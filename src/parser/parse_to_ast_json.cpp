#include "parser/parse_to_ast_json.h"

#include "parser/ast_json.h"
#include "parser/source_parser.h"

namespace mq::ast {

Expected<std::string, ParseError> parse_to_ast_json(std::string_view source) {
  auto ast = parse_source(source);
  if (!ast) return mq::unexpected(std::move(ast).error());
  return ast_to_json_document(*ast);
}

}  // namespace mq::ast
