// Expansion of a policy expression against one graph: quantifiers become
// And/Or chains over their per-item conditions, groupings and aggregations
// become literals, and binary operators over two literals are folded.
#pragma once

#include <string>

#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

class Graph;

// A new, closed expression, or the first error.
PolicyExpected<Expression> expand_expression(const Expression& expression, const Graph& graph);

// Folds `op` over two expanded operands when both are literals and the
// operator allows; otherwise the Binary of the two.
PolicyExpected<Expression> fold_binary_literals(BinaryOp op, Expression left, Expression right);

// The text that names a group key's literal value: null, true, false, a
// number's JSON text, a text itself; arrays and objects are refused.
PolicyExpected<std::string> group_key_text(const json::Value& value);

}  // namespace mq
