/*
 * Turns model text into pieces of Turtle and checks text meant for it. Local names are
 * percent-encoded byte by byte, and literals get backslash escapes that can be reversed. Supplied
 * prefixed names are checked against the declared prefixes and the local-name grammar, and decimal
 * text is checked against a signed-decimal pattern.
 */
#include "projection/turtle_terms.h"

#include <algorithm>

#include "support/unicode.h"
#include "projection/projection_error.h"

namespace mq::projection::kg {
namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void append_percent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

bool is_white_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

void append_local_name(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool kept = is_ascii_alnum(c) || c == '_' || c == '-' || c == '.';
    // The position rules apply after the set test, so "-a.b." becomes "%2Da.b%2E"; dots and
    // hyphens inside the name are kept.
    if (i == 0 && (c == '-' || c == '.')) kept = false;
    if (i + 1 == text.size() && c == '.') kept = false;
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else {
      // Non-ASCII text is encoded per byte, so the two UTF-8 bytes of one character give two %XX
      // triples.
      append_percent(out, c);
    }
  }
}

std::string percent_encode_local_name(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_local_name(out, text);
  return out;
}

void append_turtle_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // Other control bytes and non-ASCII bytes are copied unchanged.
      default: out.push_back(c);
    }
  }
}

std::string turtle_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_turtle_escaped(out, text);
  return out;
}

std::string unescape_turtle_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == text.size()) {
      out.push_back('\\');
      break;
    }
    // The index moves past the escaped character, so a doubled backslash followed by n reads as
    // one backslash and then n, not as a newline.
    char next = text[++i];
    switch (next) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      default:
        out.push_back('\\');
        out.push_back(next);
    }
  }
  return out;
}

namespace {

// Turtle's PN_CHARS_BASE beyond ASCII.
bool is_turtle_name_char(char32_t cp) {
  return (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
         (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) || (cp >= 0x200C && cp <= 0x200D) ||
         (cp >= 0x2070 && cp <= 0x218F) || (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
         (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0xEFFFF);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A Turtle local name written without backslash escapes, made of letters,
// digits, "_", "-", "." and "%XX" only.
bool is_local_name(std::string_view local) {
  // The leading and trailing rules are checked on raw bytes before the scan, and an empty local
  // name is refused.
  if (local.empty() || local.front() == '-' || local.front() == '.' || local.back() == '.') return false;
  for (size_t i = 0; i < local.size();) {
    size_t len = 1;
    const char32_t cp = unicode::decode_at(local, i, len);
    if (cp == '%') {
      // A percent sign needs two hex digits after it: "a%4" fails because i + 2 reaches the size,
      // while "%41" passes and skips three bytes.
      if (i + 2 >= local.size() || !is_hex_digit(local[i + 1]) || !is_hex_digit(local[i + 2])) return false;
      len = 3;
    } else if (cp < 0x80) {
      if (!(is_ascii_alnum(static_cast<unsigned char>(cp)) || cp == '_' || cp == '-' || cp == '.')) return false;
    } else if (!((unicode::is_letter(cp) || unicode::is_number(cp)) && is_turtle_name_char(cp))) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

bool is_valid_rdf_term(std::string_view term) {
  const size_t colon = term.find(':');
  // Exactly one colon is allowed, so "qel:a:b" and a bare "name" are both refused.
  if (colon == std::string_view::npos || term.find(':', colon + 1) != std::string_view::npos) return false;
  const std::string_view prefix = term.substr(0, colon);
  // The prefix must match an entry of kDeclaredPrefixes byte for byte, so "foaf:x" and "QEL:x"
  // both fail.
  if (std::find(kDeclaredPrefixes.begin(), kDeclaredPrefixes.end(), prefix) == kDeclaredPrefixes.end()) return false;
  return is_local_name(term.substr(colon + 1));
}

Expected<void, ProjectionError> check_decimal_text(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_white_space_byte(text[begin])) ++begin;
  while (end > begin && is_white_space_byte(text[end - 1])) --end;
  std::string_view t = text.substr(begin, end - begin);
  for (char c : t) {
    // The ends are trimmed first, so only a tab, LF or CR inside the text is caught here; a space
    // inside the text goes on to the format check.
    if (c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '\\') {
      return unexpected(ProjectionError::of(ProjectionError::Kind::DecimalInvalidCharacters));
    }
  }
  // An empty or all-whitespace text passes the character check and is reported as DecimalEmpty.
  if (t.empty()) return unexpected(ProjectionError::of(ProjectionError::Kind::DecimalEmpty));
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') ++i;
  auto digits = [&]() {
    size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > start;
  };
  // Digits are required on both sides of a point: "+1.25" passes, while ".5", "5." and "1e3" give
  // DecimalFormat.
  bool ok = digits();
  if (ok && i < t.size() && t[i] == '.') {
    ++i;
    ok = digits();
  }
  if (!ok || i != t.size()) return unexpected(ProjectionError::of(ProjectionError::Kind::DecimalFormat));
  return {};
}

}  // namespace mq::projection::kg
