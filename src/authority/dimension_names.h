// A specificity profile's dimension names as a trie of their bytes. A
// policy's key counts for a dimension when it is the name or lies under it
// ("resource.type" under "resource"): so the dimensions a key counts for
// are the names among the key itself and its prefixes that a "." follows,
// found in one walk of the key's bytes that stops where no name goes on.
// A key costs its length (at most the longest name's) times the log of a
// node's branches, however many names there are; most keys of a policy
// part from every name within a byte or two. Built once per tie, breadth
// first, one 16-byte node per distinct prefix of the names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mq::authority {

class DimensionNames {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit DimensionNames(const std::vector<std::string>& names);

  // Distinct names; each has its rank in byte order, 0 first.
  uint32_t size() const { return count_; }
  // The rank of `name`, or kNone.
  uint32_t rank_of(std::string_view name) const;
  // Appends the ranks of the names `key` counts for.
  void counted_by(std::string_view key, std::vector<uint32_t>& out) const;

 private:
  struct Node {
    uint32_t first = 0;      // its children: nodes [first, first + children), by byte
    uint32_t children = 0;
    uint32_t rank = kNone;   // the name ending here
    unsigned char byte = 0;  // the byte leading here
  };
  // The child of `node` by `byte`, or kNone.
  uint32_t child(uint32_t node, unsigned char byte) const;

  std::vector<Node> nodes_;  // the root (the empty prefix) first
  uint32_t count_ = 0;
};

}  // namespace mq::authority
