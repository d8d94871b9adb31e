// Sets of next bytes (0-255, and 256 for the end of the text) that the
// grammar's tables are made of.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mq::parser::peg {

using ByteSet = std::bitset<257>;
inline constexpr size_t kEnd = 256;

inline ByteSet all_bytes() {
  ByteSet b;
  b.set();
  return b;
}

// Every byte, but not the end of the text.
inline ByteSet any_byte() {
  ByteSet b = all_bytes();
  b.reset(kEnd);
  return b;
}

inline void add_ascii_letters(ByteSet& b) {
  for (char c = 'a'; c <= 'z'; ++c) {
    b.set(static_cast<unsigned char>(c));
    b.set(static_cast<unsigned char>(c - 'a' + 'A'));
  }
}

inline void add_ascii_digits(ByteSet& b) {
  for (char c = '0'; c <= '9'; ++c) b.set(static_cast<unsigned char>(c));
}

// A literal's first byte, in both cases when the literal ignores case.
inline void add_first_of_literal(ByteSet& b, char c, bool ignore_case) {
  b.set(static_cast<unsigned char>(c));
  if (ignore_case && c >= 'a' && c <= 'z') b.set(static_cast<unsigned char>(c - 'a' + 'A'));
}

// The index of `set` among the distinct `sets`, added at the end if new.
inline uint16_t intern(std::vector<ByteSet>& sets, const ByteSet& set) {
  size_t f = 0;
  while (f < sets.size() && sets[f] != set) ++f;
  if (f == sets.size()) sets.push_back(set);
  return static_cast<uint16_t>(f);
}

}  // namespace mq::parser::peg
