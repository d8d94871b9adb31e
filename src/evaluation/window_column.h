// The instant each record of a collection was stamped at, as a window
// reads it (its timestamp, else its created_at, when that is a text in
// RFC 3339 form), kept beside the graph so that a window over the
// collection parses each stamp once, not once per evaluation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "evaluation/records.h"
#include "support/time.h"

namespace mq {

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

// The column over every record of `kind`, built on first use.
std::shared_ptr<const InstantColumn> record_instants(const RecordReader& reader, RecordKind kind);

}  // namespace mq
