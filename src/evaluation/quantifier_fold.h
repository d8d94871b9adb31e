// A quantifier's outcome folded over its items in walk order, as the
// expansion's chain evaluates: And from True for ForAll, Or from False for
// Exists, the first evaluation error ending the fold but not the walk, which
// the first expansion error ends; ExistsUnique counts the items whose
// condition expanded to the literal true. Every way of walking a
// quantifier's items folds through it.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "evaluation/reference/evaluate.h"
#include "policy/expression.h"
#include "policy/policy_error.h"

namespace mq {

// The quantifier over its items: the first expansion error, or the number
// of items, how many expanded to the literal true, and the fold of their
// evaluated conditions.
struct QuantifierOutcome {
  std::optional<PolicyError> expansion_error;
  size_t count = 0;
  size_t true_literals = 0;
  PolicyExpected<TriState> value = TriState::Unknown;
};

class QuantifierFold {
 public:
  explicit QuantifierFold(Quantifier quantifier)
      : evaluate_(quantifier != Quantifier::ExistsUnique), for_all_(quantifier == Quantifier::ForAll),
        acc_(for_all_ ? TriState::True : TriState::False) {}

  // Whether the items' evaluated outcomes are folded (ExistsUnique only
  // counts true literals).
  bool evaluates() const { return evaluate_; }
  // Whether the next item's evaluated outcome is still wanted: no
  // evaluation error ended the fold.
  bool wants_value() const { return evaluate_ && !failed_; }

  // One more item, whose condition expanded to the literal true or not;
  // its evaluated outcome follows through add_value or fail when wanted.
  void add_item(bool true_literal) {
    ++out_.count;
    out_.true_literals += true_literal ? 1 : 0;
  }
  // `items` more items, none of whose conditions expanded to the literal
  // true; their one evaluated outcome, the same for all, follows through
  // add_value or fail when wanted.
  void add_items(size_t items) { out_.count += items; }
  // Kleene AND from True (ForAll) or OR from False, written out: a walk
  // calls it once per item.
  void add_value(TriState value) {
    const TriState settled = for_all_ ? TriState::False : TriState::True;
    if (acc_ == settled) return;
    if (value == settled) acc_ = settled;
    else if (value == TriState::Unknown) acc_ = TriState::Unknown;
  }
  void fail(PolicyError error) {
    failed_ = true;
    out_.value = unexpected(std::move(error));
  }
  // `items` items whose conditions are truth values, `trues` of them true;
  // `literal`: the conditions expand to those literals.
  void add_truths(size_t items, size_t trues, bool literal) {
    out_.count += items;
    out_.true_literals += literal ? trues : 0;
    if (!wants_value() || items == 0) return;
    add_value(for_all_ ? (trues == items ? TriState::True : TriState::False)
                       : (trues > 0 ? TriState::True : TriState::False));
  }
  // An item's condition failed to expand: the walk ends there.
  void expansion_failed(PolicyError error) { out_.expansion_error = std::move(error); }

  QuantifierOutcome finish() {
    if (!out_.expansion_error && !failed_) out_.value = acc_;
    return std::move(out_);
  }

 private:
  const bool evaluate_;
  const bool for_all_;
  TriState acc_;
  bool failed_ = false;
  QuantifierOutcome out_;
};

}  // namespace mq
