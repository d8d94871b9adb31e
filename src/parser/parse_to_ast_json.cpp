/*
 * Parses the source, then writes its tree as JSON no longer than `max_bytes`, and turns each
 * failure into an AstJsonError whose kind tells a parse failure from a serialization one and whose
 * text is the message callers show.
 */
#include "parser/parse_to_ast_json.h"

#include "parser/syntax/ast_json.h"
#include "parser/source_parser.h"

namespace mq::ast {

// The stored text is returned unchanged.
std::string AstJsonError::message() const { return text; }

Expected<std::string, AstJsonError> parse_to_ast_json(std::string_view source, size_t max_bytes) {
  auto ast = parse_source(source);
  if (!ast) return mq::unexpected(AstJsonError{AstJsonError::Kind::Parse, ast.error().message()});
  // Every failure of this step is reported as exceeding the cap; with the default cap of 1 << 30
  // the text reads "syntax-tree document exceeds 1073741824 bytes".
  auto document = ast_to_json_document_within(*ast, max_bytes);
  if (!document) {
    return mq::unexpected(AstJsonError{AstJsonError::Kind::Serialization,
                                       "syntax-tree document exceeds " + std::to_string(max_bytes) + " bytes"});
  }
  return std::move(*document);
}

}  // namespace mq::ast
