// The JSON form of an expression: each node an object with one member named
// after its variant. The writer is compact; the reader also takes the
// positional-array form of a variant's fields and operators as
// {"Name": null}.
#pragma once

#include <string>
#include <string_view>

#include "policy/expression.h"
#include "support/json_read.h"
#include "support/json_write.h"

namespace mq {

namespace json {
class Source;
}

// Compact JSON text; never fails. Deep trees are written without recursion.
void write_expression_json(const Expression& e, std::string& out);
std::string expression_to_json(const Expression& e);
inline void write_expression_json(const Expression& e, json::Writer& w) { w.raw(expression_to_json(e)); }

// Reads one expression at the reader's place (whitespace allowed before it);
// what follows the value is left to the caller.
json::ReadResult<Expression> read_expression_json(json::Reader& r);
// Reads text holding exactly one expression.
json::ReadResult<Expression> expression_from_json(std::string_view text);

// For records that hold an expression field (the typed-record kit).
struct ExpressionSlot {
  std::optional<Expression> value;
};
json::ReadStatus json_read(json::Source& s, ExpressionSlot& out);

}  // namespace mq
