// Source text to the syntax-tree JSON document in one step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "parser/parse_error.h"
#include "support/expected.h"

namespace mq::ast {

// Longest document written: deep operator chains make the pretty text grow
// with the square of their length, and past this it is refused instead.
inline constexpr size_t kMaxAstJsonBytes = size_t{1} << 30;

struct AstJsonError {
  enum class Kind { Parse, Serialization };
  Kind kind = Kind::Parse;
  std::string text;

  // The text after the binding's prefix, which names the kind.
  std::string message() const;
};

// Parses the text and writes its whole tree as the pretty syntax-tree JSON
// document; nothing is resolved. A parse failure carries the parse error's
// text; a document longer than `max_bytes` is a serialization failure.
Expected<std::string, AstJsonError> parse_to_ast_json(std::string_view source, size_t max_bytes = kMaxAstJsonBytes);

}  // namespace mq::ast
