/*
 * Keeps model and caller text on one line of a generated file. replace_with_space walks the UTF-8
 * text, copying printable ASCII bytes as they are and decoding the rest, and puts one space for
 * each code point a predicate picks. one_line and comment_line_text are that walk with two
 * predicates. The Markdown helpers start from comment_line_text, and without_encoding_declaration
 * separately breaks up "coding:" and "coding=".
 */
#include "projection/comment_text.h"

#include <algorithm>

#include "support/unicode.h"

namespace mq::projection {

std::string replace_with_space(std::string_view text, bool (*replaced)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // Bytes 0x20 to 0x7E are copied without decoding and without calling replaced; neither
    // predicate here matches any of them.
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    size_t len = 0;
    // decode_at reports the byte length of the sequence at pos in len; pos then advances by that
    // length, whether the code point is replaced or kept.
    const char32_t cp = unicode::decode_at(text, pos, len);
    if (replaced(cp)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

bool is_line_separator(char32_t cp) {
  return (cp >= 0x0A && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool breaks_comment_line(char32_t cp) {
  return (cp < 0x20 && cp != U'\t') || cp == 0x7F || is_line_separator(cp);
}

std::string one_line(std::string_view text) { return replace_with_space(text, is_line_separator); }

std::string comment_line_text(std::string_view text) { return replace_with_space(text, breaks_comment_line); }

std::string markdown_code_span(std::string_view text) {
  const std::string line = comment_line_text(text);
  size_t longest = 0;
  // run counts the current stretch of backticks, e.g. "a``b`" gives longest 2 and so a fence of
  // three backticks.
  for (size_t run = 0; char c : line) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // find_first_not_of is tested first, so front and back are read only on a non-empty line; e.g. "
  // x " becomes "`  x  `", which Markdown reads as " x ".
  const bool spaced = line.find_first_not_of(' ') != std::string::npos && line.front() == ' ' && line.back() == ' ';
  if (longest == 0) return spaced ? "` " + line + " `" : "`" + line + "`";
  const std::string fence(longest + 1, '`');
  // e.g. "`a" has longest 1, so it is fenced with two backticks and padded: "`` `a ``".
  const bool padded = line.front() == '`' || line.back() == '`' || line.front() == ' ' || line.back() == ' ';
  const std::string pad = padded ? " " : "";
  return fence + pad + line + pad + fence;
}

std::string markdown_inline_text(std::string_view text) {
  const std::string line = comment_line_text(text);
  const bool inert = std::ranges::all_of(line, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '-' ||
           c == ':' || c == '.' || c == '+';
  });
  // Without "/" or "@" only "www." makes a link of plain text (GFM).
  std::string lower = line;
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  const bool plain = inert && lower.find("www.") == std::string::npos;
  // markdown_code_span gets the raw text and runs comment_line_text on it again itself.
  return plain ? line : markdown_code_span(text);
}

std::string without_encoding_declaration(std::string_view text) {
  constexpr std::string_view kCoding = "coding";
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t found = text.find(kCoding, pos);
    if (found == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    const size_t after = found + kCoding.size();
    out.append(text.substr(pos, after - pos));
    // e.g. "coding=utf-8" becomes "coding =utf-8"; the search resumes right after "coding", so
    // every occurrence is handled.
    if (after < text.size() && (text[after] == ':' || text[after] == '=')) out.push_back(' ');
    pos = after;
  }
  return out;
}

}  // namespace mq::projection
