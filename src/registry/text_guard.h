// A guard run over registry text before the TOML reader sees it, refusing
// what that reader cannot take safely (all of it invalid TOML or very nearly
// so), with a position for the message:
//
// - NUL anywhere: the reader takes it for the end of the text where it
//   assumes more follows;
// - a dotted key or table header of more than 128 parts: the reader
//   descends once per part, so very many parts exhaust the stack;
// - a non-ASCII character outside strings and comments, or in a multi-line
//   string right after a backslash or first after a line-ending backslash:
//   the reader's whitespace test is undefined for most such characters.
//   (TOML allows none outside strings and comments; the last two places
//   are the only valid text refused.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mq::registry {

inline constexpr size_t kMaxKeyParts = 128;

struct TextPosition {
  uint64_t line = 1;    // 1-based
  uint64_t column = 1;  // 1-based, in characters
};

struct UnsafeText {
  TextPosition at;
  std::string what;
};

// The first thing refused in `text` (valid UTF-8), or nothing.
std::optional<UnsafeText> find_unsafe_text(std::string_view text);

// Line and column of byte `offset` of `text`.
TextPosition position_of(std::string_view text, size_t offset);

}  // namespace mq::registry
