#include "evaluation/record_index.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/keyed_hash.h"

namespace mq {
namespace {

void put_word(std::string& out, uint64_t word) {
  char bytes[8];
  std::memcpy(bytes, &word, 8);
  out.append(bytes, 8);
}

void put_text(std::string& out, std::string_view text) {
  put_word(out, text.size());
  out.append(text);
}

// A hash of a value's content that values equal as JSON share: the keyed
// hash of an encoding that writes each value's kind, then its bits (a
// double as it compares: -0.0 as 0.0), its text or its length, members in
// key order, so that no two values unequal as JSON write alike. A mix of
// the parts in turn could be solved for its last part, and arrays or
// objects crafted to share a hash would share one chain.
// Walked with a work list, since a value nests as deep as its input.
}  // namespace

uint64_t content_hash(const json::Value& value) {
  std::string bytes;
  std::vector<const json::Value*> work{&value};
  while (!work.empty()) {
    const json::Value* v = work.back();
    work.pop_back();
    bytes.push_back(static_cast<char>(v->kind()));
    switch (v->kind()) {
      case json::Kind::Null: break;
      case json::Kind::Bool: bytes.push_back(v->as_bool() ? 1 : 0); break;
      case json::Kind::U64: put_word(bytes, v->as_u64()); break;
      case json::Kind::I64: put_word(bytes, static_cast<uint64_t>(v->as_i64())); break;
      case json::Kind::F64: put_word(bytes, std::bit_cast<uint64_t>(v->as_f64() == 0.0 ? 0.0 : v->as_f64())); break;
      case json::Kind::String: put_text(bytes, v->as_string()); break;
      case json::Kind::Array: {
        const json::Array& items = v->as_array();
        put_word(bytes, items.size());
        for (auto it = items.rbegin(); it != items.rend(); ++it) work.push_back(&*it);
        break;
      }
      case json::Kind::Object: {
        // The keys first, then the members in the same order.
        const json::Object& members = v->as_object();
        put_word(bytes, members.size());
        for (const auto& [key, member] : members) put_text(bytes, key);
        for (auto it = members.rbegin(); it != members.rend(); ++it) work.push_back(&it->second);
        break;
      }
    }
  }
  return keyed_hash(bytes);
}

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
