/*
 * Names a constraint's kind and serializes it as {"kind", "data"}, where data holds only the
 * member that the kind uses.
 */
#include "graph/contract/field_constraint.h"

#include "support/json_write.h"

namespace mq {

std::string_view FieldConstraint::kind_name() const {
  // Indexed by the Kind value, so this list must keep the enum's order. For example, ExclusiveMax
  // is 3 and reads "exclusive_max".
  static constexpr std::string_view kNames[] = {"min",        "max",        "exclusive_min",
                                                "exclusive_max", "min_length", "max_length",
                                                "min_items",  "max_items",  "pattern"};
  return kNames[static_cast<int>(kind)];
}

void FieldConstraint::write_json(json::Writer& w) const {
  w.begin_object().key("kind").string(kind_name()).key("data").begin_object();
  // Decimal bounds go out as their text, counts as a JSON number and patterns as UUID text. The
  // members a kind does not use are never written.
  if (is_decimal_bound()) {
    w.key("value").string(bound.to_string());
  } else if (is_count_bound()) {
    w.key("value").u64(count);
  } else {
    w.key("pattern").string(pattern.to_string());
  }
  w.end_object().end_object();
}

json::Value FieldConstraint::to_json_value() const {
  json::Object data;
  if (is_decimal_bound()) {
    data.emplace("value", json::Value(bound.to_string()));
  } else if (is_count_bound()) {
    data.emplace("value", json::Value(count));
  } else {
    data.emplace("pattern", json::Value(pattern.to_string()));
  }
  json::Object o;
  o.emplace("kind", json::Value(kind_name()));
  o.emplace("data", json::Value(std::move(data)));
  return json::Value(std::move(o));
}

}  // namespace mq
