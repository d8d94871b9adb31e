// A compiled part's outcome for one item, as the walks in place read it:
// whether a filter keeps the item, or the literal a key or projection
// expands to, with the first error kept aside so that a walk can stop there.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "evaluation/compiled_condition.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

// Whether the item's filter expands to the literal true (every item passes
// without a filter); none, with `error` set, when it fails.
template <class Item>
std::optional<bool> passes(CompiledCondition::Walker* filter, const Item& item, std::optional<PolicyError>& error) {
  if (!filter) return true;
  auto holds = filter->holds(item);
  if (!holds) {
    error = std::move(holds).error();
    return std::nullopt;
  }
  return *holds;
}

// A filter or predicate the bound walk expands with the item bound:
// whether the expansion is exactly the literal true, or its error.
using BoundTest = std::function<PolicyExpected<bool>(const ItemRef&)>;

// A projection the bound walk expands with the item bound: the literal it
// expands to (none when it is no literal), or its error.
using BoundValue = std::function<PolicyExpected<std::optional<json::Value>>(const ItemRef&)>;

// Whether the item passes a compiled filter, or else the bound test when
// there is one (every item passes without either); none, with `error`
// set, when it fails.
template <class Item>
std::optional<bool> passes(CompiledCondition::Walker* filter, const BoundTest* bound, const Item& item,
                           std::optional<PolicyError>& error) {
  if (filter || !bound) return passes(filter, item, error);
  auto holds = (*bound)(item);
  if (!holds) {
    error = std::move(holds).error();
    return std::nullopt;
  }
  return *holds;
}

// A walk's value as a literal's value; none, with `error` set, when it
// failed or is no literal (then the error is of `not_literal`).
inline std::optional<json::Value> literal_of(PolicyExpected<std::optional<json::Value>> value,
                                             PolicyError::Kind not_literal, std::optional<PolicyError>& error) {
  if (!value) {
    error = std::move(value).error();
    return std::nullopt;
  }
  if (!*value) error = PolicyError{not_literal};
  return std::move(*value);
}

// The item's expansion as a literal's value, the same way.
template <class Item>
std::optional<json::Value> literal_of(CompiledCondition::Walker& expression, const Item& item,
                                      PolicyError::Kind not_literal, std::optional<PolicyError>& error) {
  return literal_of(expression.value(item), not_literal, error);
}

}  // namespace mq
