// The in-memory model of one proto3 file: messages, enums, fields, services
// and the file-level members. Plain values; every list keeps insertion order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mq::projection::protobuf {

// The index is the stored value.
enum class ProtoScalar : uint8_t {
  // proto_scalar_word reads this order as table indexes, so inserting or reordering enumerators
  // changes the word of every later scalar.
  Double, Float, Int32, Int64, Uint32, Uint64, Sint32, Sint64, Fixed32, Fixed64, Sfixed32, Sfixed64, Bool,
  String, Bytes,
};

// "double", "float", ... "bytes".
std::string_view proto_scalar_word(ProtoScalar s);

// Declared ahead so ProtoMapType can hold ProtoFieldType through unique_ptr; the recursive map
// type needs that indirection.
struct ProtoFieldType;

// A reference to a message type: the only variant that can name a
// well-known type.
struct ProtoMessageRef {
  std::string type_name;
};
// Any other named type.
struct ProtoNamedType {
  std::string type_name;
};
struct ProtoMapType {
  // Owned pointers; the copy operations build fresh copies of both. After a move, the moved-from
  // map holds null pointers.
  std::unique_ptr<ProtoFieldType> key;
  std::unique_ptr<ProtoFieldType> value;
};

struct ProtoFieldType {
  std::variant<ProtoScalar, ProtoMessageRef, ProtoNamedType, ProtoMapType> v;

  // The braced return goes through the implicit variant constructor below.
  static ProtoFieldType scalar(ProtoScalar s) { return {s}; }
  static ProtoFieldType message(std::string name) { return {ProtoMessageRef{std::move(name)}}; }
  static ProtoFieldType named(std::string name) { return {ProtoNamedType{std::move(name)}}; }
  static ProtoFieldType map(ProtoFieldType key, ProtoFieldType value);

  // Not explicit, so any one alternative converts to a ProtoFieldType implicitly.
  ProtoFieldType(std::variant<ProtoScalar, ProtoMessageRef, ProtoNamedType, ProtoMapType> v) : v(std::move(v)) {}
  ProtoFieldType(const ProtoFieldType& o);
  ProtoFieldType& operator=(const ProtoFieldType& o);
  // Defaulted noexcept moves let a vector of fields or messages move its elements when it grows
  // instead of copying them.
  ProtoFieldType(ProtoFieldType&&) noexcept = default;
  ProtoFieldType& operator=(ProtoFieldType&&) noexcept = default;
};

struct ProtoField {
  std::string name;
  std::vector<std::string> comments;
  // A field starts as a string scalar, and number 0 is not a number proto3 accepts for a field.
  ProtoFieldType type = ProtoFieldType::scalar(ProtoScalar::String);
  uint32_t number = 0;
  bool repeated = false;
  bool optional = false;
};

struct ProtoEnum {
  std::string name;
  // Pairs of value name and number, kept in insertion order.
  std::vector<std::pair<std::string, int32_t>> values;
  std::vector<std::string> comments;
};

struct ProtoMessage {
  std::string name;
  std::vector<ProtoField> fields;
  // Nested messages are held by value, so copying a message copies its whole subtree.
  std::vector<ProtoMessage> nested;
  std::vector<ProtoEnum> enums;
  std::vector<uint32_t> reserved_numbers;
  std::vector<std::string> reserved_names;
  std::vector<std::string> comments;

  // The name and empty lists.
  static ProtoMessage make(std::string name) {
    ProtoMessage m;
    m.name = std::move(name);
    return m;
  }
};

enum class StreamingMode : uint8_t { Unary, ServerStreaming, ClientStreaming, Bidirectional };

struct ProtoRpc {
  std::string name;
  std::string request_type;
  std::string response_type;
  StreamingMode streaming = StreamingMode::Unary;

  // The defaulted equality compares all four members, streaming mode included.
  bool operator==(const ProtoRpc&) const = default;
};

struct ProtoService {
  std::string name;
  std::vector<ProtoRpc> rpcs;
  std::vector<std::string> comments;
};

struct ProtoFile {
  std::string package;
  // "proto3" unless a caller changes it.
  std::string syntax = "proto3";
  std::vector<std::string> imports;
  std::vector<std::pair<std::string, std::string>> custom_options;
  std::optional<std::string> java_package;
  std::optional<std::string> go_package;
  std::optional<std::string> csharp_namespace;
  std::optional<std::string> php_namespace;
  std::optional<std::string> ruby_package;
  std::optional<std::string> swift_prefix;
  std::optional<std::string> objc_class_prefix;
  std::optional<std::string> optimize_for;
  bool java_multiple_files = false;
  bool deprecated = false;
  std::vector<ProtoEnum> enums;
  std::vector<ProtoMessage> messages;
  std::vector<ProtoService> services;
  std::string projection_name;
  std::string source_namespace;
  std::string generated_at;
  std::optional<std::string> version;
};

}  // namespace mq::projection::protobuf
