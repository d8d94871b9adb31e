/*
 * Decides which record members get a text column and builds that column on first request through
 * the graph's attribute column cache, keyed by record kind and member key. Names the graph already
 * files as texts are wrapped in place. Attributes are added one JSON value at a time, and any
 * other text member is read record by record through the reader.
 */
#include "evaluation/text_columns.h"

#include <string_view>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/column_builders.h"
#include "evaluation/record_kinds.h"
#include "evaluation/records_walk.h"

namespace mq {

bool has_text_column(RecordKind kind, std::string_view key) {
  // A member the kind's table lists as a text, or an attribute, which may be one.
  if (const RecordMember* m = record_member(kind, key)) return m->type() == MemberType::Text;
  // A key that is not in the kind's member table counts only when record_field classes it as an
  // attribute.
  return record_field(kind, key) == RecordField::Attribute;
}

std::shared_ptr<const TextColumn> member_text_column(const RecordReader& reader, RecordKind kind,
                                                     std::string_view key) {
  const RecordField field = record_field(kind, key);
  return reader.graph().attribute_columns().column<TextColumn>(static_cast<uint8_t>(kind), key, [&] {
    const size_t n = record_count(reader.graph(), kind);
    // When the graph holds no filed name list for the kind, control falls through to the
    // record-by-record build below.
    if (field == RecordField::Name)
      if (const std::vector<TextColumn::Text>* names = filed_names(reader.graph(), kind))
        return TextColumnBuilder::over(names->data(), n);
    TextColumnBuilder column(n);
    if (field == RecordField::Attribute) {
      each_attribute(reader.graph(), kind, key, [&](const RecordRef&, const json::Value* v) { column.add(v); });
    } else {
      each_record_loading_ahead(reader.graph(), kind, [&](const RecordRef& r) {
        char buffer[36];
        std::string_view text;
        const bool is_text = reader.text(r, field, key, buffer, text);
        // Every visited record adds one entry, with is_text false when its member is no text.
        column.add(is_text, text);
        return true;
      });
    }
    return column.finish();
  });
}

}  // namespace mq
