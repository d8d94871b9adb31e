// The token readers shared by every declaration builder: names, string
// literals, triple-quoted strings, numbers, annotation values and maps,
// object literals and import specifiers.
#pragma once

#include <cstdint>
#include <string>

#include "parser/syntax/ast.h"
#include "parser/build/build_context.h"
#include "support/ascii.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq::ast {

Result<std::string> build_name(const Token& t);
Result<std::string> unescape_string_literal(const Token& t);
Result<std::string> unescape_multiline_string(const Token& t);

Result<int32_t> parse_number(const Token& t);
Result<Decimal> parse_decimal(const Token& t);
// Digits of a number token's unscaled integer as written, leading zeros
// aside: "0.10" has two, "1.0000000000000000000000000000" twenty-nine.
uint32_t written_digit_count(const Token& t);
Result<int64_t> parse_integer(const Token& t);
Result<uint64_t> parse_unsigned_integer(const Token& t);

Result<json::Value> build_annotation_value(const Token& t);
Result<json::Value> build_object_literal(const Token& t);
// Every `generic_annotation` among the cursor's remaining tokens.
Result<AnnotationMap> build_annotations(Cursor& rest);

Result<ImportSpecifier> build_import_specifier(const Token& t);

// The cursor's next token, read by `read`; when none is left, `missing` as a
// grammar error.
template <class T>
Result<T> read_next(Cursor& c, Result<T> (*read)(const Token&), const char* missing) {
  auto t = c.next();
  if (!t) return fail_grammar(missing);
  return read(*t);
}

// The token's text with surrounding white space removed.
std::string trimmed(std::string_view s);

}  // namespace mq::ast
