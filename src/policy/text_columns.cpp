/*
 * Decides which record fields can form text columns, and builds a column for them on demand. The
 * column has one slot per record, in map order, and is cached in the graph's attribute columns by
 * kind and key.
 */
#include "policy/text_columns.h"

#include "graph/graph.h"
#include "policy/records_walk.h"

namespace mq {

// Lists the fields read as text. Every other field gives false.
bool has_text_column(RecordKind kind, std::string_view key) {
  switch (record_field(kind, key)) {
    case RecordField::Name:
    case RecordField::Namespace:
    case RecordField::EntityType:
    case RecordField::Predicate:
    case RecordField::SubjectRole:
    case RecordField::ObjectRole:
    case RecordField::Attribute: return true;
    default: return false;
  }
}

std::shared_ptr<const TextColumn> member_text_column(const RecordReader& reader, RecordKind kind,
                                                     std::string_view key) {
  const RecordField field = record_field(kind, key);
  // The lambda runs only when the cache has no column for this kind and key. The walk is
  // unfiltered, so slot i holds record i.
  return reader.graph().attribute_columns().texts(static_cast<uint8_t>(kind), key, [&] {
    TextColumn column;
    const size_t n = record_count(reader.graph(), kind);
    column.values.reserve(n);
    RecordCollection{kind, std::nullopt}.each(
        reader.graph(),
        [&](const RecordRef& r) {
          char buffer[36];
          std::string_view text;
          const bool is_text = reader.text(r, field, key, buffer, text);
          // A record with no text still gets an empty slot, which keeps the later slots aligned
          // with their record indices.
          column.values.push_back(is_text ? TextColumn::Text(text) : TextColumn::Text());
          return true;
        },
        true);
    return column;
  });
}

}  // namespace mq
