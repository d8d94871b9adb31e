/*
 * Recognises an absolute IRI by decoding UTF-8 into code points and cutting the text from the
 * outside in: the scheme up to the first ":", the fragment after the first "#", the query after
 * the first "?", an authority when "//" follows, and the path that remains. holds_only checks each
 * piece with its own predicate of admitted characters. The authority is split further into user
 * info, host and port, with a bracketed host parsed as an IPv6 or future literal.
 */
#include "projection/rdf/iri_syntax.h"

#include <string>

#include "support/unicode.h"

namespace mq::projection::rdf {
namespace {

using Text = std::u32string_view;

bool is_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

bool is_ucschar(char32_t c) {
  // Non-ASCII BMP ranges the grammar admits; the surrogates D800 to DFFF and the noncharacters
  // FDD0 to FDEF are outside them.
  if ((c >= 0xA0 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFEF)) return true;
  // Planes 1 to 14 less their last two code points, and plane 14 from E1000.
  if (c < 0x10000 || c > 0xEFFFD || (c & 0xFFFF) > 0xFFFD) return false;
  return c < 0xE0000 || c >= 0xE1000;
}

bool is_iprivate(char32_t c) {
  // Private-use code points: the BMP area and planes 15 and 16 less their last two. Only the query
  // admits them.
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool is_unreserved(char32_t c) {
  return is_alpha(c) || is_digit(c) || c == U'-' || c == U'.' || c == U'_' || c == U'~' || is_ucschar(c);
}

bool is_sub_delim(char32_t c) {
  switch (c) {
    case U'!': case U'$': case U'&': case U'\'': case U'(': case U')': case U'*': case U'+': case U',': case U';':
    case U'=':
      return true;
    default:
      return false;
  }
}

bool is_pchar(char32_t c) { return is_unreserved(c) || is_sub_delim(c) || c == U':' || c == U'@'; }

// Every character of `part` admitted by `admits`, or a "%" with two hex
// digits after it.
template <class Admits>
bool holds_only(Text part, Admits admits) {
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == U'%') {
      // A "%" needs two hex digits after it: "%4" at the end fails, while "%41" passes and skips
      // both digits.
      if (i + 2 >= part.size() || !is_hex(part[i + 1]) || !is_hex(part[i + 2])) return false;
      i += 2;
    } else if (!admits(part[i])) {
      return false;
    }
  }
  return true;
}

// A decimal octet: 0 to 255, no leading zero.
bool is_dec_octet(Text t) {
  // At most three digits keeps the value small. "256" fails on value, "01" on its leading zero,
  // and "0" passes.
  if (t.empty() || t.size() > 3) return false;
  for (char32_t c : t)
    if (!is_digit(c)) return false;
  if (t.size() > 1 && t[0] == U'0') return false;
  int value = 0;
  for (char32_t c : t) value = value * 10 + static_cast<int>(c - U'0');
  return value <= 255;
}

bool is_ipv4(Text t) {
  // Three dots are consumed, then the rest must be one octet, so "1.2.3.4.5" fails on "4.5".
  for (int i = 0; i < 3; ++i) {
    size_t dot = t.find(U'.');
    if (dot == Text::npos || !is_dec_octet(t.substr(0, dot))) return false;
    t.remove_prefix(dot + 1);
  }
  return is_dec_octet(t);
}

// The pieces of one side of "::" (or of the whole address), counted in
// 16-bit groups: h16 pieces, the last one possibly an IPv4 address (two
// groups) when `ipv4_last`. -1 when a piece is neither.
int groups_in(Text side, bool ipv4_last) {
  if (side.empty()) return 0;
  int groups = 0;
  for (;;) {
    size_t colon = side.find(U':');
    Text piece = side.substr(0, colon);
    // Only the last piece may be an IPv4 address, recognised by a "."; it counts as two groups.
    if (colon == Text::npos && ipv4_last && piece.find(U'.') != Text::npos) return is_ipv4(piece) ? groups + 2 : -1;
    // An empty piece comes from a single leading, trailing or doubled ":", as in "1:" or ":1".
    if (piece.empty() || piece.size() > 4) return -1;
    for (char32_t c : piece)
      if (!is_hex(c)) return -1;
    ++groups;
    if (colon == Text::npos) return groups;
    side.remove_prefix(colon + 1);
  }
}

bool is_ipv6(Text t) {
  size_t gap = t.find(U"::");
  if (gap == Text::npos) return groups_in(t, true) == 8;
  Text left = t.substr(0, gap);
  Text right = t.substr(gap + 2);
  // The gap is the first "::", so any second one lies in the right side.
  if (right.find(U"::") != Text::npos) return false;
  // Only the right side may end in IPv4. "1::2" gives 1 + 1 = 2 groups, within the 7 that leave
  // room for the gap.
  int l = groups_in(left, false);
  int r = groups_in(right, true);
  // "::" stands for at least one group.
  return l >= 0 && r >= 0 && l + r <= 7;
}

bool is_ipvfuture(Text t) {
  // "v1.x" is the shortest form: "v", a hex digit, ".", and one character.
  if (t.size() < 4 || (t[0] != U'v' && t[0] != U'V')) return false;
  size_t dot = t.find(U'.');
  // A dot at index 1 leaves no hex digits, and a dot at the end leaves nothing after it.
  if (dot == Text::npos || dot == 1 || dot + 1 == t.size()) return false;
  for (size_t i = 1; i < dot; ++i)
    if (!is_hex(t[i])) return false;
  for (char32_t c : t.substr(dot + 1)) {
    bool plain = is_alpha(c) || is_digit(c) || c == U'-' || c == U'.' || c == U'_' || c == U'~';
    if (!plain && !is_sub_delim(c) && c != U':') return false;
  }
  return true;
}

bool is_port(Text t) {
  // An empty port passes, so "host:" is accepted.
  for (char32_t c : t)
    if (!is_digit(c)) return false;
  return true;
}

bool is_authority(Text t) {
  // User info is everything before the first "@" and may hold ":" and percent escapes.
  if (size_t at = t.find(U'@'); at != Text::npos) {
    if (!holds_only(t.substr(0, at), [](char32_t c) { return is_unreserved(c) || is_sub_delim(c) || c == U':'; }))
      return false;
    t.remove_prefix(at + 1);
  }
  if (!t.empty() && t[0] == U'[') {
    size_t close = t.find(U']');
    if (close == Text::npos) return false;
    Text literal = t.substr(1, close - 1);
    if (!is_ipv6(literal) && !is_ipvfuture(literal)) return false;
    t.remove_prefix(close + 1);
    // After "]" only the end or ":" and a port may follow.
    return t.empty() || (t[0] == U':' && is_port(t.substr(1)));
  }
  size_t colon = t.find(U':');
  if (colon != Text::npos && !is_port(t.substr(colon + 1))) return false;
  return holds_only(t.substr(0, colon), [](char32_t c) { return is_unreserved(c) || is_sub_delim(c); });
}

}  // namespace

bool is_iri(std::string_view text) {
  std::u32string decoded;
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 0;
    // No validity check here: the input must already be valid UTF-8.
    decoded.push_back(unicode::decode_at(text, pos, len));
    pos += len;
  }
  Text t = decoded;
  size_t colon = t.find(U':');
  if (colon == Text::npos || colon == 0 || !is_alpha(t[0])) return false;
  for (char32_t c : t.substr(1, colon - 1))
    if (!is_alpha(c) && !is_digit(c) && c != U'+' && c != U'-' && c != U'.') return false;
  t.remove_prefix(colon + 1);
  // Only the first "#" separates, so a second one lies in the fragment and fails, since "#" is not
  // admitted there.
  if (size_t hash = t.find(U'#'); hash != Text::npos) {
    if (!holds_only(t.substr(hash + 1), [](char32_t c) { return is_pchar(c) || c == U'/' || c == U'?'; }))
      return false;
    t = t.substr(0, hash);
  }
  // The query starts at the first "?" before the fragment; later "?" belong to the query.
  if (size_t question = t.find(U'?'); question != Text::npos) {
    auto admits = [](char32_t c) { return is_pchar(c) || is_iprivate(c) || c == U'/' || c == U'?'; };
    if (!holds_only(t.substr(question + 1), admits)) return false;
    t = t.substr(0, question);
  }
  if (t.starts_with(U"//")) {
    t.remove_prefix(2);
    size_t slash = t.find(U'/');
    if (!is_authority(t.substr(0, slash))) return false;
    // The path keeps its leading "/"; with no slash the path is empty.
    t = slash == Text::npos ? Text{} : t.substr(slash);
  }
  // Without an authority a path may not open with "//", which the branch
  // above has taken; every path is then segments of path characters.
  return holds_only(t, [](char32_t c) { return is_pchar(c) || c == U'/'; });
}

}  // namespace mq::projection::rdf
