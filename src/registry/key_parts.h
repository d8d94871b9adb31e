// A guard run over registry text before the TOML reader sees it: the reader
// descends once per part of a dotted key ("a.b.c") or table header, so a key
// of very many parts would exhaust the stack. This scan finds such a key
// without reading TOML values, skipping strings and comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mq::registry {

inline constexpr size_t kMaxKeyParts = 128;

struct TextPosition {
  uint64_t line = 1;    // 1-based
  uint64_t column = 1;  // 1-based, in characters
};

// The position of the first run of more than `max_parts` dot-joined parts
// (bare words or one-line quoted strings), or nothing.
std::optional<TextPosition> find_overlong_key(std::string_view text, size_t max_parts = kMaxKeyParts);

// Line and column of byte `offset` of `text`.
TextPosition position_of(std::string_view text, size_t offset);

}  // namespace mq::registry
