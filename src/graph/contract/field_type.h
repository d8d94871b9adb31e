// Declared types of typed fields: a scalar, a quantity, a reference to an
// entity, an enum, or a list of one of those.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {
namespace json { class Writer; }

enum class ScalarType : uint8_t { String, Int, Decimal, Bool, Timestamp, Uuid };

// "string", "int", "decimal", "bool", "timestamp", "uuid".
std::string_view scalar_type_name(ScalarType t);

class FieldType {
 public:
  enum class Kind : uint8_t { Scalar, Quantity, EntityRef, Enum, List };

  static FieldType scalar(ScalarType t);
  static FieldType quantity(Uuid unit);
  static FieldType entity_ref(Uuid entity);
  static FieldType enumeration(std::string symbol);
  static FieldType list(FieldType element);

  FieldType() = default;  // scalar string
  FieldType(const FieldType& o);
  FieldType(FieldType&&) noexcept = default;
  FieldType& operator=(const FieldType& o);
  FieldType& operator=(FieldType&&) noexcept = default;
  ~FieldType();

  Kind kind() const { return kind_; }
  ScalarType scalar_type() const { return scalar_; }
  // The unit of a quantity or the entity of a reference.
  const Uuid& id() const { return id_; }
  // The qualified identifier of an enum.
  const std::string& symbol() const { return symbol_; }
  // The element of a list.
  const FieldType& element() const { return *element_; }

  // Same variant and same content (lists compare their elements).
  bool operator==(const FieldType& o) const;

  // {"kind": ..., "data": {...}}
  void write_json(json::Writer& w) const;
  json::Value to_json_value() const;

 private:
  Kind kind_ = Kind::Scalar;
  ScalarType scalar_ = ScalarType::String;
  Uuid id_;
  std::string symbol_;
  std::unique_ptr<FieldType> element_;
};

}  // namespace mq
