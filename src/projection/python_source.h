// Writing model text into the Python sources that the DSPy and ZenML
// generators emit, so that it never leaves the string or comment it is in.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mq::ai {

// The text one-lined, for a triple-quoted (non-raw) docstring: backslashes
// doubled, every double quote escaped (so no quote next to the docstring's
// own delimiters can close it) and NUL written as \x00. The docstring's
// value is the one-lined text.
std::string escape_python_docstring(std::string_view text);

// A Python list of double-quoted string literals: ["a", "b"].
std::string python_string_list_literal(std::span<const std::string> items);

// The text for a "#" comment line: every line separator and control
// character a space (projection::comment_line_text; NUL makes a source
// uncompilable), and no encoding declaration formed in it
// (projection::without_encoding_declaration).
std::string python_comment_text(std::string_view text);

// A keyword (hard keywords and __debug__) or one of `taken`, the names a
// generated source relies on.
bool is_reserved_python_name(std::string_view name, std::span<const std::string_view> taken);

}  // namespace mq::ai
