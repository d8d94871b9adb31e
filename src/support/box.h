// An owned, deep-copying pointer: copying the box copies the pointee, so a
// copied value shares nothing. It also stands in for std::optional where a
// rarely present field would otherwise widen every value of a variant to its
// size (it costs one pointer when empty).
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace mq {

template <class T>
class Box {
 public:
  Box() = default;
  Box(std::nullopt_t) {}
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(std::optional<T> value) : p_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }
  // A copy of the value as std::optional, so a box reads where an optional is expected.
  operator std::optional<T>() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

  // Equal when both are empty or both hold equal values, as std::optional.
  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace mq
