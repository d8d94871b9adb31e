/*
 * Turns one gitignore line into an IgnoreRule: comments and blank lines give an empty rule.
 * Otherwise the leading "!" and "/" and the trailing "/" become flags, and the rest is rewritten
 * into a glob over the whole relative path and compiled by to_regex with literal separators.
 */
#include "support/ignore_rule.h"

#include "support/glob.h"
#include "support/unicode.h"

#include <utility>

namespace mq::glob {

namespace {

// Drops the blanks at the end that no "\" escapes; an escaped character,
// a "\" among them, is kept whatever it is.
std::string_view trim_trailing_blanks(std::string_view s) {
  size_t end = 0;
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    const char32_t c = unicode::decode_at(s, i, len);
    // A lone "\" at the very end is kept as an ordinary character.
    if (c == '\\' && i + 1 < s.size()) {
      size_t escaped = 0;
      unicode::decode_at(s, i + 1, escaped);
      len += escaped;
      end = i + len;
    } else if (!unicode::is_white_space(c)) {
      end = i + len;
    }
  }
  return s.substr(0, end);
}

}  // namespace

Expected<IgnoreRule, GlobError> ignore_rule(std::string_view line) {
  IgnoreRule rule;
  if (line.starts_with('#')) return rule;
  line = trim_trailing_blanks(line);
  if (line.empty()) return rule;
  rule.effect = IgnoreRule::Effect::Match;
  bool anchored = false;
  // Only the "\" is dropped, so the "!" or "#" stays literal and neither negation nor anchoring is
  // read.
  if (line.starts_with("\\!") || line.starts_with("\\#")) {
    line.remove_prefix(1);
  } else {
    if (line.starts_with('!')) {
      rule.effect = IgnoreRule::Effect::Negate;
      line.remove_prefix(1);
    }
    if (line.starts_with('/')) {
      line.remove_prefix(1);
      anchored = true;
    }
  }
  if (line.ends_with('/')) {
    rule.only_directories = true;
    line.remove_suffix(1);
    // That "/" written escaped: a "\" that is not itself escaped.
    size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
    // An odd count means the "/" was escaped, so its "\" goes too: "a\/" becomes "a".
    if (backslashes % 2 == 1) line.remove_suffix(1);
  }
  std::string glob(line);
  const bool any_depth = !anchored && glob.find('/') == std::string::npos && !glob.starts_with("**/") && glob != "**";
  if (any_depth) glob.insert(0, "**/");
  if (glob.ends_with("/**")) glob += "/*";
  auto regex = to_regex(glob, GlobOptions{.literal_separator = true});
  if (!regex) return mq::unexpected(std::move(regex.error()));
  rule.regex = std::move(*regex);
  rule.glob = std::move(glob);
  return rule;
}

}  // namespace mq::glob
