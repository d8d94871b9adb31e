#include "evaluation/record_index.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>


namespace mq {
namespace {

JoinKey number_key(double number) {
  return JoinKey{.kind = JoinKey::Kind::Number, .bits = std::bit_cast<uint64_t>(number == 0.0 ? 0.0 : number)};
}

}  // namespace

std::optional<JoinKey> join_key(const json::Value& value) {
  if (value.is_string()) return JoinKey{.kind = JoinKey::Kind::Text, .text = value.as_string()};
  if (value.is_number()) return number_key(value.to_f64());
  if (value.is_bool()) return JoinKey{.kind = JoinKey::Kind::Bool, .bits = value.as_bool() ? 1u : 0u};
  return std::nullopt;
}

std::optional<JoinKey> join_key(const RecordReader& reader, const RecordRef& r, RecordField field,
                                std::string_view key, char* buffer, json::Value& value) {
  if (const Uuid* id = reader.uuid(r, field)) return JoinKey{.kind = JoinKey::Kind::Id, .id = id};
  std::string_view text;
  if (reader.text(r, field, key, buffer, text)) return JoinKey{.kind = JoinKey::Kind::Text, .text = text};
  if (double number; reader.number(r, field, key, number)) return number_key(number);
  // Members the record computes rather than stores are read whole.
  if (const json::Value* stored = reader.stored(r, field, key)) value = *stored;
  else if (field != RecordField::Attribute) value = reader.member(r, field, key);
  else value = json::Value();
  if (value.is_bool()) return JoinKey{.kind = JoinKey::Kind::Bool, .bits = value.as_bool() ? 1u : 0u};
  // Texts and numbers (no member the record computes is a number but the
  // flow's quantity) are read above; what is left is null or holds members.
  return std::nullopt;
}

}  // namespace mq
