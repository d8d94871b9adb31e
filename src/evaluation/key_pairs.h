// The parts on both sides of a keyed condition that are key tests of their
// own (another member of the item against a value bound around, `e.j =
// f.j` beside `e.k = f.k`), decided by where the record's member and the
// value fall in that member's index (key_index.h) rather than expanded
// record by record: the index numbers keys as equality between two
// literals compares them, so a record's key number against the value's
// gives the literal the expansion would fold to, or null. What each
// outcome expands to is made once per evaluation, as for the key test.
//
// Taken only where every part on both sides is such a test, so that no
// part is left to expand; the plan names which way the parts go.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "evaluation/key_index.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/keyed_walk.h"
#include "support/json_value.h"

namespace mq {

// Whether every part on both sides of `shape` is a key test, and there is
// one at least: the parts are then decided by their keys' numbers.
bool parts_on_both_are_key_tests(const KeyedShape& shape);

class PartKeyTests {
 public:
  // None unless every part on both sides is a key test whose index
  // (`part_indexes`, by part) holds the `size` records of the keyed
  // walk, in its order.
  static std::optional<PartKeyTests> of(const KeyedShape& shape, const std::vector<const KeyIndex*>& part_indexes,
                                        size_t size);

  // The value's place in part `part`'s index, for the value being
  // decided: set for every part before expand() is asked.
  void found(size_t part, const KeyValue& value) { parts_[part].value = value; }

  // What the parts expand to on the record at `ordinal` (walk order),
  // appended to `out` in order, as the expansion of each test would give
  // them under the value's bindings.
  void expand(uint32_t ordinal, const LiteralTruth& truth, std::vector<Conjunct>& out);

 private:
  struct Part {
    const KeyIndex* index = nullptr;
    bool equal = true;
    unsigned negations = 0;
    KeyValue value;
    // What the test expands to where it holds, fails and meets null.
    std::array<std::optional<Conjunct>, 3> made;
  };
  std::vector<Part> parts_;
};

}  // namespace mq
