/*
 * Turns a glob pattern into RE2 regular-expression text. read_tokens splits and checks the
 * pattern, and to_regex then walks the tokens once, appending one fragment per token kind, with
 * alternatives written as non-capturing groups. Literals are escaped and set ends always written
 * in hex, so no pattern character can act as regex syntax. GlobError::message turns each error
 * kind into a one-line text.
 */
#include "support/glob.h"

#include "support/glob_tokens.h"
#include "support/unicode.h"

#include <cstdio>
#include <utility>

namespace mq::glob {

namespace {

using Kind = TokenKind;

std::string quote_char(char32_t c) {
  std::string out = "'";
  unicode::append_utf8(out, c);
  out += "'";
  return out;
}

// Letters, digits and '_' go in as they are, other ASCII as a hex escape ('.' becomes \x{2e}), and
// non-ASCII as its UTF-8 bytes.
void append_escaped(std::string& out, char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x80) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
    out += buf;
  } else {
    unicode::append_utf8(out, c);
  }
}

// Every set end, even a letter, is written in hex ('a' becomes \x{61}), so ']', '-' or '^' can
// never end the set, form a range or negate it.
void append_class_char(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
  out += buf;
}

}  // namespace

std::string GlobError::message() const {
  switch (kind) {
    case Kind::NestedTooDeep: return "alternatives nested more than 32 deep";
    case Kind::UnopenedAlternatives: return "'}' closes no alternatives (write [}] for the character)";
    case Kind::TrailingBackslash: return "pattern ends with a lone '\\'";
    case Kind::UnclosedAlternatives: return "unclosed alternatives: missing '}' (write [{] for the character)";
    case Kind::UnclosedClass: return "unclosed character class: missing ']'";
    case Kind::InvalidRange: return "invalid range " + quote_char(low) + " > " + quote_char(high) + " in character class";
    case Kind::TooLong: return "pattern of 64 MiB or more";
  }
  return {};
}

Expected<std::string, GlobError> to_regex(std::string_view pattern, GlobOptions options) {
  TokenList list;
  // A tokenizing error is passed on unchanged, and no partial regex is returned.
  if (auto read = read_tokens(pattern, list); !read) return mq::unexpected(std::move(read.error()));
  const std::vector<Token>& tokens = list.tokens;
  const bool sep = options.literal_separator;
  std::string out;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Kind::Literal:
        append_escaped(out, t.ch);
        break;
      case Kind::Any:
        // The s flag lets '.' match a newline too, so without literal_separator '?' takes any one
        // character.
        out += sep ? "[^/]" : "(?s:.)";
        break;
      case Kind::Star:
        out += sep ? "[^/]*" : "(?s:.*)";
        break;
      case Kind::RecursivePrefix:
        // This matches the empty text, a lone "/", or any run that ends in "/".
        out += "(?s:/?|.*/)";
        break;
      case Kind::RecursiveSuffix:
        out += "(?s:/.*)";
        break;
      case Kind::RecursiveZeroOrMore:
        out += "(?s:/|/.*/)";
        break;
      case Kind::Class:
        out += t.negated ? "[^" : "[";
        // A class token's ranges are t.count entries of list.ranges starting at t.first; a range
        // with equal ends is written as one character.
        for (uint32_t i = t.first; i < t.first + t.count; ++i) {
          const auto& [lo, hi] = list.ranges[i];
          append_class_char(out, lo);
          if (hi != lo) {
            out += "-";
            append_class_char(out, hi);
          }
        }
        out += "]";
        break;
      case Kind::AltOpen:
        out += "(?:";
        break;
      case Kind::AltSep:
        out += "|";
        break;
      case Kind::AltClose:
        out += ")";
        break;
    }
  }
  return out;
}

}  // namespace mq::glob
