/*
 * Turns the key tests on both sides of a keyed condition into lookups: of() accepts them only when
 * every part is a key test whose index covers exactly the keyed walk's records, and expand()
 * compares each record's key number with the value's to get an outcome. It then emits that
 * outcome's conjunct, built on first use.
 */
#include "evaluation/key_pairs.h"

namespace mq {

bool parts_on_both_are_key_tests(const KeyedShape& shape) {
  if (shape.both_keys.empty()) return false;
  for (const std::optional<KeyTest>& test : shape.both_keys)
    if (!test) return false;
  return true;
}

std::optional<PartKeyTests> PartKeyTests::of(const KeyedShape& shape, const std::vector<const KeyIndex*>& part_indexes,
                                             size_t size) {
  if (!parts_on_both_are_key_tests(shape) || part_indexes.size() != shape.both_keys.size()) return std::nullopt;
  PartKeyTests out;
  for (size_t i = 0; i < part_indexes.size(); ++i) {
    // A missing index, or one whose record count differs from `size`, makes the whole set
    // unusable, since ordinals must line up with the walk.
    if (!part_indexes[i] || part_indexes[i]->size() != size) return std::nullopt;
    Part part;
    part.index = part_indexes[i];
    part.equal = shape.both_keys[i]->equal;
    part.negations = shape.both_keys[i]->negations;
    out.parts_.push_back(std::move(part));
  }
  return out;
}

void PartKeyTests::expand(uint32_t ordinal, const LiteralTruth& truth, std::vector<Conjunct>& out) {
  for (Part& part : parts_) {
    const KeyOutcome outcome = KeyIndex::outcome(part.index->key_of(ordinal), part.value);
    // Kept by outcome (holds, fails, null), so each part builds at most three conjuncts however
    // many records it meets.
    std::optional<Conjunct>& made = part.made[static_cast<size_t>(outcome)];
    if (!made) made = key_test_conjunct(key_test_expansion(outcome, part.equal, part.negations), truth);
    out.push_back(*made);
  }
}

}  // namespace mq
