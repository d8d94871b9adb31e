#include "support/json_value.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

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

// Moves every non-empty container child of `v` onto `pending`; the scalar
// children stay and are dropped with `v`.
void take_nested(Value& v, std::vector<Value>& pending) {
  auto take = [&](Value& child) {
    if ((child.is_array() && !child.as_array().empty()) || (child.is_object() && !child.as_object().empty()))
      pending.push_back(std::move(child));
  };
  if (v.is_array()) {
    for (Value& e : v.as_array()) take(e);
  } else if (v.is_object()) {
    for (auto& member : v.as_object()) take(member.second);
  }
}

bool has_nested(const Value& v) {
  auto nested = [](const Value& c) {
    return (c.is_array() && !c.as_array().empty()) || (c.is_object() && !c.as_object().empty());
  };
  if (v.is_array()) return std::any_of(v.as_array().begin(), v.as_array().end(), nested);
  if (v.is_object())
    return std::any_of(v.as_object().begin(), v.as_object().end(), [&](const auto& m) { return nested(m.second); });
  return false;
}

}  // namespace

Value::~Value() {
  if (!has_nested(*this)) return;
  std::vector<Value> pending;
  take_nested(*this, pending);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    take_nested(v, pending);
  }  // each `v` dies with no nested container left, so its own destructor returns at once
}

Object::Object(std::initializer_list<value_type> init) : items_(init) { sort_unique(items_, false); }

Object Object::from_unsorted(Items items) {
  sort_unique(items, true);
  Object o;
  o.items_ = std::move(items);
  return o;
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

bool operator==(const Object& a, const Object& b) { return a.items_ == b.items_; }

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

// Kinds are compared first: the integer 1 and the double 1.0 differ, as they
// write differently.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace mq::json
