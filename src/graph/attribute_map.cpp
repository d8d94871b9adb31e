#include "graph/attribute_map.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>

#include "support/members_moved.h"

namespace mq {
namespace {

// Keys compare as a JSON object's do: bytes unsigned, a prefix first.
bool key_less(const AttributeMap::value_type& member, std::string_view key) {
  return std::string_view(member.first) < key;
}

AttributeMap::Items::iterator lower(AttributeMap::Items& items, std::string_view key) {
  return std::lower_bound(items.begin(), items.end(), key, key_less);
}

// The child of an inner node whose keys `key` falls among.
size_t child_for(const std::vector<std::string>& bounds, std::string_view key) {
  return static_cast<size_t>(
      std::upper_bound(bounds.begin(), bounds.end(), key,
                       [](std::string_view k, const std::string& bound) { return k < std::string_view(bound); }) -
      bounds.begin());
}

// Inserts a null member of `key` at `at`, counting it and each later one
// it moves.
json::Value* place(AttributeMap::Items& items, AttributeMap::Items::iterator at, std::string_view key) {
  json::MembersMoved::add(static_cast<uint64_t>(items.end() - at) + 1);
  return &items.emplace(at, std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple())->second;
}

// Room for `n` members of a leaf: `n` rounded up to a multiple of kRoom.
size_t room_for(size_t n) { return (n + AttributeMap::kRoom - 1) / AttributeMap::kRoom * AttributeMap::kRoom; }

// Positions [lo, hi) of `from` with a null member of `key` placed at
// position `at` (from[at] and those after it one further on), moved into a
// leaf's run of room_for their number, each counted.
AttributeMap::Items taken(AttributeMap::Items& from, size_t at, std::string_view key, size_t lo, size_t hi) {
  AttributeMap::Items out;
  out.reserve(room_for(hi - lo));
  for (size_t j = lo; j < hi; ++j) {
    if (j == at) out.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    else out.push_back(std::move(from[j < at ? j : j - 1]));
  }
  json::MembersMoved::add(hi - lo);
  return out;
}

}  // namespace

AttributeMap::AttributeMap(std::initializer_list<value_type> members) {
  for (const value_type& m : members) emplace(m.first, m.second);
}

// An object's members are sorted and unique already: they make one run of
// exactly their number, placed once each.
AttributeMap::AttributeMap(const json::Object& members) {
  run_.reserve(members.size());
  run_.insert(run_.end(), members.begin(), members.end());
  json::MembersMoved::add(run_.size());
}

AttributeMap::AttributeMap(json::Object&& members) {
  run_.reserve(members.size());
  run_.insert(run_.end(), std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
  json::MembersMoved::add(run_.size());
  members.clear();
}

// One run of exactly the members, however many: a copy is read far more
// than it is set, and a tree's leaves and nodes would cost it more.
AttributeMap::AttributeMap(const AttributeMap& other) : run_(other.run_) {
  if (!other.tree_) return;
  run_.reserve(other.size());
  for (const value_type& m : other) run_.push_back(m);
}

AttributeMap& AttributeMap::operator=(const AttributeMap& other) {
  if (this != &other) {
    AttributeMap copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// A tree is as deep as log_16 of its members: its nodes' destructors
// recurse that far and no further.
AttributeMap::~AttributeMap() = default;

const AttributeMap::Node* AttributeMap::leaf_for(std::string_view key) const {
  const Node* n = tree_->root.get();
  while (!n->leaf()) n = n->children[child_for(n->bounds, key)].get();
  return n;
}

AttributeMap::const_iterator AttributeMap::find_in_tree(std::string_view key) const {
  const Node* leaf = leaf_for(key);
  return find_in(leaf->members, leaf, key);
}

const json::Value& AttributeMap::at(std::string_view key) const {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("AttributeMap::at");
  return it->second;
}

void AttributeMap::clear() {
  run_.clear();
  tree_.reset();
}

void AttributeMap::reserve(size_type n) {
  if (!tree_ && n <= kLeaf) run_.reserve(n);
}

AttributeMap::Held AttributeMap::held() const {
  if (!tree_) return {run_.capacity(), 0};
  Held held;
  std::vector<const Node*> stack = {tree_->root.get()};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->leaf()) {
      held.member_slots += n->members.capacity();
      ++held.leaves;
    }
    for (const auto& child : n->children) stack.push_back(child.get());
  }
  return held;
}

json::Object AttributeMap::object() const {
  json::Object::Items items;
  items.reserve(size());
  for (const value_type& m : *this) items.push_back(m);
  return json::Object::from_unsorted(std::move(items));
}

bool operator==(const AttributeMap& a, const AttributeMap& b) {
  if (a.size() != b.size()) return false;
  auto j = b.begin();
  for (const AttributeMap::value_type& m : a) {
    if (m.first != j->first || !(m.second == j->second)) return false;
    ++j;
  }
  return true;
}

std::pair<json::Value*, bool> AttributeMap::slot(std::string_view key) {
  if (tree_) return tree_slot(key);
  auto it = lower(run_, key);
  if (it != run_.end() && it->first == key) return {&it->second, false};
  if (run_.size() < kLeaf) return {place(run_, it, key), true};
  grow();
  return tree_slot(key);
}

// Leaves of fewer than kLeaf members each, evenly filled (at least kLeaf / 2
// each, as n >= kLeaf), then each level of inner nodes above them likewise
// until one node is left: O(n), every member moved once.
void AttributeMap::grow() {
  const size_t n = run_.size();
  const size_t leaves = n / kLeaf + 1;
  std::vector<std::unique_ptr<Node>> level;
  std::vector<std::string_view> least;  // the least key under each node of `level`
  level.reserve(leaves);
  least.reserve(leaves);
  auto tree = std::make_unique<Tree>();
  Node* previous = nullptr;
  for (size_t i = 0, from = 0; i < leaves; ++i) {
    const size_t to = n * (i + 1) / leaves;
    auto leaf = std::make_unique<Node>();
    leaf->members.reserve(room_for(to - from));
    leaf->members.assign(std::make_move_iterator(run_.begin() + static_cast<std::ptrdiff_t>(from)),
                         std::make_move_iterator(run_.begin() + static_cast<std::ptrdiff_t>(to)));
    (previous ? previous->next : tree->first) = leaf.get();
    previous = leaf.get();
    least.push_back(leaf->members.front().first);
    level.push_back(std::move(leaf));
    from = to;
  }
  json::MembersMoved::add(n);
  tree->last = previous;
  tree->size = n;
  while (level.size() > 1) {
    const size_t parents = (level.size() + kFan - 1) / kFan;
    std::vector<std::unique_ptr<Node>> above;
    std::vector<std::string_view> above_least;
    for (size_t p = 0, from = 0; p < parents; ++p) {
      const size_t to = level.size() * (p + 1) / parents;
      auto parent = std::make_unique<Node>();
      parent->children.reserve(to - from);
      parent->bounds.reserve(to - from - 1);
      for (size_t c = from; c < to; ++c) {
        if (c > from) parent->bounds.emplace_back(least[c]);
        parent->children.push_back(std::move(level[c]));
      }
      above_least.push_back(least[from]);
      above.push_back(std::move(parent));
      from = to;
    }
    level = std::move(above);
    least = std::move(above_least);
  }
  tree->root = std::move(level.front());
  run_ = Items();
  tree_ = std::move(tree);
}

std::pair<json::Value*, bool> AttributeMap::tree_slot(std::string_view key) {
  Tree& tree = *tree_;
  // The inner nodes passed on the way down and the child taken at each:
  // at most log_16(n) + 1 of them, which 2^64 members would not reach 20.
  struct Step {
    Node* node;
    size_t child;
  };
  std::array<Step, 20> path;
  size_t depth = 0;
  Node* leaf = tree.root.get();
  while (!leaf->leaf()) {
    const size_t i = child_for(leaf->bounds, key);
    path.at(depth++) = {leaf, i};
    leaf = leaf->children[i].get();
  }
  Items& members = leaf->members;
  auto it = lower(members, key);
  if (it != members.end() && it->first == key) return {&it->second, false};
  const size_t at = static_cast<size_t>(it - members.begin());
  const size_t total = members.size() + 1;
  ++tree.size;
  if (members.size() < members.capacity()) return {place(members, it, key), true};
  // A full leaf with room to grow is built again kRoom larger.
  if (total <= kLeaf) {
    members = taken(members, at, key, 0, total);
    return {&members[at].second, true};
  }

  // The leaf overflows: its first `keep` members are built again in it and
  // a new leaf after it takes the rest.
  size_t keep = total / 2;
  if (leaf == tree.last && at + 1 == total) keep = total - 1;  // set at the very end
  if (leaf == tree.first && at == 0) keep = 1;                // set at the very start
  auto right = std::make_unique<Node>();
  right->members = taken(members, at, key, keep, total);
  members = taken(members, at, key, 0, keep);
  json::Value* value = at < keep ? &members[at].second : &right->members[at - keep].second;
  right->next = leaf->next;
  leaf->next = right.get();
  if (tree.last == leaf) tree.last = right.get();

  // The new node goes beside the one it split from, splitting each parent
  // that overflows in turn, and a new root above the old one at the top.
  std::string bound = right->members.front().first;
  std::unique_ptr<Node> carried = std::move(right);
  while (depth > 0) {
    auto [parent, i] = path[--depth];
    parent->bounds.insert(parent->bounds.begin() + static_cast<std::ptrdiff_t>(i), std::move(bound));
    parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(carried));
    if (parent->children.size() <= kFan) return {value, true};
    // It keeps its first half of the children; the bound between the
    // halves goes up.
    const auto half = static_cast<std::ptrdiff_t>(parent->children.size() / 2);
    auto split = std::make_unique<Node>();
    split->children.assign(std::make_move_iterator(parent->children.begin() + half),
                           std::make_move_iterator(parent->children.end()));
    split->bounds.assign(std::make_move_iterator(parent->bounds.begin() + half),
                         std::make_move_iterator(parent->bounds.end()));
    bound = std::move(parent->bounds[static_cast<size_t>(half) - 1]);
    parent->children.erase(parent->children.begin() + half, parent->children.end());
    parent->bounds.erase(parent->bounds.begin() + half - 1, parent->bounds.end());
    carried = std::move(split);
  }
  auto root = std::make_unique<Node>();
  root->bounds.push_back(std::move(bound));
  root->children.push_back(std::move(tree.root));
  root->children.push_back(std::move(carried));
  tree.root = std::move(root);
  return {value, true};
}

}  // namespace mq
