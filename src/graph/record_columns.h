// Columns of other shapes kept beside the graph with the number and text
// columns: plain per-record data, built by evaluation on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/decimal.h"
#include "support/hash_tables.h"
#include "support/time.h"

namespace mq {

// One member of every record of a collection as a small number per record,
// equal numbers for equal keys.
struct KeyColumn {
  // Per record position: the number of its key, numbered from 0 in order
  // of first sight. Keys are the member's identifier where the member is
  // one, else its text; an attribute that is a number, a bool or null
  // (or absent) is keyed by the text that names it as a group key.
  std::vector<uint32_t> keys;
  uint32_t distinct = 0;
  // Whether every record's member is an identifier or a text.
  bool regular = true;
  // Whether every record's member has a key; when one has not (an
  // identifier or text member some record lacks, an attribute that is an
  // array or an object), the column is empty and a grouping reads the
  // records.
  bool grouped = true;
};

// One member of every record of a collection numbered by what it is
// written as (kind and bits, texts byte for byte, arrays and objects part
// by part; absent as null): equal numbers only for values written alike,
// so that records sharing a number expand any part reading the member
// alike.
struct ContentKeyColumn {
  std::vector<uint32_t> keys;  // per record position, numbered from 0 in order of first sight
  uint32_t distinct = 0;
};

// One attribute of every record of a collection read as a quantity.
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

// Per record position: whether the record has a readable stamp, and it.
struct InstantColumn {
  std::vector<DateTime> instants;
  std::vector<uint8_t> stamped;

  // Whether the record at `position` falls inside a window that starts at
  // `cutoff` (inside_window's answer for it).
  bool inside(uint32_t position, const DateTime& cutoff) const {
    return stamped[position] && cutoff <= instants[position];
  }
};

// The names of one entity's bound roles with A-Z turned into a-z, built
// the first time a test asks whether the entity has a role: every later
// test of it, one a record under a quantifier, reads a slot instead of
// copying and comparing each name.
struct RoleNameSet {
  TextMap<bool> lowered;
};

// That a key index over one member of a collection was built since the
// graph last changed: the next build numbers the member's contents as it
// walks (a ContentKeyColumn), which only a graph evaluated again repays.
struct KeyIndexBuilt {};

}  // namespace mq
