// A key test recognised by what it means, wherever it stands among the
// conjuncts of a quantifier's condition: an equality (or inequality,
// under any number of NOTs) between a member of the quantifier's item and
// a value of a variable bound around it, written as a member access or a
// dotted variable on either side. The other conjuncts each read the item
// alone or the bindings around it alone, so that each is decided once per
// record or once per binding, and the key test by the collection's keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/records.h"
#include "policy/expression.h"

namespace mq {

// A use of a bound variable as substitution reads it: the item of binding
// `binding` (outermost first) or one of its members.
struct BoundUse {
  size_t binding = 0;
  std::optional<std::string> member;
};
// The binding a Variable or MemberAccess names among `names` (outermost
// first): bindings are tried outermost first, skipping one an inner binding
// of the same name hides; a dotted use "a.b" belongs to a binding "a".
std::optional<BoundUse> bound_use(const Expression& e, const std::vector<std::string_view>& names);

// A test `item.key = value` (or `!=`), under `negations` NOTs, where the
// item is the innermost of `names` and the value a use of another binding.
struct KeyTest {
  std::string inner_key;
  BoundUse value;
  bool equal = true;
  unsigned negations = 0;
};
std::optional<KeyTest> key_test(const Expression& e, const std::vector<std::string_view>& names);

// Whether `e` uses `name` anywhere (the variable or a member of it, in any
// part, shadowed or not): a part that does not cannot depend on its binding.
bool mentions(const Expression& e, std::string_view name);

// A quantifier (or an aggregation's filter) over a graph collection whose
// condition is a tree of ANDs, ORs and NOTs holding a key test and other
// parts, each reading the item alone or the bindings around it alone.
struct KeyedShape {
  enum class Step : uint8_t { Key, Inner, Outer, And, Or, Not };
  RecordCollection collection;
  KeyTest key;
  const Expression* key_leaf = nullptr;
  std::vector<const Expression*> inner;  // the conjuncts on the item, in order
  std::vector<const Expression*> outer;  // the conjuncts on the bindings around, in order
  // The tree in postfix order: Inner and Outer steps take the next of their
  // list, And and Or the two values before it, Not the one before it.
  std::vector<Step> steps;

  // None for any other quantifier, or when a binding captures the
  // collection's name.
  static std::optional<KeyedShape> of(const expr::Quantifier& q, const std::vector<std::string_view>& outer) {
    return of(*q.collection, q.variable, *q.condition, outer);
  }
  // The same for `condition` with `variable` bound to each item of `collection`.
  static std::optional<KeyedShape> of(const Expression& collection, std::string_view variable,
                                      const Expression& condition, const std::vector<std::string_view>& outer);
};

}  // namespace mq
