#include "evaluation/text_columns.h"

#include <algorithm>
#include <string_view>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/key_numbers.h"
#include "evaluation/records_walk.h"
#include "evaluation/text_bytes.h"

namespace mq {
namespace {

// At most this many distinct texts are coded (codes are two bytes).
constexpr size_t kMostCodedTexts = 4096;

// How many records ahead a walk over a member held on the records starts
// loading one.
constexpr size_t kRecordsAhead = 32;

}  // namespace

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
  return reader.graph().attribute_columns().column<TextColumn>(static_cast<uint8_t>(kind), key, [&] {
    TextColumn column;
    const size_t n = record_count(reader.graph(), kind);
    column.values.reserve(n);
    // Codes pay when a test of every distinct text costs a fraction of
    // testing every record.
    const size_t most_distinct = std::min<size_t>(kMostCodedTexts, n / 4);
    // Keyed by views of the distinct texts, which never move: room for all
    // of them is reserved up front.
    FirstSightNumbers<TextKey, TextKeyHash> code_of;
    bool coded = most_distinct > 0;
    if (coded) {
      column.codes.reserve(n);
      column.distinct.reserve(most_distinct);
    }
    auto add = [&](bool is_text, std::string_view text) {
      column.values.push_back(is_text ? TextColumn::Text(text) : TextColumn::Text());
      if (!coded) return;
      if (!is_text || !column.values.back().is_text()) {
        column.codes.push_back(0);
        return;
      }
      uint32_t number = code_of.find(TextKey{text});
      if (number == code_of.kNone) {
        if (column.distinct.size() == most_distinct) {
          coded = false;
          return;
        }
        column.distinct.push_back(column.values.back());
        number = code_of.number(TextKey{column.distinct.back().view()});
      }
      column.codes.push_back(static_cast<uint16_t>(number + 1));
    };
    if (field == RecordField::Attribute) {
      each_attribute(reader.graph(), kind, key, [&](const RecordRef&, const json::Value* v) {
        const bool is_text = v && v->is_string();
        add(is_text, is_text ? std::string_view(v->as_string()) : std::string_view());
      });
    } else {
      // A member the record holds itself, among its first fields: the
      // record a few ahead starts loading, which measured faster than
      // leaving the records to the processor's own fetching.
      const Graph& graph = reader.graph();
      for (size_t i = 0; i < n; ++i) {
        if (i + kRecordsAhead < n) {
          const char* ahead = static_cast<const char*>(record_at(graph, kind, i + kRecordsAhead).record);
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + 64);
        }
        char buffer[36];
        std::string_view text;
        const bool is_text = reader.text(record_at(graph, kind, i), field, key, buffer, text);
        add(is_text, text);
      }
    }
    if (!coded) {
      column.codes = {};
      column.distinct = {};
    }
    return column;
  });
}

}  // namespace mq
