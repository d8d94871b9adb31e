/*
 * Builds the pieces of a parse-failure report: names joined as an English list, an
 * "expected/unexpected" message, the source line around a byte offset, and a framed display with a
 * marker under the column. failure_place clamps the offset, takes line and column from line_column
 * and stores the shown line; display() later reads those fields and walks the shown line one
 * decoded character per column.
 */
#include "parser/peg/failure.h"

#include <algorithm>

#include "parser/peg/position.h"
#include "support/unicode.h"

namespace mq::parser {

// For {"a", "b", "c"} this gives "a, b, or c"; two names take no comma, "a or b".
std::string enumerate_names(const std::vector<std::string_view>& names) {
  std::string out;
  if (names.empty()) return out;
  if (names.size() == 1) return std::string(names[0]);
  if (names.size() == 2) {
    out.append(names[0]).append(" or ").append(names[1]);
    return out;
  }
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  out.append(", or ").append(names.back());
  return out;
}

std::string failure_message(const std::vector<std::string_view>& expected,
                            const std::vector<std::string_view>& unexpected) {
  if (!unexpected.empty() && !expected.empty()) {
    return "unexpected " + enumerate_names(unexpected) + "; expected " + enumerate_names(expected);
  }
  if (!unexpected.empty()) return "unexpected " + enumerate_names(unexpected);
  if (!expected.empty()) return "expected " + enumerate_names(expected);
  return "unknown parsing error";
}

std::string shown_line_at(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  // Searching from offset - 1 makes a line feed at the offset itself belong to the line it ends;
  // at offset 0 the line starts at 0.
  size_t begin = text.rfind('\n', offset == 0 ? std::string_view::npos : offset - 1);
  begin = (offset == 0 || begin == std::string_view::npos) ? 0 : begin + 1;
  size_t end = text.find('\n', offset);
  // The end includes the line feed, so on_break can show it.
  end = end == std::string_view::npos ? text.size() : end + 1;
  std::string_view line = text.substr(begin, end - begin);
  // Only when the offset sits on a CR or LF are breaks drawn as U+240D or U+240A; otherwise every
  // CR and LF of the line is dropped.
  const bool on_break = offset < text.size() && (text[offset] == '\n' || text[offset] == '\r');
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\r' || c == '\n') {
      if (on_break) out += c == '\r' ? "\u240D" : "\u240A";
    } else {
      out += c;
    }
  }
  return out;
}

FailurePlace failure_place(std::string_view text, size_t offset, std::string message) {
  FailurePlace f;
  // Clamping lets an offset past the end report at the end of the text.
  f.offset = std::min(offset, text.size());
  const LineColumn lc = line_column(text, f.offset);
  f.line = lc.line;
  f.column = lc.column;
  f.message = std::move(message);
  f.shown_line = shown_line_at(text, f.offset);
  return f;
}

std::string FailurePlace::display() const {
  const std::string l = std::to_string(line);
  // `s` is blanks as wide as the line number, so every gutter line aligns with the "l | " line.
  const std::string s(l.size(), ' ');
  std::string marker;
  size_t taken = 0;
  size_t len = 0;
  // Takes column - 1 characters, copying tabs so the marker lines up under them; for column 3 on
  // "ab c" the marker is two spaces, then "^---".
  for (size_t i = 0; i < shown_line.size() && taken + 1 < column; i += len, ++taken) {
    unicode::decode_at(shown_line, i, len);
    marker += shown_line[i] == '\t' ? '\t' : ' ';
  }
  marker += "^---";
  std::string out;
  out += s + "--> " + l + ":" + std::to_string(column) + "\n";
  out += s + " |\n";
  out += l + " | " + shown_line + "\n";
  out += s + " | " + marker + "\n";
  out += s + " |\n";
  out += s + " = " + message;
  return out;
}

}  // namespace mq::parser
