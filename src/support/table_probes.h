// The probes of the hash tables keyed by input, kept in the tally of the
// work a caller asks for (work_tally.h): a test holds a table's probes per
// key to a bound as the keys grow. When no one asks, a lookup pays one
// relaxed read.
#pragma once

#include <cstdint>

#include "support/work_tally.h"

namespace mq {

struct TableProbes : WorkTally {
  // Adds `n` probes to this thread's tally, when one is kept.
  static void add(uint64_t n) {
    if (WorkTally* t = kept()) t->probes += n;
  }
};

// A record compared with the key a lookup wants. A lookup's comparison
// counts itself, so a lookup that walked every record instead of its
// table's slots would count every record.
struct CandidatesCompared {
  static void add(uint64_t n) {
    if (WorkTally* t = WorkTally::kept()) t->candidates += n;
  }
};

// The equality of a node-based table's keys, counting each comparison: a
// lookup compares the keys of its chain that share its hash, so the count
// is what a flood of one hash would make quadratic.
template <class Equal>
struct CountedEqual : Equal {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    if (WorkTally* t = WorkTally::kept()) {
      ++t->probes;
      ++t->candidates;
    }
    return Equal::operator()(a, b);
  }
};

}  // namespace mq
