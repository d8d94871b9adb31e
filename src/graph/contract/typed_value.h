// Typed field values (the defaults of typed fields).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "support/decimal.h"
#include "support/json_value.h"
#include "support/time.h"
#include "support/uuid.h"

namespace mq {
namespace json { class Writer; }

// One field value of any Kind, stored in one variant. Only the factories create values other than
// the default, and each accessor is valid only for its own kind.
class TypedValue {
 public:
  struct Quantity { Decimal base_value; Uuid unit; };
  struct Enum { std::string symbol; std::string wire; };
  using List = std::vector<TypedValue>;

  // The kinds are numbered in the order of Storage's alternatives, because kind() casts the
  // variant index straight to Kind.
  enum class Kind : uint8_t { String, Int, Decimal, Bool, Timestamp, Uuid, Quantity, EntityRef, Enum, List };

  static TypedValue string(std::string s);
  static TypedValue integer(int64_t i);
  static TypedValue decimal(Decimal d);
  static TypedValue boolean(bool b);
  static TypedValue timestamp(DateTime t);
  static TypedValue uuid(Uuid u);
  static TypedValue quantity(Decimal base_value, Uuid unit);
  static TypedValue entity_ref(Uuid entity, TypedValue key);
  static TypedValue enumeration(std::string symbol, std::string wire);
  static TypedValue list(List items);

  // The variant default-builds its first alternative, which gives Kind::String.
  TypedValue() = default;  // the empty string
  TypedValue(const TypedValue& o);
  TypedValue(TypedValue&&) noexcept;
  TypedValue& operator=(const TypedValue& o);
  TypedValue& operator=(TypedValue&&) noexcept;
  ~TypedValue();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  // Each accessor uses std::get, which throws std::bad_variant_access when the value holds a
  // different kind.
  const std::string& as_string() const { return std::get<std::string>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  const Decimal& as_decimal() const { return std::get<Decimal>(v_); }
  bool as_bool() const { return std::get<bool>(v_); }
  const DateTime& as_timestamp() const { return std::get<DateTime>(v_); }
  const Uuid& as_uuid() const { return std::get<Uuid>(v_); }
  const Quantity& as_quantity() const { return std::get<Quantity>(v_); }
  const Uuid& ref_entity() const;
  const TypedValue& ref_key() const;
  const Enum& as_enum() const { return std::get<Enum>(v_); }
  const List& as_list() const { return std::get<List>(v_); }

  // {"kind": ..., "data": ...}
  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;

 private:
  // The key sits behind a unique_ptr because a TypedValue cannot hold a TypedValue by value. This
  // is why copying is written by hand.
  struct Ref {
    Uuid entity;
    std::unique_ptr<TypedValue> key;
  };
  using Storage = std::variant<std::string, int64_t, Decimal, bool, DateTime, Uuid, Quantity, Ref, Enum, List>;
  // Private, so values come only from the factories, which choose the alternative by index.
  explicit TypedValue(Storage s);
  Storage v_;
};

}  // namespace mq
