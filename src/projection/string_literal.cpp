/*
 * Escapes text for the inside of a double-quoted literal, with or without hex escapes for control
 * bytes.
 */
#include "projection/string_literal.h"

namespace mq::projection {

std::string escape_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_string_literal_with_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Byte 0x1B, for example, becomes \x1b, built from its high and low nibbles; bytes of 0x80 and
    // above pass through unchanged.
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
      continue;
    }
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace mq::projection
