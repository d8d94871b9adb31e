// Model and caller text written into a comment or banner line of a generated
// file: it stays on that line, and it never becomes an instruction to the
// reader of the file.
#pragma once

#include <string>
#include <string_view>

namespace mq::projection {

// A character some reader of a generated file ends a line at: CR, LF, VT,
// FF, U+001C to U+001E, U+0085, U+2028 and U+2029 (the set Python's
// str.splitlines() splits on, which pip reads requirement files with).
bool is_line_separator(char32_t cp);

// A character that must not reach a comment line raw: a line separator, or
// any other C0 control but tab, or DEL (NUL ends a comment for some readers
// and makes others refuse the file).
bool breaks_comment_line(char32_t cp);

// The text with one space for each character `replaced` holds, every other
// byte (an ill-formed one too) unchanged.
std::string replace_with_space(std::string_view text, bool (*replaced)(char32_t));

// The text with every line separator replaced by one space.
std::string one_line(std::string_view text);

// The text with every character that `breaks_comment_line` replaced by one
// space.
std::string comment_line_text(std::string_view text);

// The text as a Markdown code span on one line of a generated file: passed
// through comment_line_text, then fenced with more backticks than its
// longest backtick run, so no backtick inside closes the span. Markdown
// strips one space from each end of a span whose text starts and ends with
// one (unless it is all spaces), so a text holding a backtick that starts
// or ends with a backtick or a space is padded with one space on each side.
// A text without a backtick is fenced with one backtick, and padded only
// when it starts and ends with a space and is not all spaces.
std::string markdown_code_span(std::string_view text);

// The text for a line of Markdown: passed through comment_line_text and
// written as it is when Markdown reads it as plain text, which holds for
// ASCII letters, digits, space, "-", ":", "." and "+" without "www." (a
// timestamp, say); otherwise as markdown_code_span, so no link, HTML,
// emphasis or escape forms in it.
std::string markdown_inline_text(std::string_view text);

// "coding" directly followed by ":" or "=" gets a space before that sign.
// Python and pip take an encoding from a "#" comment on a file's first two
// lines that holds such a declaration; text passed through here cannot form
// one, so it cannot change how the rest of the file is decoded.
std::string without_encoding_declaration(std::string_view text);

}  // namespace mq::projection
