/*
 * Builds the quoted form by decoding the text one character at a time and choosing, per character,
 * a backslash escape, a hex escape or the bytes as they are; append_hex_escape writes each hex
 * escape.
 */
#include "support/debug_text.h"

#include "support/unicode.h"

namespace mq {
namespace {

void append_hex_escape(std::string& out, const char* open, uint32_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHex[v & 0x0f];
    v >>= 4;
  } while (v != 0);
  out += open;
  while (n > 0) out.push_back(digits[--n]);
  out.push_back('}');
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    char32_t cp = unicode::decode_at(text, i, len);
    // A U+FFFD whose bytes are not the encoded U+FFFD itself marks bytes that did not decode, so
    // the first byte at i is shown as \x{hex}.
    if (cp == 0xfffd && text.substr(i, len) != "\xef\xbf\xbd") {
      append_hex_escape(out, "\\x{", static_cast<unsigned char>(text[i]));
      continue;
    }
    switch (cp) {
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (cp < 0x80 && cp >= 0x20 && cp != 0x7f) {
      out.push_back(static_cast<char>(cp));
    } else if (!unicode::is_printable(cp) || unicode::is_grapheme_extend(cp)) {
      append_hex_escape(out, "\\u{", static_cast<uint32_t>(cp));
    } else {
      out.append(text.substr(i, len));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace mq
