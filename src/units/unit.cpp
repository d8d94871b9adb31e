/*
 * Builds the unit's JSON object member by member; a custom dimension is nested as {"Custom": name}
 * while a named one is its display word, and the factor goes out as decimal text.
 */
#include "units/unit.h"

namespace mq {

json::Value Unit::to_json() const {
  json::Object o;
  o.emplace("symbol", json::Value(symbol));
  o.emplace("name", json::Value(name));
  if (dimension.kind() == Dimension::Kind::Custom) {
    json::Object custom;
    custom.emplace("Custom", json::Value(dimension.custom_name()));
    o.emplace("dimension", json::Value(std::move(custom)));
  } else {
    o.emplace("dimension", json::Value(dimension.display()));
  }
  o.emplace("base_factor", json::Value(base_factor.to_string()));
  o.emplace("base_unit", json::Value(base_unit));
  return json::Value(std::move(o));
}

}  // namespace mq
