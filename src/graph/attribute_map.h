// The attributes (or an entity instance's fields) of one record: members in
// byte order of their keys, as a JSON object keeps them, so that every
// output built from them is deterministic; setting a key replaces its
// earlier value.
//
// Setting a key costs the same whatever order the keys come in. Up to
// kLeaf members set one by one live in one sorted vector, as a JSON
// object's do (a record rarely has more), where a member placed before the
// others moves at most kLeaf of them. Beyond that they live in leaves of at
// most kLeaf members under inner nodes of at most kFan children, so a set
// reads O(log n) keys and moves at most kLeaf + 1 members: n sets move O(n)
// members for keys ascending, descending, shuffled or repeated (the count
// MembersMoved keeps), where one sorted vector moved n^2/2 of them for
// descending keys. A leaf that grows at the very end of the map (or its
// very start) gives the new member a leaf of its own, so keys set in order
// fill leaves whole; every other split halves a leaf, so every leaf but the
// first and the last holds at least kLeaf / 2 members and the tree is at
// most log_16(n) + 2 levels deep.
//
// Cost rule: at any count a map holds no more member slots (64 bytes each)
// than a sorted vector of its members built by the same sets, plus at most
// kRoom - 1 = 3 a leaf. While it is one run it is that vector. A copy, and
// a map made from a JSON object, is one run of exactly its members, however
// many (a graph keeps copies of its records, so what a graph holds costs
// what a vector's copy would); the first new key set in a run of kLeaf or
// more members files them into a tree, once, moving each. In a tree each
// leaf has room for its members rounded up to a multiple of kRoom: a set
// into a full leaf builds it again kRoom larger (or as two halves), moving
// at most kLeaf + 1 members. With at least kLeaf / 2 members in every leaf
// but the two at the ends, a tree holds at most 3/16 more slots than
// members, plus 6, where a vector built by sets holds up to twice them.
// Leaves sized to their members exactly made a set in a tree up to twice as
// slow (a rebuild each time); leaves reserved to kLeaf held up to three
// slots a member (a 33-member record took twice the memory of a 32-member
// one). Beside the slots a tree keeps a node of about 160 bytes a leaf, its
// bound key and its parent's pointer included: about 10 bytes a member.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_value.h"

namespace mq {

class AttributeMap {
  struct Node;

 public:
  using value_type = json::Object::value_type;
  using Items = json::Object::Items;
  using size_type = std::size_t;
  // The most members of one sorted run: the whole map while it has no
  // more, each leaf after.
  static constexpr size_t kLeaf = 32;
  // The most children of an inner node.
  static constexpr size_t kFan = 32;
  // A leaf's room grows this many members at a time.
  static constexpr size_t kRoom = 4;
  static_assert(kLeaf % kRoom == 0 && kLeaf >= 2 * kRoom);

  // Members in key order; reading only (a value changes through the map).
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = AttributeMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return (*items_)[index_]; }
    pointer operator->() const { return &(*items_)[index_]; }
    // Past a leaf's last member, to the next leaf's first; past the last
    // leaf, end() (a tree's is null).
    const_iterator& operator++() {
      if (++index_ == items_->size() && leaf_) {
        leaf_ = leaf_->next;
        items_ = leaf_ ? &leaf_->members : nullptr;
        index_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.items_ == b.items_ && a.index_ == b.index_;
    }

   private:
    friend class AttributeMap;
    const_iterator(const Items* items, size_t index, const Node* leaf) : items_(items), index_(index), leaf_(leaf) {}
    const Items* items_ = nullptr;
    size_t index_ = 0;
    const Node* leaf_ = nullptr;  // null while the map is one run, and at a tree's end
  };
  using iterator = const_iterator;

  AttributeMap() = default;
  // Of a repeated key the first occurrence is kept, as a JSON object's
  // list does.
  AttributeMap(std::initializer_list<value_type> members);
  explicit AttributeMap(const json::Object& members);
  explicit AttributeMap(json::Object&& members);
  AttributeMap(const AttributeMap& other);
  AttributeMap(AttributeMap&& other) noexcept = default;
  AttributeMap& operator=(const AttributeMap& other);
  AttributeMap& operator=(AttributeMap&& other) noexcept = default;
  ~AttributeMap();

  // Inline: a record's member is read on every walk over its collection.
  const_iterator begin() const {
    if (tree_) return {&tree_->first->members, 0, tree_->first};
    return {&run_, 0, nullptr};
  }
  const_iterator end() const {
    if (tree_) return {nullptr, 0, nullptr};
    return {&run_, run_.size(), nullptr};
  }
  size_type size() const { return tree_ ? tree_->size : run_.size(); }
  bool empty() const { return size() == 0; }
  // Every member in one sorted run, while the map is no tree (null after):
  // a reader of a few members scans it without the iterator's leaf steps.
  const Items* run() const { return tree_ ? nullptr : &run_; }

  const_iterator find(std::string_view key) const {
    return tree_ ? find_in_tree(key) : find_in(run_, nullptr, key);
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }
  // Throws std::out_of_range when absent, as a JSON object's at() does.
  const json::Value& at(std::string_view key) const;

  // The value of `key`, a null one inserted when absent.
  json::Value& operator[](std::string_view key) { return *slot(key).first; }
  // Sets `key` to `value`; whether the key was new.
  template <class V>
  bool insert_or_assign(std::string_view key, V&& value) {
    auto [at, inserted] = slot(key);
    *at = std::forward<V>(value);
    return inserted;
  }
  // Sets `key` to `value` when absent; whether it was.
  template <class V>
  bool emplace(std::string_view key, V&& value) {
    auto [at, inserted] = slot(key);
    if (inserted) *at = std::forward<V>(value);
    return inserted;
  }

  void clear();
  // Room for `n` members, where they fit one run.
  void reserve(size_type n);

  // What the map holds allocated, which the cost rule above bounds: its
  // member slots (the run's capacity, or its leaves' together) and its
  // leaves (none while it is one run). Read from the tree's nodes, not the
  // leaf chain that iteration follows.
  struct Held {
    size_t member_slots = 0;
    size_t leaves = 0;
  };
  Held held() const;

  // The members as a JSON object (a copy).
  json::Object object() const;

  friend bool operator==(const AttributeMap& a, const AttributeMap& b);

 private:
  // A leaf holds members; an inner node holds children, and bounds[i] is
  // the least key under children[i + 1].
  struct Node {
    Items members;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<std::string> bounds;
    Node* next = nullptr;  // a leaf's next leaf
    bool leaf() const { return children.empty(); }
  };
  struct Tree {
    std::unique_ptr<Node> root;
    Node* first = nullptr;
    Node* last = nullptr;
    size_t size = 0;
  };

  // The value of `key`, inserted null when absent, and whether it was.
  std::pair<json::Value*, bool> slot(std::string_view key);
  std::pair<json::Value*, bool> tree_slot(std::string_view key);
  // Files the one run's members into a tree of leaves short of full.
  void grow();
  // The leaf where `key` is or would go.
  const Node* leaf_for(std::string_view key) const;
  const_iterator find_in_tree(std::string_view key) const;
  // `key` in the sorted run `items` (of leaf `leaf`, null for the map's
  // one run), else end().
  const_iterator find_in(const Items& items, const Node* leaf, std::string_view key) const {
    size_t lo = 0, hi = items.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (std::string_view(items[mid].first) < key) lo = mid + 1;
      else hi = mid;
    }
    if (lo == items.size() || std::string_view(items[lo].first) != key) return end();
    return {&items, lo, leaf};
  }

  Items run_;                   // every member, while there is no tree
  std::unique_ptr<Tree> tree_;  // every member, once they outgrow one run
};

}  // namespace mq
