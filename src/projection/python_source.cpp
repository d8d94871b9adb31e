/*
 * Fits model text into Python sources. Docstrings and comment lines are first reduced to one line
 * by projection helpers, list items reuse the projection's string-literal escaping, and the name
 * check looks in a fixed keyword list and in the caller's taken names.
 */
#include "projection/python_source.h"

#include <algorithm>
#include <array>

#include "projection/comment_text.h"
#include "projection/program_text.h"
#include "projection/string_literal.h"

namespace mq::ai {
namespace {

// Only hard keywords and __debug__; soft keywords such as match or case are not listed, so they
// pass as names.
constexpr auto kKeywords = std::to_array<std::string_view>({
    "False", "None",   "True",  "__debug__", "and",      "as",       "assert", "async", "await",
    "break", "class",  "continue", "def",    "del",      "elif",     "else",   "except", "finally",
    "for",   "from",   "global", "if",       "import",   "in",       "is",     "lambda", "nonlocal",
    "not",   "or",     "pass",   "raise",    "return",   "try",      "while",  "with",   "yield",
});

}  // namespace

std::string escape_python_docstring(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  // Text is one-lined before escaping, so escapes are applied only to the characters that remain.
  for (char c : single_line(text)) {
    // Every quote is escaped, not only runs of three, so a text ending in a quote cannot merge
    // with the closing delimiter.
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\0') {
      out += "\\x00";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string python_string_list_literal(std::span<const std::string> items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    // A separator goes before every item but the first; an empty span gives "[]".
    if (i) out += ", ";
    out += '"';
    out += projection::escape_string_literal(items[i]);
    out += '"';
  }
  out += ']';
  return out;
}

std::string python_comment_text(std::string_view text) {
  // Control characters become spaces first, and the encoding-declaration check runs on that
  // result.
  return projection::without_encoding_declaration(projection::comment_line_text(text));
}

bool is_reserved_python_name(std::string_view name, std::span<const std::string_view> taken) {
  // Both searches are exact and case-sensitive, so "none" is not reserved while "None" is.
  return std::find(kKeywords.begin(), kKeywords.end(), name) != kKeywords.end() ||
         std::find(taken.begin(), taken.end(), name) != taken.end();
}

}  // namespace mq::ai
