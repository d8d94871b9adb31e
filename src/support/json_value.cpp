#include "support/json_value.h"

#include <algorithm>
#include <stdexcept>

namespace mq::json {

namespace {

bool key_less(const Object::value_type& a, const Object::value_type& b) {
  return std::string_view(a.first) < std::string_view(b.first);
}

// Sorts stably by key and keeps, of each run of equal keys, the member at
// `keep_last ? end : start` of the run.
void sort_unique(Object::Items& items, bool keep_last) {
  const size_t n = items.size();
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = key_less(items[i - 1], items[i]);
  if (ordered) return;
  if (n <= 32) {
    // Insertion sort: stable, and no buffer for the small objects that are
    // the common case.
    for (size_t i = 1; i < n; ++i) {
      if (!key_less(items[i], items[i - 1])) continue;
      Object::value_type x = std::move(items[i]);
      size_t j = i;
      for (; j > 0 && key_less(x, items[j - 1]); --j) items[j] = std::move(items[j - 1]);
      items[j] = std::move(x);
    }
  } else {
    std::stable_sort(items.begin(), items.end(), key_less);
  }
  size_t w = 0;
  for (size_t r = 0; r < n;) {
    size_t e = r + 1;
    while (e < n && items[e].first == items[r].first) ++e;
    size_t keep = keep_last ? e - 1 : r;
    if (w != keep) items[w] = std::move(items[keep]);
    ++w;
    r = e;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(w), items.end());
}

}  // namespace

Object::Object(std::initializer_list<value_type> init) : items_(init) { sort_unique(items_, false); }

Object Object::from_unsorted(Items items) {
  MembersMoved::add(items.size());
  sort_unique(items, true);
  Object o;
  o.items_ = std::move(items);
  return o;
}

void Object::insert_all(const Object& from) {
  if (from.empty()) return;
  // Members of `from` that sort after every member here append in place.
  if (empty() || std::string_view(items_.back().first) < std::string_view(from.items_.front().first)) {
    MembersMoved::add(from.size());
    items_.insert(items_.end(), from.items_.begin(), from.items_.end());
    return;
  }
  MembersMoved::add(size() + from.size());
  Items merged;
  merged.reserve(size() + from.size());
  auto mine = items_.begin();
  auto theirs = from.items_.begin();
  while (mine != items_.end() || theirs != from.items_.end()) {
    if (theirs == from.items_.end() ||
        (mine != items_.end() && std::string_view(mine->first) < std::string_view(theirs->first))) {
      merged.push_back(std::move(*mine++));
      continue;
    }
    if (mine != items_.end() && mine->first == theirs->first) ++mine;
    merged.push_back(*theirs++);
  }
  items_ = std::move(merged);
}

Object::iterator Object::lower_bound(std::string_view key) {
  return std::lower_bound(items_.begin(), items_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

Object::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(items_.begin(), items_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

Value& Object::at(std::string_view key) {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("json::Object::at");
  return it->second;
}

const Value& Object::at(std::string_view key) const {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("json::Object::at");
  return it->second;
}

Object::size_type Object::erase(std::string_view key) {
  auto it = find(key);
  if (it == end()) return 0;
  items_.erase(it);
  return 1;
}

bool operator==(const Object& a, const Object& b) {
  if (a.items_.size() != b.items_.size()) return false;
  for (size_t i = 0; i < a.items_.size(); ++i)
    if (a.items_[i].first != b.items_[i].first || !(a.items_[i].second == b.items_[i].second)) return false;
  return true;
}

double Value::to_f64() const {
  switch (kind()) {
    case Kind::U64: return static_cast<double>(as_u64());
    case Kind::I64: return static_cast<double>(as_i64());
    case Kind::F64: return as_f64();
    default: return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

namespace {

bool is_container(const Value& v) { return v.is_array() || v.is_object(); }

}  // namespace

// A container is made with the size of its source and null members; each
// member waits on the work list until it is copied in place. The members'
// own vectors never grow afterwards, so the pointers on the list stay valid.
Value::Value(const Value& other) : Value() {
  // A scalar or a string, as most copies are, needs no work list.
  if (other.is_string()) {
    emplace_string(other.str());
    return;
  }
  if (!is_container(other)) {
    set_scalar(other.kind(), other.bits());
    return;
  }
  struct Step {
    const Value* from;
    Value* to;
  };
  std::vector<Step> work{{&other, this}};
  while (!work.empty()) {
    const Step step = work.back();
    work.pop_back();
    const Value& from = *step.from;
    if (from.is_array()) {
      const Array& source = from.as_array();
      *step.to = Value(Array(source.size()));
      Array& target = step.to->as_array();
      for (size_t i = 0; i < source.size(); ++i) {
        if (is_container(source[i])) {
          work.push_back({&source[i], &target[i]});
        } else {
          target[i].copy_scalar(source[i]);
        }
      }
    } else if (from.is_object()) {
      const Object::Items& source = from.as_object().items_;
      Object copy;
      copy.items_.reserve(source.size());
      for (const auto& member : source) copy.items_.emplace_back(member.first, Value());
      *step.to = Value(std::move(copy));
      Object::Items& target = step.to->as_object().items_;
      for (size_t i = 0; i < source.size(); ++i) {
        if (is_container(source[i].second)) {
          work.push_back({&source[i].second, &target[i].second});
        } else {
          target[i].second.copy_scalar(source[i].second);
        }
      }
    } else {
      step.to->copy_scalar(from);
    }
  }
}

Value& Value::replace(Value& other) noexcept {
  if (this == &other) return *this;
  if (is_string()) {
    str().~basic_string();
    take(other);
    return *this;
  }
  Value held(std::move(other));
  this->~Value();
  take(held);
  return *this;
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

bool Value::has_nested_members() const {
  if (is_array()) {
    for (const Value& item : as_array())
      if ((item.is_array() && !item.as_array().empty()) || (item.is_object() && !item.as_object().empty()))
        return true;
  } else if (is_object()) {
    for (const auto& member : as_object().items_) {
      const Value& item = member.second;
      if ((item.is_array() && !item.as_array().empty()) || (item.is_object() && !item.as_object().empty()))
        return true;
    }
  }
  return false;
}

void Value::take_members(std::vector<Value>& out) {
  if (is_array()) {
    for (Value& item : as_array())
      if (is_container(item)) out.push_back(std::move(item));
  } else if (is_object()) {
    for (auto& member : as_object().items_)
      if (is_container(member.second)) out.push_back(std::move(member.second));
  }
}

namespace {

// How many containers are being destroyed on this thread, one inside the
// other.
thread_local int destroy_depth = 0;
constexpr int kRecursiveDestroyDepth = 64;
// Shorter arrays are freed by their own destructor: the next element is
// most likely near already.
constexpr size_t kFetchingAheadSize = 16;

}  // namespace

// A parsed document's containers lie in memory in the order they were
// read (support/json_blocks.h): the next elements' storage, with the
// containers they hold, follows this one's. Asking for the one after next
// while this one is freed keeps the walk from waiting on memory at each
// element (freeing one element takes less time than memory takes to
// answer). Each element is left null for the array's own destructor.
void Value::free_elements_fetching_ahead() noexcept {
  Array& a = arr();
  Value* e = a.data();
  const size_t n = a.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 < n && e[i + 2].tag() >= static_cast<uint64_t>(Kind::Array) && e[i + 2].tag() < kTags) {
      uintptr_t next;
      std::memcpy(&next, e[i + 2].raw_ + 8, sizeof next);
      for (uintptr_t line = 0; line < 1024; line += 64) __builtin_prefetch(reinterpret_cast<const void*>(next + line));
    }
    e[i].~Value();
    new (&e[i]) Value();
  }
}

// Shallow values free their members recursively, which is fastest. Beyond a
// fixed depth nested containers are moved out onto a work list instead, so
// every value is destroyed once its members have been taken away and no
// destructor recurses further than one level: a value nested as deep as its
// input allowed is safe on any thread's stack.
void Value::destroy_container() noexcept {
  if (destroy_depth < kRecursiveDestroyDepth) {
    ++destroy_depth;
    if (is_array()) {
      if (arr().size() >= kFetchingAheadSize) free_elements_fetching_ahead();
      arr().~Array();
    } else
      obj().~Object();
    --destroy_depth;
    return;
  }
  if (has_nested_members()) {
    std::vector<Value> pending;
    take_members(pending);
    while (!pending.empty()) {
      Value v = std::move(pending.back());
      pending.pop_back();
      v.take_members(pending);
    }
  }
  if (is_array())
    arr().~Array();
  else
    obj().~Object();
}

// Kinds are compared first: the integer 1 and the double 1.0 differ, as they
// write differently.
bool operator==(const Value& a, const Value& b) {
  // Two values neither of which is a container.
  const auto scalars_equal = [](const Value& x, const Value& y) {
    if (x.kind() != y.kind()) return false;
    if (x.is_string()) return x.as_string() == y.as_string();
    // -0.0 and 0.0 are equal, as doubles compare.
    if (x.kind() == Kind::F64) return x.as_f64() == y.as_f64();
    return x.bits() == y.bits();
  };
  // Scalars and strings, as most comparisons are, need no work list.
  if (!is_container(a) && !is_container(b)) return scalars_equal(a, b);
  std::vector<std::pair<const Value*, const Value*>> work{{&a, &b}};
  while (!work.empty()) {
    const auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind()) return false;
    if (x->is_array()) {
      const Array& xs = x->as_array();
      const Array& ys = y->as_array();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) work.emplace_back(&xs[i], &ys[i]);
    } else if (x->is_object()) {
      const Object& xs = x->as_object();
      const Object& ys = y->as_object();
      if (xs.size() != ys.size()) return false;
      for (auto i = xs.begin(), j = ys.begin(); i != xs.end(); ++i, ++j) {
        if (i->first != j->first) return false;
        work.emplace_back(&i->second, &j->second);
      }
    } else if (!scalars_equal(*x, *y)) {
      return false;
    }
  }
  return true;
}

}  // namespace mq::json
