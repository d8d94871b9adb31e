#include "evaluation/key_column.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/reference/expand.h"
#include "evaluation/key_numbers.h"
#include "evaluation/text_bytes.h"

namespace mq {
namespace {

// Group keys of an attribute: a text is its own, and a number, a bool or
// null (absent: null) is keyed by the text that names it, so that keys
// share a number exactly when their texts are equal ("1" and 1 alike). An
// array or an object is no key: the column is then not grouped.
//
// Each record is first numbered among the texts or among the scalars
// (equal kind and bits). Scalars are named only when a text or a double is
// among them, which could share a name with another key: integers, bools
// and null never do, and naming each of many distinct numbers costs more
// than the rest of the build.
void attribute_keys(const Graph& graph, RecordKind kind, std::string_view key, KeyColumn& column) {
  constexpr uint32_t kScalar = uint32_t{1} << 31;
  constexpr uint32_t kNone = UINT32_MAX;
  FirstSightNumbers<TextKey, TextKeyHash> texts;  // views of the cells' and records' texts
  // Scalars are numbered in order of first sight; a whole number below a
  // bound that grows with the records through a table indexed by it (small
  // whole numbers are the common number key: levels, years, codes), any
  // other through a hash table.
  const uint64_t small_bound = 4 * uint64_t{record_count(graph, kind)} + 1024;
  std::vector<uint32_t> small_numbers;  // by value: its scalar number, or kNone
  FirstSightNumbers<ScalarKey, ScalarKeyHash> hashed;
  std::vector<uint32_t> hashed_numbers;  // by hashed number: its scalar number
  std::vector<json::Value> scalar_values;  // the first of each scalar, to name it
  uint32_t kinds_met = 0;
  const json::Value null;
  each_attribute(graph, kind, key, [&](const RecordRef&, const json::Value* v) {
    if (!column.grouped) return;
    if (v && v->is_string()) {
      column.keys.push_back(texts.number(TextKey{v->as_string()}));
      return;
    }
    column.regular = false;
    if (!v) v = &null;
    uint32_t* number;
    if (v->kind() == json::Kind::U64 && v->as_u64() < small_bound) {
      const uint64_t x = v->as_u64();
      if (x >= small_numbers.size())
        small_numbers.resize(std::min(small_bound, std::max<uint64_t>(x + 1, 2 * small_numbers.size())), kNone);
      number = &small_numbers[x];
    } else {
      const std::optional<ScalarKey> scalar = scalar_key(*v);
      if (!scalar) {
        column.grouped = false;
        return;
      }
      const uint32_t h = hashed.number(*scalar);
      if (h == hashed_numbers.size()) hashed_numbers.push_back(kNone);
      number = &hashed_numbers[h];
    }
    if (*number == kNone) {
      *number = static_cast<uint32_t>(scalar_values.size());
      scalar_values.push_back(*v);
      kinds_met |= uint32_t{1} << static_cast<unsigned>(v->kind());
    }
    column.keys.push_back(kScalar | *number);
  });
  if (!column.grouped) return;
  // An integer is held as I64 only when negative, so integers of both
  // kinds never share a name.
  const bool names_apart = texts.size() == 0 && !(kinds_met & (1u << static_cast<unsigned>(json::Kind::F64)));
  if (names_apart || scalar_values.empty()) {
    // Numbered in order of first sight already.
    for (uint32_t& k : column.keys) k &= ~kScalar;
    column.distinct = texts.size() + static_cast<uint32_t>(scalar_values.size());
    return;
  }
  // Each scalar takes the number of its name among the texts; then every
  // key is numbered again in order of first sight.
  std::deque<std::string> names;  // kept while `texts` holds views of them
  std::vector<uint32_t> name_of_scalar;
  name_of_scalar.reserve(scalar_values.size());
  for (const json::Value& v : scalar_values) {
    names.push_back(*group_key_text(v));
    name_of_scalar.push_back(texts.number(TextKey{names.back()}));
  }
  std::vector<uint32_t> renumbered(texts.size(), UINT32_MAX);
  uint32_t next = 0;
  for (uint32_t& k : column.keys) {
    const uint32_t name = (k & kScalar) ? name_of_scalar[k & ~kScalar] : k;
    if (renumbered[name] == UINT32_MAX) renumbered[name] = next++;
    k = renumbered[name];
  }
  column.distinct = next;
}

// A flow's end is keyed by its entity's position among the entities,
// which the graph files with each flow: numbering them reads one array
// instead of hashing each identifier. An end that names no entity in the
// graph is numbered by its identifier.
void flow_end_keys(const Graph& graph, RecordField field, KeyColumn& column) {
  const bool to = field == RecordField::ToEntity;
  const std::vector<uint32_t>& slots = to ? graph.flow_target_slots() : graph.flow_source_slots();
  std::vector<uint32_t> number_of_slot(graph.entity_count(), UINT32_MAX);
  FirstSightNumbers<Uuid, UuidKeyHash> unplaced;
  std::vector<uint32_t> number_of_unplaced;
  uint32_t next = 0;
  for (size_t p = 0; p < slots.size(); ++p) {
    uint32_t* number;
    if (slots[p] != PositionLists::kNoSlot) {
      number = &number_of_slot[slots[p]];
    } else {
      const Flow& f = graph.flows().at(p).second;
      const uint32_t u = unplaced.number(to ? f.to_id : f.from_id);
      if (u == number_of_unplaced.size()) number_of_unplaced.push_back(UINT32_MAX);
      number = &number_of_unplaced[u];
    }
    if (*number == UINT32_MAX) *number = next++;
    column.keys.push_back(*number);
  }
  column.distinct = next;
}

KeyColumn build(const RecordReader& reader, RecordKind kind, std::string_view key) {
  const RecordField field = record_field(kind, key);
  KeyColumn column;
  column.keys.reserve(record_count(reader.graph(), kind));
  if (field == RecordField::Attribute) {
    attribute_keys(reader.graph(), kind, key, column);
    if (!column.grouped) column.keys = {};
    return column;
  }
  if (kind == RecordKind::Flow && (field == RecordField::FromEntity || field == RecordField::ToEntity) &&
      reader.graph().flow_target_slots().size() == reader.graph().flow_count()) {
    flow_end_keys(reader.graph(), field, column);
    return column;
  }
  FirstSightNumbers<Uuid, UuidKeyHash> ids;
  // Views of the records' own texts, which outlive the build.
  FirstSightNumbers<TextKey, TextKeyHash> texts;
  each_record_loading_ahead(reader.graph(), kind, [&](const RecordRef& r) {
    uint32_t number;
    if (const Uuid* id = reader.uuid(r, field)) {
      number = ids.number(*id);
    } else {
      std::array<char, 36> buffer;
      std::string_view text;
      if (!reader.text(r, field, key, buffer.data(), text)) return column.regular = false;
      number = texts.number(TextKey{text});
    }
    column.keys.push_back(number);
    return true;
  });
  // A member is an identifier for every record of a kind or for none.
  column.distinct = ids.size() + texts.size();
  if (!column.regular) {
    column.grouped = false;
    column.keys = {};
  }
  return column;
}

}  // namespace

std::shared_ptr<const KeyColumn> record_keys(const RecordReader& reader, RecordKind kind, std::string_view key) {
  return reader.graph().attribute_columns().column<KeyColumn>(static_cast<uint8_t>(kind), key,
                                                              [&] { return build(reader, kind, key); });
}

}  // namespace mq
