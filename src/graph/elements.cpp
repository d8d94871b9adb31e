/*
 * Serializes an entity to a JSON object of its identifier as a string, its name, namespace,
 * version, replaces, changes and attributes; an absent version or replaces becomes JSON null.
 */
#include "graph/elements.h"

namespace mq {

json::Value Entity::to_json() const {
  json::Object o;
  o.emplace("id", json::Value(id.to_string()));
  o.emplace("name", json::Value(name));
  o.emplace("namespace", json::Value(ns));
  o.emplace("version", version ? version->to_json() : json::Value());
  o.emplace("replaces", replaces ? json::Value(*replaces) : json::Value());
  json::Array cs;
  for (const auto& c : changes) cs.push_back(json::Value(c));
  o.emplace("changes", json::Value(std::move(cs)));
  o.emplace("attributes", json::Value(attributes.object()));
  return json::Value(std::move(o));
}

}  // namespace mq
