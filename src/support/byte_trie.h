// Texts held as one tree of their bytes: a node per distinct prefix, 0 the
// empty one, each node's children kept sorted by byte, so a step from a node
// is one binary search however many texts share the prefix. Each node carries
// a `Value` of its owner's (what ends there, links of its own).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace mq {

template <class Value>
class ByteTrie {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  using Children = std::vector<std::pair<unsigned char, uint32_t>>;  // by byte

  // The node of `text`, made with every prefix of it that is missing.
  uint32_t insert(std::string_view text) {
    uint32_t at = 0;
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      uint32_t to = child(at, c);
      if (to == kNone) {
        to = static_cast<uint32_t>(nodes_.size());
        auto& next = nodes_[at].next;
        next.insert(std::lower_bound(next.begin(), next.end(), std::make_pair(c, 0u)), {c, to});
        nodes_.emplace_back();
      }
      at = to;
    }
    return at;
  }

  // The node one byte `c` below `node`, or kNone.
  uint32_t child(uint32_t node, unsigned char c) const {
    const auto& next = nodes_[node].next;
    auto at = std::lower_bound(next.begin(), next.end(), std::make_pair(c, 0u));
    return at != next.end() && at->first == c ? at->second : kNone;
  }

  const Children& children(uint32_t node) const { return nodes_[node].next; }

  Value& operator[](uint32_t node) { return nodes_[node].value; }
  const Value& operator[](uint32_t node) const { return nodes_[node].value; }

  size_t size() const { return nodes_.size(); }

 private:
  struct Node {
    Children next;
    Value value{};
  };
  std::vector<Node> nodes_{Node{}};
};

}  // namespace mq
