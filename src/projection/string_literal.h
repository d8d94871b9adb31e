// The body of a double-quoted string literal in the C-like languages that
// projections generate (Lean, Rust, Python, TypeScript).
#pragma once

#include <string>
#include <string_view>

namespace mq::projection {

// Every backslash doubled, then every double quote preceded by a backslash.
std::string escape_string_literal(std::string_view text);

}  // namespace mq::projection
