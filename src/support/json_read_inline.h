// Helpers shared by the two JSON readers (support/json_read_pull.cpp and
// support/json_read_fast.cpp) and included by nothing else. They have
// internal linkage, so each reader holds its own copy and the compiler
// inlines them into its loops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_value.h"

namespace mq::json {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Bytes of `w` that end an unescaped run: '"', '\\', below 0x20, or
// non-ASCII (checked separately). The lowest flagged byte is exact; bytes
// above it may be flagged spuriously, which is harmless.
inline uint64_t special_bytes(uint64_t w) {
  uint64_t quote = w ^ (kOnes * '"');
  uint64_t slash = w ^ (kOnes * '\\');
  uint64_t below_space = (w - kOnes * 0x20) & ~w;
  uint64_t is_quote = (quote - kOnes) & ~quote;
  uint64_t is_slash = (slash - kOnes) & ~slash;
  return (below_space | is_quote | is_slash | w) & kHighs;
}

// Byte order of keys; most keys differ in their first byte.
inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// Fills `order` with 0..n-1 sorted stably by the members' keys: insertion
// for the few keys of a typical object, a merge sort beyond.
void order_by_key(std::vector<uint32_t>& order, const std::pair<std::string, Value>* m, size_t n) {
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  auto less = [m](uint32_t x, uint32_t y) { return key_less(m[x].first, m[y].first); };
  if (n <= 32) {
    for (size_t i = 1; i < n; ++i) {
      uint32_t x = order[i];
      size_t j = i;
      for (; j > 0 && less(x, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = x;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), less);
  }
}

// Moves the `n` members at `m` into `items` in key order; of a repeated key
// the last occurrence wins. The order is found on indexes, so each member
// moves once, straight to its place. Where `place_of` is given, it receives
// each kept member's place, by input position. Returns whether the keys
// were distinct. Kept out of line: inlined into the fast reader's object
// close it would crowd that out of the reader's loop.
__attribute__((noinline)) bool move_in_key_order(std::pair<std::string, Value>* m, size_t n, Object::Items& items,
                       std::vector<uint32_t>& order, uint32_t* place_of) {
  items.reserve(n);
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = key_less(m[i - 1].first, m[i].first);
  if (ordered) {
    for (size_t i = 0; i < n; ++i) {
      if (place_of) place_of[i] = static_cast<uint32_t>(i);
      items.push_back(std::move(m[i]));
    }
    return true;
  }
  order_by_key(order, m, n);
  bool distinct = true;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && m[order[i]].first == m[order[i + 1]].first) {
      distinct = false;
      continue;
    }
    if (place_of) place_of[order[i]] = static_cast<uint32_t>(items.size());
    items.push_back(std::move(m[order[i]]));
  }
  return distinct;
}

}  // namespace
}  // namespace mq::json
