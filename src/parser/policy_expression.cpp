#include "parser/policy_expression.h"

#include "parser/build/build_context.h"
#include "parser/build/build_expression.h"
#include "parser/grammar/language_parser.h"
#include "support/unicode.h"

namespace mq::ast {
namespace {

// Length of `text` without its trailing Unicode white space.
size_t trimmed_length(std::string_view text) {
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 1;
    const char32_t cp = unicode::decode_at(text, pos, len);
    if (len == 0) len = 1;
    pos += len;
    if (!unicode::is_white_space(cp)) end = pos;
  }
  return end;
}

// Where the expression itself ends: a token's span takes in the white
// space skipped after its last part, which is not part of the expression.
size_t expression_end(std::string_view text, const parser::ParseNode& item) {
  size_t end = item.end();
  while (end > item.start()) {
    const char c = text[end - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    --end;
  }
  return end;
}

}  // namespace

Expected<Expression, ParseError> parse_policy_expression(std::string_view text) {
  auto tree = parser::LanguageParser::parse(parser::GrammarRule::expression, text);
  if (!tree) return unexpected(ParseError::grammar("Parse error: " + tree.error().display()));
  auto roots = tree->roots();
  const size_t count = roots.size();
  if (count == 0) return unexpected(ParseError::grammar("Empty expression"));
  if (count > 1) return unexpected(ParseError::grammar("Trailing input detected after expression"));
  const parser::ParseNode item = roots[0];
  const size_t end = expression_end(text, item);
  if (end < trimmed_length(text))
    return unexpected(ParseError::grammar("Trailing input after expression: '" + std::string(text.substr(end)) + "'"));
  return build_expression(Token(item));
}

}  // namespace mq::ast
