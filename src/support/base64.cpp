/*
 * Encodes bytes as standard Base64 with '=' padding and decodes strictly. The length must be a
 * multiple of 4, '=' may only end the text, other characters must be in the alphabet, and unused
 * low bits must be zero. Each failure is a Base64Error with its kind and offset.
 */
#include "support/base64.h"

#include <array>
#include <cstdint>

namespace mq {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1.
constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = make_decode_table();

// Shows printable non-space ASCII in quotes and anything else as hex, so a space becomes "byte
// 0x20".
std::string describe_symbol(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0x0f];
}

}  // namespace

std::string Base64Error::message() const {
  switch (kind) {
    case Kind::Length: return "invalid length " + std::to_string(at) + ": expected a multiple of 4 characters";
    case Kind::Padding: return "invalid padding at offset " + std::to_string(at);
    case Kind::Symbol: return "invalid symbol " + describe_symbol(symbol) + " at offset " + std::to_string(at);
    case Kind::LastSymbol:
      return "invalid last symbol " + describe_symbol(symbol) + " at offset " + std::to_string(at) +
             ": non-zero trailing bits";
  }
  return {};
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes, so 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  // One trailing byte yields two symbols, the second ending in 4 zero bits, then "=="; two
  // trailing bytes yield three symbols and one '='.
  if (rest == 1) {
    uint32_t v = at(i) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

Expected<std::string, Base64Error> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return unexpected(Base64Error{Base64Error::Kind::Length, text.size()});
  size_t padding = 0;
  // Only the last two characters decide the padding, and empty text decodes to an empty string.
  // For "====" the padding is 2, and the first '=' fails at offset 0.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const size_t data_end = text.size() - padding;

  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_end; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    int v = kDecode[c];
    if (v < 0) {
      if (c == '=') return unexpected(Base64Error{Base64Error::Kind::Padding, i});
      return unexpected(Base64Error{Base64Error::Kind::Symbol, i, c});
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // Leftover bits before the padding must be zero, so that each byte string
  // has exactly one encoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    // For "QR==", Q and R give one byte and leave R's low 4 bits, 0001, so the error names 'R' at
    // offset 1; "QQ==" is accepted.
    return unexpected(
        Base64Error{Base64Error::Kind::LastSymbol, data_end - 1, static_cast<unsigned char>(text[data_end - 1])});
  }
  return out;
}

}  // namespace mq
