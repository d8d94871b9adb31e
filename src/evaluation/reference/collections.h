// The collections a policy quantifies over, and the binding of a variable to
// one item of a collection by rewriting an expression.
//
// An item is a JSON value; a graph element becomes a JSON object with its
// identifier, names, links (as identifier texts) and attributes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

class Graph;

// The items of a collection expression: an array literal's elements, or one
// of the graph collections "flows", "entities", "entity_instances",
// "entity_instances:<type>", "relations", "resources", "instances".
// Messages: "Unknown collection: <name>", "Collection expression must be a
// variable or array literal".
PolicyExpected<std::vector<json::Value>> resolve_collection(const Expression& collection, const Graph& graph);

// A new expression in which every use of `name` (the variable itself, a
// dotted variable "name.rest", a member access on it) is the item or its
// member as a literal. Binders of the same name shadow it inside their
// bodies; collections are always substituted.
Expression substitute_variable(const Expression& expression, std::string_view name, const json::Value& item);

}  // namespace mq
