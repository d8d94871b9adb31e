// A quantifier over the records of a graph collection whose condition is a
// keyed quantifier over another graph collection, its key tested against a
// member of the outer item (KeyedJoin): the inner quantifier's outcome for
// an outer record depends on the place the record's member has in the
// inner collection's index alone (its key's number, null, or no record's
// key), whatever the member holds (null or absent included) and whatever
// the inner records hold. Each place is decided once, by the caller (from
// its key's counts for the bare test, else by the key engine), and each
// record folded from its place's decision.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/key_column.h"
#include "evaluation/key_index.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/nesting_guard.h"
#include "evaluation/place_table.h"
#include "evaluation/quantifier_fold.h"
#include "evaluation/records.h"
#include "policy/policy_error.h"

namespace mq {

// What an outer record's condition comes to at one place: whether it
// expanded to the literal true, and its evaluated outcome when the fold
// wanted it.
struct JoinDecision {
  bool true_literal = false;
  std::optional<PolicyExpected<TriState>> value;
};

// A number per outer record, equal only where the records' members take
// one place in the index, so that each number is placed once (`keys` null
// or empty: no such column, each record placed).
struct JoinColumn {
  std::shared_ptr<const std::vector<uint32_t>> keys;
  uint32_t distinct = 0;
  bool usable() const { return keys && !keys->empty(); }
};

// The outer quantifier's outcome over `records`. `decide(record, found,
// wants_value)` gives the decision of the place `found` (the first record
// met there bound), or the expansion error that ends the walk at it.
// `decisions_fail`: a decision can be an expansion error, so that each new
// place is decided even once only the number of items matters.
template <bool decisions_fail, class Decide>
QuantifierOutcome join_walk(Quantifier quantifier, const KeyedShape& shape, const RecordCollection& records,
                            const KeyIndex& index, const RecordReader& reader, JoinColumn column,
                            Decide&& decide) {
  // Each place's decision, compact: the errors of those that fail apart.
  struct Slot {
    bool true_literal = false;
    bool has_value = false;
    TriState value = TriState::False;
    uint32_t error = 0;  // into `errors`, plus one; 0 for none
  };
  std::vector<PolicyError> errors;
  // Every record is placed, in an empty index too (a lookup each).
  PlaceTable<Slot> places(index, shape.key.value.member, true);
  const bool by_column = column.usable();
  if (by_column) places.use_column(records.kind, std::move(column.keys), column.distinct);

  QuantifierFold fold(quantifier);
  // The depth an expansion of an item's condition would reach: the same
  // for every item of the walk, so checked at the first.
  bool depth_checked = false;
  auto slot_of = [&](const RecordRef& r) -> const Slot* {
    bool met = false;
    size_t where = 0;
    Slot& slot = places.at(r, {}, reader, met, &where);
    // A place met before was decided: a decision that failed ended the walk.
    if (met) return &slot;
    PolicyExpected<JoinDecision> d = decide(r, places.value(where), fold.wants_value());
    if (!d) {
      fold.expansion_failed(std::move(d).error());
      return nullptr;
    }
    slot.true_literal = d->true_literal;
    if (d->value) {
      slot.has_value = true;
      if (*d->value) {
        slot.value = **d->value;
      } else {
        errors.push_back(std::move(*d->value).error());
        slot.error = static_cast<uint32_t>(errors.size());
      }
    }
    return &slot;
  };
  // Inlined into the walk: left a call per record, with the large frame of
  // its rare paths, it made a join over 100k flows a third slower.
  records.each(reader.graph(), [&](const RecordRef& r) __attribute__((always_inline)) {
    if (!depth_checked) {
      NestingGuard guard;
      if (!guard) {
        fold.expansion_failed(NestingGuard::error());
        return false;
      }
      depth_checked = true;
    }
    // Past the first evaluation error only how many items there are
    // matters, where no decision can fail.
    if (!decisions_fail && fold.evaluates() && !fold.wants_value()) {
      fold.add_item(false);
      return true;
    }
    const Slot* slot = places.known(r);
    if (!slot && !(slot = slot_of(r))) return false;
    fold.add_item(slot->true_literal);
    if (!fold.wants_value()) return true;
    // A fold that no longer wanted a value never wants one again: a place
    // decided then is never met again wanting one.
    if (slot->error) fold.fail(errors[slot->error - 1]);
    else fold.add_value(slot->value);
    return true;
  }, !by_column && record_field(records.kind, *shape.key.value.member) == RecordField::Attribute);
  return fold.finish();
}

}  // namespace mq
