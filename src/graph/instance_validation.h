// Checking entity instances against the typed contracts of their entities.
// Graph::validate_entity_instances is the entry; the helpers below are its
// building blocks, also useful to callers that check single values.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/contract/contracts.h"
#include "graph/elements.h"
#include "support/decimal.h"
#include "support/json_value.h"

namespace mq {

class Graph;

// A JSON number (read through its JSON text) or a string, as a decimal.
std::optional<Decimal> decimal_from_json(const json::Value& v);
// As decimal_from_json, for JSON numbers only.
std::optional<Decimal> decimal_from_json_number(const json::Value& v);

// Nothing when the value satisfies the type, else the message fragment
// (e.g. "does not satisfy its int type").
std::optional<std::string> check_field_value(const Graph& graph, const FieldType& type, const json::Value& value);

// Names of the instance's fields that the contract does not declare, in
// byte order.
std::vector<std::string> undeclared_field_names(const Instance& instance, const EntityContract& contract);

// Checks entity instances one at a time while they are being added to a
// graph, so that checking each addition costs no pass over all instances.
// Its messages about an instance are those validate_entity_instances gives
// about it, provided the instance is in the graph and every instance added
// before it was checked here without a message (an earlier instance can only
// gain references that resolve, never lose one). The graph must outlive the
// checker.
class EntityInstanceChecker {
 public:
  explicit EntityInstanceChecker(const Graph& graph);
  ~EntityInstanceChecker();
  EntityInstanceChecker(const EntityInstanceChecker&) = delete;
  EntityInstanceChecker& operator=(const EntityInstanceChecker&) = delete;

  std::vector<std::string> check(const Instance& instance);

 private:
  struct State;
  const Graph& graph_;
  std::unique_ptr<State> state_;
};

}  // namespace mq
