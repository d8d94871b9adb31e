// The work of finding records by name (entities, roles, resources,
// patterns, an entity's bound roles), tallied only while a caller asks for
// it: a test holds it to a bound as the records grow, where a timing would
// depend on the machine and a count of slots read on the process's hash
// key. When no one asks, a count costs one relaxed read.
#pragma once

#include <cstdint>

#include "support/work_tally.h"

namespace mq {

struct NameWork : WorkTally {
  uint64_t lookups = 0;   // lookups by name, filings of a name included
  uint64_t compared = 0;  // names of records compared with the one looked for

  NameWork() : WorkTally(TallyKind::NameWork) {}

  static NameWork* tallied() {
    WorkTally* work = kept();
    return work && work->kind() == kKind ? static_cast<NameWork*>(work) : nullptr;
  }
  static void lookup() {
    if (NameWork* work = tallied()) ++work->lookups;
  }
  static void compare(uint64_t n = 1) {
    if (NameWork* work = tallied()) work->compared += n;
  }

 private:
  static constexpr uint8_t kKind = static_cast<uint8_t>(TallyKind::NameWork);
};

}  // namespace mq
