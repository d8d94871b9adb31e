// The parse tree: one node per match of a node-producing rule, with byte
// spans into the parsed text. Nodes refer to the caller's text and stay valid
// while that text and the tree exist. The tree knows rules by number only;
// a language names its rules by instantiating the types with its rule enum
// (a node's rule_name() then calls the language's `rule_name(Rule)`).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "parser/peg/position.h"

namespace mq::parser {

// Longest text a parse accepts; offsets then fit the compact node records.
inline constexpr size_t kMaxTextBytes = UINT32_MAX;

namespace detail {

// Nodes are kept in pre-order; `next` is the index just past the node's
// subtree, which is also the index of its next sibling.
struct NodeRecord {
  uint32_t start = 0;  // byte offsets: a parsed text is at most kMaxTextBytes long
  uint32_t end = 0;
  uint32_t next = 0;
  uint16_t rule = 0;
};

struct CharMark {
  size_t byte = 0;   // offset of a character boundary
  size_t chars = 0;  // characters before it
};

struct TreeData {
  std::string_view text;
  std::vector<NodeRecord> nodes;
  std::vector<size_t> line_starts;  // byte offset of each line's first character
  // Set only when some line is long: a mark about every kCharMarkSpacing
  // bytes, so that a column on a long line is counted from the nearest mark
  // rather than from the start of the line.
  std::vector<CharMark> char_marks;
  // The line of the last offset looked up. Lookups mostly come in text
  // order (declarations are read as they are matched), so the next search
  // starts there rather than bisecting a table of millions of lines.
  mutable std::atomic<size_t> line_hint{0};
};

inline constexpr size_t kCharMarkSpacing = 4096;

// Line and column of a byte offset of the tree's text.
LineColumn line_column_in(const TreeData& data, size_t offset);

// The tree of `text`: its nodes and the line table.
std::shared_ptr<TreeData> make_tree_data(std::string_view text, std::vector<NodeRecord> nodes);

// The language's name of a rule, found by argument-dependent lookup.
template <class Rule>
std::string_view name_of_rule(Rule rule) {
  return rule_name(rule);
}

}  // namespace detail

template <class Rule>
class BasicNodeRange;

template <class Rule>
class BasicParseNode {
 public:
  BasicParseNode() = default;
  BasicParseNode(const detail::TreeData* data, uint32_t index) : data_(data), index_(index) {}
  // The same node seen with another naming of its rule numbers.
  template <class Other>
  explicit BasicParseNode(const BasicParseNode<Other>& other) : data_(other.data_), index_(other.index_) {}

  Rule rule() const { return static_cast<Rule>(rec().rule); }
  std::string_view rule_name() const { return detail::name_of_rule(rule()); }
  size_t start() const { return rec().start; }
  size_t end() const { return rec().end; }
  std::string_view text() const { return data_->text.substr(rec().start, rec().end - rec().start); }
  // Line and column of the node's start.
  LineColumn line_column() const { return detail::line_column_in(*data_, rec().start); }

  BasicNodeRange<Rule> children() const { return BasicNodeRange<Rule>(data_, index_ + 1, rec().next); }
  size_t child_count() const { return children().size(); }
  bool has_children() const { return rec().next > index_ + 1; }

  friend bool operator==(const BasicParseNode& a, const BasicParseNode& b) {
    return a.data_ == b.data_ && a.index_ == b.index_;
  }

 private:
  template <class Other>
  friend class BasicParseNode;
  const detail::NodeRecord& rec() const { return data_->nodes[index_]; }
  const detail::TreeData* data_ = nullptr;
  uint32_t index_ = 0;
};

// Siblings in source order, from `first` up to (not including) `limit`.
template <class Rule>
class BasicNodeRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = BasicParseNode<Rule>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = BasicParseNode<Rule>;

    iterator() = default;
    iterator(const detail::TreeData* data, uint32_t index) : data_(data), index_(index) {}
    BasicParseNode<Rule> operator*() const { return BasicParseNode<Rule>(data_, index_); }
    iterator& operator++() {
      index_ = data_->nodes[index_].next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    const detail::TreeData* data_ = nullptr;
    uint32_t index_ = 0;
  };

  BasicNodeRange(const detail::TreeData* data, uint32_t first, uint32_t limit)
      : data_(data), first_(first), limit_(limit) {}
  iterator begin() const { return iterator(data_, first_); }
  iterator end() const { return iterator(data_, limit_); }
  bool empty() const { return first_ == limit_; }
  size_t size() const {
    size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
  }
  // The i-th node of the range; i must be below size().
  BasicParseNode<Rule> operator[](size_t i) const {
    auto it = begin();
    while (i-- > 0) ++it;
    return *it;
  }

 private:
  const detail::TreeData* data_;
  uint32_t first_;
  uint32_t limit_;
};

template <class Rule>
class BasicParseTree {
 public:
  BasicParseTree(std::string_view text, std::vector<detail::NodeRecord> nodes)
      : data_(detail::make_tree_data(text, std::move(nodes))) {}
  explicit BasicParseTree(std::shared_ptr<const detail::TreeData> data) : data_(std::move(data)) {}
  // The same tree seen with another naming of its rule numbers.
  template <class Other>
  explicit BasicParseTree(const BasicParseTree<Other>& other) : data_(other.data_) {}

  // The start rule's node. A start rule that produces no node (a silent
  // rule) leaves the tree empty.
  bool empty() const { return data_->nodes.empty(); }
  BasicParseNode<Rule> root() const { return BasicParseNode<Rule>(data_.get(), 0); }
  BasicNodeRange<Rule> roots() const {
    return BasicNodeRange<Rule>(data_.get(), 0, static_cast<uint32_t>(data_->nodes.size()));
  }
  std::string_view text() const { return data_->text; }
  size_t node_count() const { return data_->nodes.size(); }

 private:
  template <class Other>
  friend class BasicParseTree;
  std::shared_ptr<const detail::TreeData> data_;
};

namespace peg {
// The runtime's view: rules by number.
using ParseNode = BasicParseNode<uint16_t>;
using NodeRange = BasicNodeRange<uint16_t>;
using ParseTree = BasicParseTree<uint16_t>;
}  // namespace peg

}  // namespace mq::parser
