// The work of one evaluation, tallied only while a caller asks for it: a
// test holds the work of a join to a bound as the graph grows, where a
// timing would depend on the machine. The counts and the hash tables'
// probes go to one tally (support/work_tally.h); when no one asks, a count
// costs one relaxed read.
#pragma once

#include <cstdint>

#include "support/work_tally.h"

namespace mq {

struct EvaluationWork : WorkTally {
  uint64_t indexed = 0;    // records filed into a join's or a keyed walk's index
  uint64_t looked_up = 0;  // values looked up in such an index
  uint64_t compared = 0;   // pairs of values compared one with the other in a lookup
  uint64_t walked = 0;     // items read where a walk reads them, whatever route walks: records and
                           // values visited, records read by position, and records decided a block
                           // at a time from the graph's columns
  uint64_t keyed = 0;      // bytes of values written into kept decisions' keys (DecisionKey::value):
                           // a key holds each distinct value it reads once, however often the
                           // decision uses it
  // and `probes`: slots or keys read by lookups in the hash tables

  EvaluationWork() : WorkTally(TallyKind::Evaluation) {}

  // The tally of this thread's evaluation, when one is kept.
  static EvaluationWork* tallied() {
    WorkTally* work = kept();
    return work && work->kind() == kKind ? static_cast<EvaluationWork*>(work) : nullptr;
  }

  // `n` items read by a walk, into the tally when one is kept.
  static void walk(uint64_t n) {
    if (EvaluationWork* work = tallied()) work->walked += n;
  }

 private:
  static constexpr uint8_t kKind = static_cast<uint8_t>(TallyKind::Evaluation);
};

}  // namespace mq
