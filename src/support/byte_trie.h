// Texts held as one tree of their bytes: a node per distinct prefix, 0 the
// empty one, each node's children kept sorted by byte, so a step from a node
// is one binary search however many texts share the prefix. Each node carries
// a `Value` of its owner's (what ends there, links of its own).
//
// The children of every node live in one block of edges, each node's in a
// run of 1, 2, 4 ... 256 places; a run that fills is moved to one twice its
// size and its old places are kept for the next node that needs a run of that
// size. So a node costs its own fixed part (8 bytes and its `Value`) and
// about one edge (8 bytes), and nothing is allocated per node: with a `bool`
// at each node, texts that share no prefix cost about 16 bytes per byte,
// where a list of children per node cost 60 to 80.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace mq {

template <class Value>
class ByteTrie {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  using Edge = std::pair<unsigned char, uint32_t>;  // a byte and the child it leads to
  using Children = std::span<const Edge>;           // by byte; valid until the next insert

  // The node of `text`, made with every prefix of it that is missing.
  uint32_t insert(std::string_view text) {
    uint32_t at = 0;
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      uint32_t to = child(at, c);
      if (to == kNone) {
        to = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
        add_child(at, c, to);
      }
      at = to;
    }
    return at;
  }

  // The node one byte `c` below `node`, or kNone.
  uint32_t child(uint32_t node, unsigned char c) const {
    const Children next = children(node);
    auto at = std::lower_bound(next.begin(), next.end(), Edge{c, 0});
    return at != next.end() && at->first == c ? at->second : kNone;
  }

  Children children(uint32_t node) const {
    const Node& n = nodes_[node];
    return Children(edges_.data() + n.first, n.count);
  }

  Value& operator[](uint32_t node) { return nodes_[node].value; }
  const Value& operator[](uint32_t node) const { return nodes_[node].value; }

  size_t size() const { return nodes_.size(); }

  // Bytes the tree itself holds (not what a Value holds elsewhere).
  size_t bytes_held() const {
    size_t free_places = 0;
    for (const auto& runs : free_) free_places += runs.capacity();
    return nodes_.capacity() * sizeof(Node) + edges_.capacity() * sizeof(Edge) + free_places * sizeof(uint32_t);
  }

 private:
  struct Node {
    uint32_t first = 0;     // where its run of edges begins
    uint16_t count = 0;     // children
    uint8_t log_size = 0;   // its run holds 1 << log_size places, once it has one
    Value value{};
  };

  void add_child(uint32_t node, unsigned char c, uint32_t to) {
    const uint32_t count = nodes_[node].count;
    if (count == 0 || count == (1u << nodes_[node].log_size)) {
      const uint8_t log_size = count == 0 ? 0 : static_cast<uint8_t>(nodes_[node].log_size + 1);
      const uint32_t run = take_run(log_size);
      std::copy_n(edges_.begin() + nodes_[node].first, count, edges_.begin() + run);
      if (count != 0) free_[nodes_[node].log_size].push_back(nodes_[node].first);
      nodes_[node].first = run;
      nodes_[node].log_size = log_size;
    }
    Node& n = nodes_[node];
    Edge* begin = edges_.data() + n.first;
    Edge* at = std::lower_bound(begin, begin + count, Edge{c, 0});
    std::move_backward(at, begin + count, begin + count + 1);
    *at = Edge{c, to};
    ++n.count;
  }

  // A run of 1 << log_size places: one given back, else new ones at the end.
  uint32_t take_run(uint8_t log_size) {
    auto& runs = free_[log_size];
    if (!runs.empty()) {
      const uint32_t run = runs.back();
      runs.pop_back();
      return run;
    }
    const auto run = static_cast<uint32_t>(edges_.size());
    edges_.resize(edges_.size() + (size_t{1} << log_size));
    return run;
  }

  std::vector<Node> nodes_{Node{}};
  std::vector<Edge> edges_;
  std::array<std::vector<uint32_t>, 9> free_;  // runs given back, by log of their size
};

}  // namespace mq
