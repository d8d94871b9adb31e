// Standard Base64 with padding; decoding is strict (no whitespace, padding
// required, no stray bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace mq {

// Why a text is not strict Base64, and where.
struct Base64Error {
  enum class Kind : uint8_t {
    Length,        // at: the text's length
    Padding,       // at: the offset of the misplaced '='
    Symbol,        // at: its offset, symbol: the byte
    LastSymbol,    // at, symbol: the last data symbol, whose trailing bits are not zero
  };
  Kind kind = Kind::Length;
  size_t at = 0;
  unsigned char symbol = 0;

  std::string message() const;
};

std::string base64_encode(std::string_view bytes);
Expected<std::string, Base64Error> base64_decode(std::string_view text);

}  // namespace mq
