// The body of a double-quoted string literal in the C-like languages that
// projections generate (Lean, Rust, Python, TypeScript).
#pragma once

#include <string>
#include <string_view>

namespace mq::projection {

// Every backslash doubled, then every double quote preceded by a backslash.
std::string escape_string_literal(std::string_view text);

// The same, and every C0 control but tab, line feed and carriage return
// (which both languages keep in a string as they are) written as "\x" and
// two hex digits, which Lean and BAML read back as that character.
std::string escape_string_literal_with_controls(std::string_view text);

}  // namespace mq::projection
