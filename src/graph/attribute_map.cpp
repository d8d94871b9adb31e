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

}  // namespace

AttributeMap::AttributeMap(std::initializer_list<value_type> members) {
  for (const value_type& m : members) emplace(m.first, m.second);
}

AttributeMap::AttributeMap(const json::Object& members) {
  for (const value_type& m : members) insert_or_assign(m.first, m.second);
}

AttributeMap::AttributeMap(json::Object&& members) {
  for (value_type& m : members) insert_or_assign(m.first, std::move(m.second));
  members.clear();
}

AttributeMap::AttributeMap(const AttributeMap& other) : run_(other.run_) {
  if (other.tree_)
    for (const value_type& m : other) insert_or_assign(m.first, m.second);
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

void AttributeMap::grow() {
  auto tree = std::make_unique<Tree>();
  tree->root = std::make_unique<Node>();
  tree->root->members = std::move(run_);
  tree->first = tree->last = tree->root.get();
  tree->size = tree->root->members.size();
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
  json::Value* value = place(members, it, key);
  ++tree.size;
  if (members.size() <= kLeaf) return {value, true};

  // The leaf overflows: it keeps its first `keep` members and a new leaf
  // after it takes the rest.
  size_t keep = members.size() / 2;
  if (leaf == tree.last && at + 1 == members.size()) keep = members.size() - 1;  // set at the very end
  if (leaf == tree.first && at == 0) keep = 1;                                    // set at the very start
  auto right = std::make_unique<Node>();
  right->members.reserve(kLeaf);
  right->members.assign(std::make_move_iterator(members.begin() + static_cast<std::ptrdiff_t>(keep)),
                        std::make_move_iterator(members.end()));
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(keep), members.end());
  json::MembersMoved::add(right->members.size());
  if (at >= keep) value = &right->members[at - keep].second;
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
