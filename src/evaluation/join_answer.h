// What a joined quantifier expands to for one value on the other side of
// its test, from the counts of its collection's index alone: the expansion
// folds each item's test to true, false or null (null when either member
// is null or absent), so how many of each there are decides the chain.
#pragma once

#include <cstddef>

#include "evaluation/key_index.h"
#include "evaluation/reference/evaluate.h"
#include "policy/expression.h"
#include "policy/policy_error.h"

namespace mq {

struct JoinAnswer {
  // The expansion is this boolean literal (ExistsUnique, or no item);
  // else it is the chain of the items' tests.
  bool literal = false;
  bool literal_true = false;
  // The chain: whether a null literal is among its tests (two-valued
  // evaluation fails at it), and its outcome in three-valued logic.
  bool has_null = false;
  TriState value = TriState::False;

  // The chain's evaluated outcome; a literal's is its truth.
  PolicyExpected<TriState> evaluated(bool three_valued) const {
    if (literal) return literal_true ? TriState::True : TriState::False;
    if (has_null && !three_valued)
      return unexpected(PolicyError{.kind = PolicyError::Kind::ExpectedBooleanLiteral, .value = "null"});
    return value;
  }
};

// The items' tests met as `counts` (key_index.h) by a value; `test_equal`:
// the test is an equality, else an inequality; `negations`: the NOTs
// around it. Each outcome's records expand alike (key_test_expansion), so
// the chain is decided by how many of each there are.
inline JoinAnswer join_answer(Quantifier quantifier, bool test_equal, unsigned negations, const KeyCounts& counts) {
  JoinAnswer a;
  size_t size = 0, literal_true = 0, holds = 0, fails = 0, nulls = 0;
  for (const KeyOutcome outcome : {KeyOutcome::Holds, KeyOutcome::Fails, KeyOutcome::Null}) {
    const size_t n = counts[static_cast<size_t>(outcome)];
    const KeyTestExpansion test = key_test_expansion(outcome, test_equal, negations);
    size += n;
    if (test.literal_true()) literal_true += n;
    if (test.holds()) holds += n;
    else if (test.fails()) fails += n;
    else nulls += n;
  }
  if (size == 0 || quantifier == Quantifier::ExistsUnique) {
    a.literal = true;
    a.literal_true = size == 0 ? quantifier == Quantifier::ForAll : literal_true == 1;
    return a;
  }
  a.has_null = nulls > 0;
  if (quantifier == Quantifier::Exists)
    a.value = holds > 0 ? TriState::True : nulls > 0 ? TriState::Unknown : TriState::False;
  else
    a.value = fails > 0 ? TriState::False : nulls > 0 ? TriState::Unknown : TriState::True;
  return a;
}

}  // namespace mq
