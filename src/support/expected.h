// A small result type: either a value or an error. Engine operations return
// these instead of throwing, so nothing escapes into the interpreter.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mq {

// The wrapper lets an error go to the error side even when T and E are the same type.
template <class E>
struct Unexpected {
  E error;
};

// The type is decayed, so unexpected(std::move(s)) moves s into an Unexpected<std::string>.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E = std::string>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  Expected(const T& v) : v_(std::in_place_index<0>, v) {}
  Expected(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // This overload is left out for T itself and for Expected, so copy, move and the T overloads
  // still apply; a const char* becomes a std::string value here.
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Expected>)
  Expected(U&& v) : v_(std::in_place_index<0>, T(std::forward<U>(v))) {}
  // Any Unexpected<G> whose error converts to E is accepted, e.g. an Unexpected<const char*> for a
  // std::string error.
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // On an error, std::get throws std::bad_variant_access.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  // Index 0 is the value and index 1 the error; has_value reads the index.
  std::variant<T, E> v_;
};

// Expected<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
  Expected(Unexpected<G> u) : err_(E(std::move(u.error))), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  E& error() & { return err_; }
  const E& error() const& { return err_; }
  E&& error() && { return std::move(err_); }

 private:
  // Success still default-constructs E, so E must be default-constructible.
  E err_{};
  bool ok_ = true;
};

using Status = Expected<void, std::string>;

}  // namespace mq
