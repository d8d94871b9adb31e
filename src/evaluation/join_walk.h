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

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/key_column.h"
#include "evaluation/key_index.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/nesting_guard.h"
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
  const std::vector<uint32_t>* keys = nullptr;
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
  const std::string& outer_key = *shape.key.value.member;
  const RecordField outer_field = record_field(records.kind, outer_key);
  EvaluationWork* work = EvaluationWork::tallied();
  uint64_t compared = 0;
  auto find = [&](const RecordRef& r) {
    if (work) ++work->looked_up;
    std::array<char, 36> buffer;
    json::Value value;
    const std::optional<JoinKey> key = join_key(reader, r, outer_field, outer_key, buffer.data(), value);
    return key ? index.find(*key) : index.find(value, compared);
  };
  // Each place's decision, compact: the errors of those that fail apart.
  struct Slot {
    bool decided = false;
    bool true_literal = false;
    bool has_value = false;
    TriState value = TriState::False;
    uint32_t error = 0;  // into `errors`, plus one; 0 for none
  };
  std::vector<PolicyError> errors;
  const size_t null_place = index.distinct(), no_key_place = index.distinct() + 1;
  std::vector<Slot> slots(index.distinct() + 2);
  const bool by_column = column.usable();
  std::vector<const Slot*> placed(by_column ? column.distinct : 0, nullptr);

  QuantifierFold fold(quantifier);
  // The depth an expansion of an item's condition would reach: the same
  // for every item of the walk, so checked at the first.
  bool depth_checked = false;
  auto slot_of = [&](const RecordRef& r) -> const Slot* {
    const KeyValue found = find(r);
    Slot& slot = slots[found.null ? null_place : found.key >= KeyValue::kNoKey ? no_key_place : found.key];
    if (slot.decided) return &slot;
    PolicyExpected<JoinDecision> d = decide(r, found, fold.wants_value());
    if (!d) {
      fold.expansion_failed(std::move(d).error());
      return nullptr;
    }
    slot.decided = true;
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
    const Slot* slot;
    if (by_column) {
      const Slot*& known = placed[(*column.keys)[r.position]];
      if (!known) known = slot_of(r);
      slot = known;
    } else {
      slot = slot_of(r);
    }
    if (!slot) return false;
    fold.add_item(slot->true_literal);
    if (!fold.wants_value()) return true;
    // A fold that no longer wanted a value never wants one again: a place
    // decided then is never met again wanting one.
    if (slot->error) fold.fail(errors[slot->error - 1]);
    else fold.add_value(slot->value);
    return true;
  }, !by_column && outer_field == RecordField::Attribute);
  if (work) work->compared += compared;
  return fold.finish();
}

}  // namespace mq
