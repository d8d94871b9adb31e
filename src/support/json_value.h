// The generic JSON value. Numbers keep their kind: non-negative integers are
// u64, negative integers i64, everything else (fraction, exponent, beyond 64
// bits) a finite double. Object members are kept in byte order of their keys,
// so a compactly written value is already canonical.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <string>
#include <string_view>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <variant>
#include <vector>

#include "support/json_blocks.h"
#include "support/members_moved.h"

namespace mq::json {

class Value;
// Its storage comes from the document's blocks while a read makes it (see
// support/json_blocks.h).
using Array = std::vector<Value, ContainerAllocator<Value>>;

// The members of an object: a vector of (key, value) pairs kept sorted by key
// in byte order (std::string_view compares like memcmp: unsigned bytes,
// shorter prefix first), keys unique. It offers the std::map operations the
// code base uses. Unlike std::map, inserting or erasing a member invalidates
// references and iterators to the others; inserting keys in increasing order
// appends, but a key inserted before others moves all of them. A reader of
// members in the order its input gives them gathers them and builds the
// object with from_unsorted, in n log n; insert_all merges in one pass.
class Object {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<std::string, Value>;
  using Items = std::vector<value_type, ContainerAllocator<value_type>>;
  using size_type = std::size_t;
  using iterator = Items::iterator;
  using const_iterator = Items::const_iterator;
  using reverse_iterator = Items::reverse_iterator;
  using const_reverse_iterator = Items::const_reverse_iterator;

  Object() = default;
  // Of a repeated key the first occurrence is kept, as std::map does.
  Object(std::initializer_list<value_type> init);
  // Sorts stably by key; of a repeated key the last occurrence wins, as a
  // run of insert_or_assign would keep it.
  static Object from_unsorted(Items items);

  // Defined after Value: a member's type must be complete to use them.
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  const_iterator cbegin() const;
  const_iterator cend() const;
  reverse_iterator rbegin();
  reverse_iterator rend();
  const_reverse_iterator rbegin() const;
  const_reverse_iterator rend() const;

  size_type size() const;
  bool empty() const;
  void clear();
  void reserve(size_type n);

  // First member whose key is not less than `key`.
  iterator lower_bound(std::string_view key);
  const_iterator lower_bound(std::string_view key) const;
  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const;
  size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }
  // Throws std::out_of_range when absent, as std::map::at does.
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;
  // Inserts a null member when absent.
  Value& operator[](std::string_view key);

  // Insert when absent; the bool tells whether it was inserted.
  template <class... Args>
  std::pair<iterator, bool> try_emplace(std::string_view key, Args&&... args);
  template <class K, class V>
  std::pair<iterator, bool> emplace(K&& key, V&& value);
  std::pair<iterator, bool> insert(value_type member);
  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& value);

  // insert_or_assign of each member of `from`, in one pass over both.
  void insert_all(const Object& from);

  iterator erase(const_iterator pos);
  size_type erase(std::string_view key);

  friend bool operator==(const Object& a, const Object& b);

 private:
  friend class Value;
  friend class Reader;
  // Where `key` is or would go: the end when it sorts after every key.
  iterator slot(std::string_view key);
  // Inserts a member at `at`, counting it and each later member it moves.
  template <class... Args>
  iterator place(iterator at, Args&&... args);
  Items items_;
};

enum class Kind { Null, Bool, U64, I64, F64, String, Array, Object };

// Copying, comparing and destroying a value walk it with a work list of
// their own instead of recursing, so a value nested as deep as its input
// allowed is safe on any thread's stack.
//
// A value is 32 bytes, so an object member (key and value) is 64, one cache
// line: a parsed document is a tree of these, and its size is what walking
// it costs. A string fills all 32 bytes. Any other kind keeps its Kind in
// the first word, where a string keeps its data pointer, which is never
// below 8 (it points into the string or to the heap), and its payload (the
// bits of a scalar, or a vector) in the three words after it. Moving,
// assigning and destroying a scalar or a string is a few inline
// instructions: a document of a million values moves each of them several
// times while it is read. An accessor of another kind throws
// std::bad_variant_access.
class Value {
 public:
  Value() noexcept { set_scalar(Kind::Null, 0); }
  Value(const Value& other);
  Value(Value&& other) noexcept { take(other); }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    const uint64_t t = tag();
    if (t >= kTags)
      str().~basic_string();
    else if (t >= static_cast<uint64_t>(Kind::Array))
      destroy_container();
  }

  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept { set_scalar(Kind::Bool, b ? 1 : 0); }
  Value(int i) noexcept { set_int(i); }
  Value(long i) noexcept { set_int(i); }
  Value(long long i) noexcept { set_int(i); }
  Value(unsigned u) noexcept { set_scalar(Kind::U64, u); }
  Value(unsigned long u) noexcept { set_scalar(Kind::U64, u); }
  Value(unsigned long long u) noexcept { set_scalar(Kind::U64, u); }
  Value(double d) noexcept { set_scalar(Kind::F64, std::bit_cast<uint64_t>(d)); }
  Value(const char* s) : Value(std::string(s)) {}
  Value(std::string s) noexcept { new (raw_) std::string(std::move(s)); }
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(Array a) noexcept {
    set_tag(Kind::Array);
    new (raw_ + 8) Array(std::move(a));
  }
  Value(Object o) noexcept;

  Kind kind() const {
    const uint64_t t = tag();
    return t < kTags ? static_cast<Kind>(t) : Kind::String;
  }
  bool is_null() const { return tag() == static_cast<uint64_t>(Kind::Null); }
  bool is_bool() const { return tag() == static_cast<uint64_t>(Kind::Bool); }
  bool is_number() const { return kind() == Kind::U64 || kind() == Kind::I64 || kind() == Kind::F64; }
  bool is_string() const { return tag() >= kTags; }
  bool is_array() const { return tag() == static_cast<uint64_t>(Kind::Array); }
  bool is_object() const { return tag() == static_cast<uint64_t>(Kind::Object); }

  bool as_bool() const { return expect(Kind::Bool).bits() != 0; }
  uint64_t as_u64() const { return expect(Kind::U64).bits(); }
  int64_t as_i64() const { return static_cast<int64_t>(expect(Kind::I64).bits()); }
  double as_f64() const { return std::bit_cast<double>(expect(Kind::F64).bits()); }
  // Any number as a double (integers converted).
  double to_f64() const;
  const std::string& as_string() const { return expect(Kind::String).str(); }
  std::string& as_string() { return expect(Kind::String).str(); }
  const Array& as_array() const { return expect(Kind::Array).arr(); }
  Array& as_array() { return expect(Kind::Array).arr(); }
  const Object& as_object() const;
  Object& as_object();

  // Object member lookup; nullptr when absent or not an object.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  // The reader writes values straight into their place.
  friend class Reader;
  // First words below this are kinds; a string's data pointer is never one.
  static constexpr uint64_t kTags = 8;

  uint64_t tag() const noexcept {
    uint64_t w;
    std::memcpy(&w, raw_, sizeof w);
    return w;
  }
  void set_tag(Kind k) noexcept {
    const uint64_t w = static_cast<uint64_t>(k);
    std::memcpy(raw_, &w, sizeof w);
  }
  uint64_t bits() const noexcept {
    uint64_t b;
    std::memcpy(&b, raw_ + 8, sizeof b);
    return b;
  }
  // Makes this (which holds nothing) a scalar of kind `k`.
  void set_scalar(Kind k, uint64_t bits) noexcept {
    set_tag(k);
    std::memcpy(raw_ + 8, &bits, sizeof bits);
  }
  // Makes this (which holds null) the string `s`; a failed allocation
  // leaves it null.
  void emplace_string(std::string_view s) {
    try {
      new (raw_) std::string(s);
    } catch (...) {
      set_scalar(Kind::Null, 0);
      throw;
    }
  }
  std::string& str() noexcept { return *std::launder(reinterpret_cast<std::string*>(raw_)); }
  const std::string& str() const noexcept { return *std::launder(reinterpret_cast<const std::string*>(raw_)); }
  Array& arr() noexcept { return *std::launder(reinterpret_cast<Array*>(raw_ + 8)); }
  const Array& arr() const noexcept { return *std::launder(reinterpret_cast<const Array*>(raw_ + 8)); }
  Object& obj() noexcept;
  const Object& obj() const noexcept;
  // Negative integers are i64, the others u64.
  void set_int(int64_t i) noexcept { set_scalar(i < 0 ? Kind::I64 : Kind::U64, static_cast<uint64_t>(i)); }
  const Value& expect(Kind k) const {
    if (kind() != k) throw std::bad_variant_access();
    return *this;
  }
  Value& expect(Kind k) {
    if (kind() != k) throw std::bad_variant_access();
    return *this;
  }
  // Moves `other`'s content in (this holds nothing); `other` keeps its kind
  // with its string or container emptied, as a moved-from member would.
  void take(Value& other) noexcept;
  // Copies a value that is not an array or an object.
  void copy_scalar(const Value& from);
  // Move assignment over a string, array or object.
  Value& replace(Value& other) noexcept;
  // The destructor's part for arrays and objects.
  void destroy_container() noexcept;
  // Frees an array's elements in order, fetching the next one's storage early.
  void free_elements_fetching_ahead() noexcept;
  // Whether some member is an array or an object that is not empty.
  bool has_nested_members() const;
  // Moves every member value into `out` (this keeps empty containers).
  void take_members(std::vector<Value>& out);

  alignas(std::string) unsigned char raw_[32];
};

inline Object::iterator Object::begin() { return items_.begin(); }
inline Object::iterator Object::end() { return items_.end(); }
inline Object::const_iterator Object::begin() const { return items_.begin(); }
inline Object::const_iterator Object::end() const { return items_.end(); }
inline Object::const_iterator Object::cbegin() const { return items_.cbegin(); }
inline Object::const_iterator Object::cend() const { return items_.cend(); }
inline Object::size_type Object::size() const { return items_.size(); }
inline bool Object::empty() const { return items_.empty(); }
inline void Object::clear() { items_.clear(); }
inline void Object::reserve(size_type n) { items_.reserve(n); }
inline Object::iterator Object::erase(const_iterator pos) { return items_.erase(pos); }
inline Object::reverse_iterator Object::rbegin() { return items_.rbegin(); }
inline Object::reverse_iterator Object::rend() { return items_.rend(); }
inline Object::const_reverse_iterator Object::rbegin() const { return items_.rbegin(); }
inline Object::const_reverse_iterator Object::rend() const { return items_.rend(); }

inline Object::iterator Object::slot(std::string_view key) {
  if (items_.empty() || std::string_view(items_.back().first) < key) return items_.end();
  return lower_bound(key);
}

inline Object::const_iterator Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != end() && it->first == key ? it : end();
}

inline Object::iterator Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != end() && it->first == key ? it : end();
}

inline bool Object::contains(std::string_view key) const { return find(key) != end(); }

inline Value& Object::operator[](std::string_view key) { return try_emplace(key).first->second; }

template <class... Args>
Object::iterator Object::place(iterator at, Args&&... args) {
  MembersMoved::add(static_cast<uint64_t>(end() - at) + 1);
  return items_.emplace(at, std::forward<Args>(args)...);
}

template <class... Args>
std::pair<Object::iterator, bool> Object::try_emplace(std::string_view key, Args&&... args) {
  auto it = slot(key);
  if (it != end() && it->first == key) return {it, false};
  return {place(it, std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::forward<Args>(args)...)),
          true};
}

template <class K, class V>
std::pair<Object::iterator, bool> Object::emplace(K&& key, V&& value) {
  const std::string_view k(key);
  auto it = slot(k);
  if (it != end() && it->first == k) return {it, false};
  return {place(it, std::forward<K>(key), std::forward<V>(value)), true};
}

inline std::pair<Object::iterator, bool> Object::insert(value_type member) {
  return emplace(std::move(member.first), std::move(member.second));
}

template <class V>
std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, V&& value) {
  auto it = slot(key);
  if (it != end() && it->first == key) {
    it->second = std::forward<V>(value);
    return {it, false};
  }
  return {place(it, std::string(key), std::forward<V>(value)), true};
}

// The layout above rests on these.
#if !defined(__GLIBCXX__)
#error "json::Value keeps its kind where libstdc++'s std::string keeps its data pointer"
#endif
static_assert(sizeof(std::string) == 32 && alignof(std::string) == 8);
static_assert(sizeof(Array) == 24 && alignof(Array) <= 8 && sizeof(Object) == 24 && alignof(Object) <= 8);
static_assert(sizeof(Value) == 32 && sizeof(Object::value_type) == 64);

inline Object& Value::obj() noexcept { return *std::launder(reinterpret_cast<Object*>(raw_ + 8)); }
inline const Object& Value::obj() const noexcept { return *std::launder(reinterpret_cast<const Object*>(raw_ + 8)); }
inline Value::Value(Object o) noexcept {
  set_tag(Kind::Object);
  new (raw_ + 8) Object(std::move(o));
}
inline const Object& Value::as_object() const { return expect(Kind::Object).obj(); }
inline Object& Value::as_object() { return expect(Kind::Object).obj(); }

inline void Value::copy_scalar(const Value& from) {
  if (from.is_string()) {
    *this = Value(from.str());
  } else {
    this->~Value();
    set_scalar(from.kind(), from.bits());
  }
}

inline void Value::take(Value& other) noexcept {
  const uint64_t t = other.tag();
  if (t >= kTags) {
    new (raw_) std::string(std::move(other.str()));
  } else if (t == static_cast<uint64_t>(Kind::Array)) {
    set_tag(Kind::Array);
    new (raw_ + 8) Array(std::move(other.arr()));
  } else if (t == static_cast<uint64_t>(Kind::Object)) {
    set_tag(Kind::Object);
    new (raw_ + 8) Object(std::move(other.obj()));
  } else {
    set_scalar(static_cast<Kind>(t), other.bits());
  }
}

// A scalar is overwritten in place. `other` may live inside this value (a
// member being lifted up), so a container is moved aside before it is
// destroyed.
inline Value& Value::operator=(Value&& other) noexcept {
  if (tag() < static_cast<uint64_t>(Kind::String)) {
    take(other);
    return *this;
  }
  return replace(other);
}

}  // namespace mq::json
