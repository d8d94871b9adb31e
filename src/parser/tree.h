// The parse tree: one node per match of a node-producing rule, with byte
// spans into the parsed text. Nodes refer to the caller's text and stay valid
// while that text and the tree exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "parser/grammar_rules.h"
#include "parser/position.h"

namespace mq::parser {

namespace detail {

// Nodes are kept in pre-order; `next` is the index just past the node's
// subtree, which is also the index of its next sibling.
struct NodeRecord {
  size_t start = 0;
  size_t end = 0;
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
};

inline constexpr size_t kCharMarkSpacing = 4096;

}  // namespace detail

class NodeRange;

class ParseNode {
 public:
  ParseNode() = default;
  ParseNode(const detail::TreeData* data, uint32_t index) : data_(data), index_(index) {}

  GrammarRule rule() const { return static_cast<GrammarRule>(rec().rule); }
  std::string_view rule_name() const { return parser::rule_name(rule()); }
  size_t start() const { return rec().start; }
  size_t end() const { return rec().end; }
  std::string_view text() const { return data_->text.substr(rec().start, rec().end - rec().start); }
  // Line and column of the node's start.
  LineColumn line_column() const;

  NodeRange children() const;
  size_t child_count() const;
  bool has_children() const { return rec().next > index_ + 1; }

  friend bool operator==(const ParseNode& a, const ParseNode& b) {
    return a.data_ == b.data_ && a.index_ == b.index_;
  }

 private:
  const detail::NodeRecord& rec() const { return data_->nodes[index_]; }
  const detail::TreeData* data_ = nullptr;
  uint32_t index_ = 0;
};

// Siblings in source order, from `first` up to (not including) `limit`.
class NodeRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ParseNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ParseNode;

    iterator() = default;
    iterator(const detail::TreeData* data, uint32_t index) : data_(data), index_(index) {}
    ParseNode operator*() const { return ParseNode(data_, index_); }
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

  NodeRange(const detail::TreeData* data, uint32_t first, uint32_t limit)
      : data_(data), first_(first), limit_(limit) {}
  iterator begin() const { return iterator(data_, first_); }
  iterator end() const { return iterator(data_, limit_); }
  bool empty() const { return first_ == limit_; }
  size_t size() const;
  // The i-th node of the range; i must be below size().
  ParseNode operator[](size_t i) const;

 private:
  const detail::TreeData* data_;
  uint32_t first_;
  uint32_t limit_;
};

class ParseTree {
 public:
  ParseTree(std::string_view text, std::vector<detail::NodeRecord> nodes);

  // The start rule's node. A start rule that produces no node (a silent
  // rule) leaves the tree empty.
  bool empty() const { return data_->nodes.empty(); }
  ParseNode root() const { return ParseNode(data_.get(), 0); }
  NodeRange roots() const;
  std::string_view text() const { return data_->text; }
  size_t node_count() const { return data_->nodes.size(); }

 private:
  std::shared_ptr<const detail::TreeData> data_;
};

}  // namespace mq::parser
