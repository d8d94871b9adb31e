// One attribute of every record of a collection read as a quantity once,
// kept beside the graph, so that a test of that attribute against a
// quantity literal compares decimals instead of parsing each record's text
// on every evaluation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/records.h"
#include "support/decimal.h"

namespace mq {

struct AttributeQuantityColumn {
  // A record whose attribute is not a well-formed quantity with a unit
  // (absent, a plain number, a text that is no decimal, a unit that is no
  // text): readers take the record's own path for it, errors included.
  static constexpr uint16_t kNotHeld = 0xFFFF;

  // Per record position: its quantity's value and the index of its unit in
  // `unit_names`, or kNotHeld.
  std::vector<Decimal> values;
  std::vector<uint16_t> units;
  // Per record position: the value was a text in plain decimal form (what
  // a comprehension's fold reads; it refuses numbers and exponents).
  std::vector<uint8_t> plain;
  // Per record position: the attribute is a plain number whose decimal
  // reads (it is then not held: it has no unit).
  std::vector<uint8_t> plain_numbers;
  // Each unit met, in the order first met.
  std::vector<std::string> unit_names;

  bool held(uint32_t position) const { return position < units.size() && units[position] != kNotHeld; }
  bool held_plain(uint32_t position) const { return held(position) && plain[position]; }
};

// The column of attribute `key` over every record of `kind`, built on first use.
std::shared_ptr<const AttributeQuantityColumn> record_quantities(const RecordReader& reader, RecordKind kind,
                                                        std::string_view key);

}  // namespace mq
