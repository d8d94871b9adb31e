// The shapes of a join: a quantifier over a graph collection whose whole
// condition tests one member of its item for equality (or inequality)
// with one other value, which the collection's index (record_index.h)
// answers by a lookup. The value is a member of an enclosing quantifier's
// item (JoinShape, decided for each of that quantifier's records as it
// walks them) or of any enclosing binding (LookupShape, decided each time
// the quantifier is met).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/keyed_shape.h"
#include "evaluation/records.h"
#include "policy/expression.h"

namespace mq {

// A quantifier whose condition is a quantifier over a graph collection
// testing `inner.variable.inner_key = outer.variable.outer_key` (or `!=`,
// either operand first, each a member access or a dotted variable, under
// any number of NOTs), and nothing else but literals that leave a truth
// value as it is (keyed_shape.h, without_identities).
//
// Or the inner condition holds the test among parts that read the inner
// item alone or no binding (`keyed`): the key engine's decision for one
// value then depends on the value's key alone, so that each outer record
// is decided by its key, once per key, as the test alone is.
struct JoinShape {
  const expr::Quantifier* inner = nullptr;
  RecordCollection collection;
  std::string inner_key, outer_key;
  bool equal = true;       // Equal, else NotEqual
  unsigned negations = 0;  // the NOTs around the test
  std::optional<KeyedShape> keyed;

  // None for any other quantifier; `around` names the variables bound
  // around the outer one. The caller still checks that no enclosing
  // binding captures either collection's name.
  static std::optional<JoinShape> of(const expr::Quantifier& outer, const std::vector<std::string_view>& around = {});
};

// A quantifier over a graph collection testing `variable.inner_key`
// against a use of a variable bound around it (`outer` names those
// variables, outermost first), and nothing else.
struct LookupShape {
  RecordCollection collection;
  std::string inner_key;
  size_t binding = 0;              // the binding the use names, outermost first
  std::optional<std::string> key;  // the member of its item, none for the item itself
  bool equal = true;               // Equal, else NotEqual
  unsigned negations = 0;          // the NOTs around the test

  // None for any other quantifier, or when a binding captures the
  // collection's name.
  static std::optional<LookupShape> of(const expr::Quantifier& q, const std::vector<std::string_view>& outer);
};

}  // namespace mq
