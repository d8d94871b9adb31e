#include "evaluation/key_index.h"

#include <array>
#include <memory>
#include <optional>

#include "evaluation/evaluation_work.h"
#include "evaluation/item_reads.h"
#include "support/table_probes.h"

namespace mq {

KeyIndex KeyIndex::build(const Graph& graph, const RecordCollection& collection, std::string_view key) {
  KeyIndex index(record_count(graph, collection.kind));
  index.records_.reserve(index.expected_);
  index.record_keys_.reserve(index.expected_);
  RecordReader reader(graph);
  const RecordField field = record_field(collection.kind, key);
  // Records whose member is written alike hold one key: where the
  // member's column kept beside the graph shares its contents, each
  // content's key is found once, off its first record, and every other
  // record takes that key by the record's number in the column. Only an
  // attribute, read as it is stored, is numbered as the key reads it.
  // With no such column kept, the second build since the graph changed
  // numbers them as it walks every record of the kind, and keeps the
  // column for the builds after: a graph evaluated once pays nothing for it.
  std::shared_ptr<const ContentKeyColumn> contents;
  std::optional<ContentNumbering> numbering;
  const auto kind = static_cast<uint8_t>(collection.kind);
  if (index.expected_ > 0 && field == RecordField::Attribute) {
    const AttributeColumns columns = graph.attribute_columns();
    contents = columns.kept<ContentKeyColumn>(kind, key);
    if (!contents && !collection.entity_type) {
      if (columns.kept<KeyIndexBuilt>(kind, key)) numbering.emplace(index.expected_);
      else columns.keep(kind, key, KeyIndexBuilt{});
    }
  }
  if (contents && contents->distinct == contents->keys.size()) contents.reset();
  constexpr uint32_t kUnseen = kNull - 1;
  std::vector<uint32_t> key_of_content(contents ? contents->distinct : 0, kUnseen);
  collection.each(graph, [&](const RecordRef& r) {
    index.records_.push_back(r);
    if (numbering) {
      if (r.kind != collection.kind || r.position != numbering->size()) {
        numbering.reset();
      } else {
        const json::Value* stored = reader.stored(r, field, key);
        numbering->add(stored ? *stored : json::Value());
      }
    }
    uint32_t* shared = nullptr;
    if (contents && r.kind == collection.kind && r.position < contents->keys.size())
      shared = &key_of_content[contents->keys[r.position]];
    uint32_t number = shared ? *shared : kUnseen;
    if (number == kUnseen) {
      number = index.key_of_record(reader, r, field, key);
      if (shared) *shared = number;
    }
    if (number == kNull) ++index.nulls_;
    else ++index.key_counts_[number];
    index.record_keys_.push_back(number);
    return true;
  }, false);
  if (numbering && numbering->size() == index.expected_) graph.attribute_columns().keep(kind, key, numbering->finish());
  // Counted here, where the records are filed, whoever asks for the index.
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += index.size();
  return index;
}

uint32_t KeyIndex::key_of_record(const RecordReader& reader, const RecordRef& r, RecordField field,
                                 std::string_view key) {
  std::array<char, 36> buffer;
  json::Value value;
  const std::optional<JoinKey> k = join_key(reader, r, field, key, buffer.data(), value);
  if (!k) return value.is_null() ? kNull : add_container(std::move(value));
  // A member is an identifier for every record of a kind or for none.
  by_id_ = k->kind == JoinKey::Kind::Id;
  switch (k->kind) {
    case JoinKey::Kind::Id: return keyed(id_keys_, table(ids_).number(*k->id));
    case JoinKey::Kind::Text: return keyed(text_keys_, table(texts_).number(TextKey{k->text}));
    case JoinKey::Kind::Number: return keyed(number_keys_, table(numbers_).number(k->bits));
    case JoinKey::Kind::Bool: {
      uint32_t& b = bool_keys_[k->bits];
      if (b == kNull) {
        b = static_cast<uint32_t>(key_counts_.size());
        key_counts_.push_back(0);
      }
      return b;
    }
  }
  return kNull;
}

uint32_t KeyIndex::add_container(json::Value value) {
  std::vector<uint32_t>& slots = container_slots_[value_hash(value)];
  uint64_t compared = 0;
  for (uint32_t slot : slots) {
    ++compared;
    if (containers_[slot].first == value) {
      TableProbes::add(compared);
      return containers_[slot].second;
    }
  }
  TableProbes::add(compared);
  const auto number = static_cast<uint32_t>(key_counts_.size());
  key_counts_.push_back(0);
  slots.push_back(static_cast<uint32_t>(containers_.size()));
  containers_.emplace_back(std::move(value), number);
  return number;
}

KeyValue KeyIndex::find(const json::Value& value, uint64_t& compared) const {
  if (value.is_null()) return KeyValue{true};
  if (auto key = join_key(value)) return find(*key);
  return find_container(value, compared);
}

KeyValue KeyIndex::find(const JoinKey& key) const {
  switch (key.kind) {
    case JoinKey::Kind::Id: return find_id(*key.id);
    case JoinKey::Kind::Text: return find_text(key.text);
    case JoinKey::Kind::Number: return find_in(numbers_, number_keys_, key.bits);
    case JoinKey::Kind::Bool: {
      const uint32_t b = bool_keys_[key.bits];
      return KeyValue{false, b == kNull ? KeyValue::kNoKey : b};
    }
  }
  return KeyValue{};
}

KeyValue KeyIndex::find_text(std::string_view text) const {
  if (by_id_) {
    // Only the canonical text of an identifier equals the text it is read as.
    auto id = parse_canonical_uuid(text);
    return id ? find_id(*id) : KeyValue{};
  }
  return find_in(texts_, text_keys_, TextKey{text});
}

KeyValue KeyIndex::find_id(const Uuid& id) const {
  if (!by_id_) {
    std::array<char, 36> text;
    id.write_text(text.data());
    return find_in(texts_, text_keys_, TextKey{std::string_view(text.data(), 36)});
  }
  return find_in(ids_, id_keys_, id);
}

KeyValue KeyIndex::find_container(const json::Value& container, uint64_t& compared) const {
  auto it = container_slots_.find(value_hash(container));
  if (it == container_slots_.end()) return KeyValue{};
  const uint64_t before = compared;
  KeyValue found;
  for (uint32_t slot : it->second) {
    ++compared;
    if (containers_[slot].first == container) {
      found.key = containers_[slot].second;
      break;
    }
  }
  TableProbes::add(compared - before);
  return found;
}

KeyIndex::ByKey KeyIndex::by_key() const {
  ByKey out;
  out.start.assign(distinct() + 1, 0);
  for (uint32_t k = 0; k < distinct(); ++k) out.start[k + 1] = out.start[k] + static_cast<uint32_t>(count_of(k));
  std::vector<uint32_t> next(out.start.begin(), out.start.end() - 1);
  out.ordinals.resize(out.start.back());
  for (uint32_t ordinal = 0; ordinal < size(); ++ordinal)
    if (const uint32_t key = key_of(ordinal); key != kNull) out.ordinals[next[key]++] = ordinal;
  return out;
}

std::vector<uint32_t> KeyIndex::keys_by_position() const {
  std::vector<uint32_t> key_at;
  EvaluationWork::walk(size());
  for (size_t ordinal = 0; ordinal < size(); ++ordinal) {
    const uint32_t position = record(ordinal).position;
    if (position >= key_at.size()) key_at.resize(position + 1, kNull);
    key_at[position] = key_of(ordinal);
  }
  return key_at;
}

}  // namespace mq
