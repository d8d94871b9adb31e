#include "evaluation/text_columns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/key_numbers.h"
#include "evaluation/records_walk.h"

namespace mq {
namespace {

// At most this many distinct texts are coded (codes are two bytes).
constexpr size_t kMostCodedTexts = 4096;

// A text held whole in its 16 bytes hashes them as two words, with no walk
// over its bytes; a longer one (which holds an address) hashes its text.
struct HeldTextHash {
  size_t operator()(const TextColumn::Text& text) const {
    static_assert(sizeof(TextColumn::Text) == 16);
    const std::string_view view = text.view();
    if (view.size() > TextColumn::Text::kInline) return std::hash<std::string_view>{}(view);
    uint64_t words[2];
    std::memcpy(words, &text, sizeof words);
    return static_cast<size_t>((words[0] * 0x9e3779b97f4a7c15ULL) ^ (words[1] * 0xc2b2ae3d27d4eb4fULL));
  }
};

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
    column.values.resize(n);
    // Codes pay when a test of every distinct text costs a fraction of
    // testing every record.
    const size_t most_distinct = std::min<size_t>(kMostCodedTexts, n / 4);
    FirstSightNumbers<TextColumn::Text, HeldTextHash> code_of(std::min<size_t>(most_distinct, 64));
    bool coded = most_distinct > 0;
    if (coded) {
      column.codes.resize(n);
      column.distinct.reserve(most_distinct);
    }
    auto add = [&](uint32_t position, bool is_text, std::string_view text) {
      const TextColumn::Text held = is_text ? TextColumn::Text(text) : TextColumn::Text();
      column.values[position] = held;
      if (!coded || !held.is_text()) return;  // no text: code 0
      uint32_t number = code_of.find(held);
      if (number == code_of.kNone) {
        if (column.distinct.size() == most_distinct) {
          coded = false;
          return;
        }
        column.distinct.push_back(held);
        number = code_of.number(held);
      }
      column.codes[position] = static_cast<uint16_t>(number + 1);
    };
    if (field == RecordField::Attribute) {
      each_attribute(reader.graph(), kind, key, [&](const RecordRef& r, const json::Value* v) {
        const bool is_text = v && v->is_string();
        add(r.position, is_text, is_text ? std::string_view(v->as_string()) : std::string_view());
      });
    } else {
      RecordCollection{kind, std::nullopt}.each(
          reader.graph(),
          [&](const RecordRef& r) {
            char buffer[36];
            std::string_view text;
            const bool is_text = reader.text(r, field, key, buffer, text);
            add(r.position, is_text, text);
            return true;
          },
          // A member the record holds itself: the records are read in
          // order, as the processor fetches them unasked.
          false);
    }
    if (!coded) {
      column.codes = {};
      column.distinct = {};
    }
    return column;
  });
}

}  // namespace mq
