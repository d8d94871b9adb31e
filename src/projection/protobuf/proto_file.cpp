/*
 * Maps each scalar to its proto3 word and gives ProtoFieldType deep-copy semantics. A map type
 * owns its key and value through unique_ptr, so copying rebuilds each nested type instead of
 * sharing it.
 */
#include "projection/protobuf/proto_file.h"

#include <array>

namespace mq::projection::protobuf {

std::string_view proto_scalar_word(ProtoScalar s) {
  // The word order must match ProtoScalar's enumerator order, since the enumerator's value is the
  // index: Bool, the thirteenth, is 12 and gives "bool".
  static constexpr std::array<std::string_view, 15> kWords = {
      "double",  "float",   "int32",    "int64",    "uint32", "uint64", "sint32", "sint64",
      "fixed32", "fixed64", "sfixed32", "sfixed64", "bool",   "string", "bytes",
  };
  return kWords[static_cast<size_t>(s)];
}

ProtoFieldType ProtoFieldType::map(ProtoFieldType key, ProtoFieldType value) {
  return {ProtoMapType{std::make_unique<ProtoFieldType>(std::move(key)),
                       std::make_unique<ProtoFieldType>(std::move(value))}};
}

// Map types nest only as deep as a caller builds them by hand; the
// projection itself makes none.
ProtoFieldType::ProtoFieldType(const ProtoFieldType& o) : v(ProtoScalar::String) { *this = o; }

ProtoFieldType& ProtoFieldType::operator=(const ProtoFieldType& o) {
  // Self-assignment returns at once without rebuilding anything.
  if (this == &o) return *this;
  if (const auto* m = std::get_if<ProtoMapType>(&o.v)) {
    // make_unique copies each side through the copy constructor, which assigns again here, so
    // nested maps are copied recursively, one level per call.
    v = ProtoMapType{std::make_unique<ProtoFieldType>(*m->key), std::make_unique<ProtoFieldType>(*m->value)};
  } else if (const auto* s = std::get_if<ProtoScalar>(&o.v)) {
    v = *s;
  } else if (const auto* r = std::get_if<ProtoMessageRef>(&o.v)) {
    v = *r;
  } else {
    // The only alternative left after the three checks is ProtoNamedType.
    v = std::get<ProtoNamedType>(o.v);
  }
  return *this;
}

}  // namespace mq::projection::protobuf
