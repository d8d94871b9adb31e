#include "evaluation/quantity_column.h"

#include <map>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "evaluation/attribute_walk.h"
#include "evaluation/runtime_value.h"
#include "evaluation/text_bytes.h"

namespace mq {
namespace {

// The members of a quantity object as writers make it: its unit and value
// and nothing else (sorted, the unit first). Null for any other object,
// which takes quantity_from_object's path.
struct QuantityMembers {
  const json::Value* unit = nullptr;
  const json::Value* value = nullptr;
};
QuantityMembers plain_quantity_members(const json::Object& members) {
  constexpr std::string_view kUnit = "__quantity_unit", kValue = "__quantity_value";
  if (members.size() != 2) return {};
  const auto& first = *members.begin();
  const auto& second = *(members.begin() + 1);
  if (first.first.size() != kUnit.size() || !same_bytes(first.first.data(), kUnit.data(), kUnit.size())) return {};
  if (second.first.size() != kValue.size() || !same_bytes(second.first.data(), kValue.data(), kValue.size()))
    return {};
  return {&first.second, &second.second};
}

// The value and unit of a quantity object when it reads as one with a
// unit, as quantity_from_object reads it.
bool read_quantity(const json::Value& stored, Decimal& value, std::string_view& unit,
                   const json::Value*& text) {
  QuantityMembers members = plain_quantity_members(stored.as_object());
  if (members.value) {
    if (!members.unit->is_string()) return false;
    auto d = decimal_from_value(*members.value);
    if (!d) return false;
    value = *d;
    unit = members.unit->as_string();
    text = members.value;
    return true;
  }
  auto read = quantity_from_object(stored);
  if (!read || !*read || !(*read)->unit) return false;
  // The unit's text is the object's own member, which outlives the build.
  value = (*read)->value;
  unit = stored.find("__quantity_unit")->as_string();
  text = stored.find("__quantity_value");
  return true;
}

AttributeQuantityColumn build(const RecordReader& reader, RecordKind kind, std::string_view key) {
  AttributeQuantityColumn column;
  std::map<std::string, uint16_t, std::less<>> indices;
  const size_t n = record_count(reader.graph(), kind);
  column.values.resize(n);
  column.units.resize(n, AttributeQuantityColumn::kNotHeld);
  column.plain.resize(n);
  column.plain_numbers.resize(n);
  // Records mostly share one unit: the last one found is tried first.
  std::string_view last_unit;
  uint16_t last_index = AttributeQuantityColumn::kNotHeld;
  each_attribute(reader.graph(), kind, key, [&](const RecordRef& r, const json::Value* stored) {
    const uint32_t position = r.position;
    if (!stored) return;
    if (stored->is_number()) {
      column.plain_numbers[position] = decimal_from_value(*stored).has_value();
      return;
    }
    Decimal value;
    std::string_view name;
    const json::Value* text = nullptr;
    if (!stored->is_object() || !read_quantity(*stored, value, name, text)) return;
    uint16_t unit = last_index;
    if (unit == AttributeQuantityColumn::kNotHeld || name.size() != last_unit.size() ||
        !same_bytes(name.data(), last_unit.data(), name.size())) {
      auto it = indices.find(name);
      // Past the index's range further units are read per record.
      if (it == indices.end() && column.unit_names.size() < AttributeQuantityColumn::kNotHeld) {
        it = indices.emplace(std::string(name), static_cast<uint16_t>(column.unit_names.size())).first;
        column.unit_names.emplace_back(name);
      }
      if (it == indices.end()) return;
      unit = it->second;
      last_unit = name;
      last_index = unit;
    }
    column.units[position] = unit;
    column.values[position] = value;
    // A text that read is in plain form unless it may be scientific (the
    // reader tries plain form first).
    column.plain[position] = text->is_string() && (text->as_string().find_first_of("eE") == std::string::npos ||
                                                   Decimal::parse(text->as_string()).has_value());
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
