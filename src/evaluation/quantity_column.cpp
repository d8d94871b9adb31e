#include "evaluation/quantity_column.h"

#include <map>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/runtime_value.h"

namespace mq {
namespace {

AttributeQuantityColumn build(const RecordReader& reader, RecordKind kind, std::string_view key) {
  AttributeQuantityColumn column;
  std::map<std::string, uint16_t, std::less<>> indices;
  const size_t n = record_count(reader.graph(), kind);
  column.values.reserve(n);
  column.units.reserve(n);
  column.plain.reserve(n);
  column.plain_numbers.reserve(n);
  each_attribute(reader.graph(), kind, key, [&](const RecordRef&, const json::Value* stored) {
    uint16_t unit = AttributeQuantityColumn::kNotHeld;
    Decimal value;
    bool plain = false;
    if (stored && stored->is_object()) {
      auto read = quantity_from_object(*stored);
      if (read && *read && (*read)->unit) {
        const std::string& name = *(*read)->unit;
        auto it = indices.find(name);
        // Past the index's range further units are read per record.
        if (it == indices.end() && column.unit_names.size() < AttributeQuantityColumn::kNotHeld) {
          it = indices.emplace(name, static_cast<uint16_t>(column.unit_names.size())).first;
          column.unit_names.push_back(name);
        }
        if (it != indices.end()) {
          unit = it->second;
          value = (*read)->value;
          // A text that read is in plain form unless it may be scientific
          // (the reader tries plain form first).
          const json::Value* text = stored->find("__quantity_value");
          plain = text->is_string() && (text->as_string().find_first_of("eE") == std::string::npos ||
                                        Decimal::parse(text->as_string()).has_value());
        }
      }
    }
    column.plain_numbers.push_back(stored && stored->is_number() && decimal_from_value(*stored).has_value());
    column.values.push_back(value);
    column.units.push_back(unit);
    column.plain.push_back(plain ? 1 : 0);
  });
  return column;
}

}  // namespace

std::shared_ptr<const AttributeQuantityColumn> record_quantities(const RecordReader& reader, RecordKind kind,
                                                        std::string_view key) {
  return reader.graph().attribute_columns().column<AttributeQuantityColumn>(static_cast<uint8_t>(kind), key,
                                                                            [&] { return build(reader, kind, key); });
}

}  // namespace mq
