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

#include "evaluation/bound_names.h"
#include "evaluation/records.h"
#include "policy/expression.h"

namespace mq {

// `e` less any operand of an AND that is the literal true, or of an OR
// that is the literal false, beside a part whose value is a truth value
// (a test, a quantifier, a NOT, an AND or OR): what the expansion and the
// evaluation make of the part alone. A join is then recognised however
// many such operands its spelling holds.
const Expression& without_identities(const Expression& e);

// A test `item.key = value` (or `!=`), under `negations` NOTs, where the
// item is the innermost of `names` and the value a use of another binding.
struct KeyTest {
  std::string inner_key;
  BoundUse value;
  bool equal = true;
  unsigned negations = 0;
};
std::optional<KeyTest> key_test(const Expression& e, const std::vector<std::string_view>& names);

// A quantifier (or an aggregation's filter) over a graph collection whose
// condition is a tree of ANDs, ORs and NOTs holding a key test and other
// parts, each reading the item alone, the bindings around it alone, or both
// (the item only through members).
struct KeyedShape {
  enum class Step : uint8_t { Key, Inner, Outer, Both, And, Or, Not };
  RecordCollection collection;
  KeyTest key;
  const Expression* key_leaf = nullptr;
  std::vector<const Expression*> inner;  // the conjuncts on the item, in order
  std::vector<const Expression*> outer;  // the conjuncts on the bindings around, in order
  // The parts on both, each reading the item only through members: records
  // whose members it reads are written alike expand it alike.
  std::vector<const Expression*> both;
  // For each part on both, the member read of the item it compares with
  // something reading no item (an equality or an ordering), else null. Such
  // a comparison expands, for every record, to null where either side is
  // null, to the error of an operand that is no number where it orders,
  // and else to a bool literal: records alike in which of those their
  // member holds are decided alike for one value, but for that bool.
  std::vector<const Expression*> both_item;
  // For each part on both, the key test it is (another member of the item
  // against a value bound around), else none: its records are found by
  // that member's index, so that a value reads its candidates, not every
  // record whose bool it could change.
  std::vector<std::optional<KeyTest>> both_keys;
  // The tree in postfix order: Inner, Outer and Both steps take the next of
  // their list, And and Or the two values before it, Not the one before it.
  std::vector<Step> steps;

  // Whether the key test is the whole condition: each value is then
  // decided by how many records its key meets each way (key_index.h),
  // with no record read.
  bool bare() const { return steps.size() == 1; }

  // None for any other quantifier, or when a binding captures the
  // collection's name. A condition that is the test alone, under NOTs and
  // beside literals that leave it as it is (without_identities), is the
  // bare test with those NOTs: however it is spelled, one lookup decides it.
  static std::optional<KeyedShape> of(const expr::Quantifier& q, const std::vector<std::string_view>& outer);
  // The same for `condition` with `variable` bound to each item of `collection`.
  static std::optional<KeyedShape> of(const Expression& collection, std::string_view variable,
                                      const Expression& condition, const std::vector<std::string_view>& outer);
};

// A join: a quantifier whose condition is a quantifier over another graph
// collection, keyed (as above) by a member of the outer item, its other
// parts reading the inner item alone or no binding. A value's decision
// then depends on its key alone, so that each outer record is decided by
// the place its member has in the inner collection's index, once per
// place. The caller still checks that no binding names either collection.
struct KeyedJoin {
  const expr::Quantifier* inner = nullptr;
  KeyedShape shape;  // the inner quantifier's
  // The member of the outer item the inner key is tested against.
  const std::string& outer_key() const { return *shape.key.value.member; }

  // None for any other quantifier; `around` names the variables bound
  // around the outer one.
  static std::optional<KeyedJoin> of(const expr::Quantifier& outer, const std::vector<std::string_view>& around = {});
};

}  // namespace mq
