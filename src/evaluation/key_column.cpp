#include "evaluation/key_column.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/expand.h"
#include "evaluation/key_numbers.h"
#include "evaluation/text_bytes.h"

namespace mq {
namespace {

KeyColumn build(const RecordReader& reader, RecordKind kind, std::string_view key) {
  const RecordField field = record_field(kind, key);
  KeyColumn column;
  column.keys.reserve(record_count(reader.graph(), kind));
  FirstSightNumbers<Uuid, std::hash<Uuid>> ids;
  // The texts that name number, bool and null keys, kept while `texts`
  // holds views of them.
  std::deque<std::string> names;
  // Views of the records' own texts, which outlive the build, and of names.
  FirstSightNumbers<TextKey, TextKeyHash> texts;
  if (field == RecordField::Attribute) {
    // An attribute is keyed by its group key's text: a text is its own,
    // and a number, a bool or null (absent: null) is named once per
    // distinct value, so that keys share a number exactly when their texts
    // are equal ("1" and 1 alike). An array or an object is no key.
    FirstSightNumbers<ScalarKey, ScalarKeyHash> scalars;
    std::vector<uint32_t> text_of_scalar;
    const json::Value null;
    each_attribute(reader.graph(), kind, key, [&](const RecordRef&, const json::Value* v) {
      if (!column.grouped) return;
      if (v && v->is_string()) {
        column.keys.push_back(texts.number(TextKey{v->as_string()}));
        return;
      }
      column.regular = false;
      if (!v) v = &null;
      const std::optional<ScalarKey> scalar = scalar_key(*v);
      if (!scalar) {
        column.grouped = false;
        return;
      }
      const uint32_t s = scalars.number(*scalar);
      if (s == text_of_scalar.size()) {
        names.push_back(*group_key_text(*v));
        text_of_scalar.push_back(texts.number(TextKey{names.back()}));
      }
      column.keys.push_back(text_of_scalar[s]);
    });
  } else {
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
  }
  // A member is an identifier for every record of a kind or for none.
  column.distinct = ids.size() + texts.size();
  if (!column.regular && field != RecordField::Attribute) column.grouped = false;
  if (!column.grouped) column.keys = {};
  return column;
}

}  // namespace

std::shared_ptr<const KeyColumn> record_keys(const RecordReader& reader, RecordKind kind, std::string_view key) {
  return reader.graph().attribute_columns().column<KeyColumn>(static_cast<uint8_t>(kind), key,
                                                              [&] { return build(reader, kind, key); });
}

}  // namespace mq
