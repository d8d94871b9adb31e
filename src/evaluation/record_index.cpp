#include "evaluation/record_index.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/table_probes.h"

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

RecordIndex RecordIndex::build(const Graph& graph, const RecordCollection& collection, std::string_view key) {
  RecordIndex index(record_count(graph, collection.kind));
  RecordReader reader(graph);
  const RecordField field = record_field(collection.kind, key);
  collection.each(graph, [&](const RecordRef& r) {
    std::array<char, 36> buffer;
    json::Value value;
    const std::optional<JoinKey> k = join_key(reader, r, field, key, buffer.data(), value);
    ++index.size_;
    if (!k) {
      if (value.is_null()) ++index.nulls_;
      else index.add_container(std::move(value));
      return true;
    }
    // A member is an identifier for every record of a kind or for none.
    index.by_id_ = k->kind == JoinKey::Kind::Id;
    switch (k->kind) {
      case JoinKey::Kind::Id: add(index.id_counts_, index.table(index.ids_).number(*k->id)); break;
      case JoinKey::Kind::Text: add(index.text_counts_, index.table(index.texts_).number(TextKey{k->text})); break;
      case JoinKey::Kind::Number:
        add(index.number_counts_, index.table(index.numbers_).number(k->bits));
        break;
      case JoinKey::Kind::Bool: ++index.bools_[k->bits]; break;
    }
    return true;
  }, false);
  return index;
}

void RecordIndex::add_container(json::Value value) {
  std::vector<uint32_t>& slots = container_slots_[value_hash(value)];
  uint64_t compared = 0;
  for (uint32_t slot : slots) {
    ++compared;
    if (containers_[slot].first == value) {
      TableProbes::add(compared);
      ++containers_[slot].second;
      return;
    }
  }
  TableProbes::add(compared);
  slots.push_back(static_cast<uint32_t>(containers_.size()));
  containers_.emplace_back(std::move(value), 1);
}

size_t RecordIndex::count(const JoinKey& key) const {
  switch (key.kind) {
    case JoinKey::Kind::Id: return count(*key.id);
    case JoinKey::Kind::Text: return count(key.text);
    case JoinKey::Kind::Number:
      return by_id_ ? 0 : count_in(numbers_, number_counts_, key.bits);
    default: return by_id_ ? 0 : bools_[key.bits];  // Bool
  }
}

size_t RecordIndex::count(std::string_view text) const {
  if (by_id_) {
    // Only the canonical text of an identifier equals the text it is read as.
    auto id = parse_canonical_uuid(text);
    return id ? count(*id) : 0;
  }
  return count_in(texts_, text_counts_, TextKey{text});
}

size_t RecordIndex::count(const Uuid& id) const {
  if (!by_id_) {
    std::array<char, 36> text;
    id.write_text(text.data());
    return count(std::string_view(text.data(), 36));
  }
  return count_in(ids_, id_counts_, id);
}

size_t RecordIndex::count_container(const json::Value& container, uint64_t& compared) const {
  auto it = container_slots_.find(value_hash(container));
  if (it == container_slots_.end()) return 0;
  const uint64_t before = compared;
  size_t found = 0;
  for (uint32_t slot : it->second) {
    ++compared;
    if (containers_[slot].first == container) {
      found = containers_[slot].second;
      break;
    }
  }
  TableProbes::add(compared - before);
  return found;
}

}  // namespace mq
