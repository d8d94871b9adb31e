// The members that building JSON objects writes into place, tallied only
// while a caller asks for it (work_tally.h): a member inserted among sorted
// ones moves every later member, so an object built one member at a time
// from keys in descending order writes n^2/2 members, and a test holds this
// count to a bound as the keys grow. Sorting gathered members is the
// library's n log n and is not counted; placing them is.
#pragma once

#include <cstdint>

#include "support/work_tally.h"

namespace mq::json {

struct MembersMoved : WorkTally {
  uint64_t moved = 0;  // members written into an object's storage: the inserted one, each one it
                       // pushed aside, each one a gathered or merged object placed
  // and `probes`: slots or keys read by lookups in the hash tables

  MembersMoved() : WorkTally(TallyKind::MembersMoved) {}

  // `n` members written, into the tally when one of this kind is kept.
  static void add(uint64_t n) {
    WorkTally* work = kept();
    if (work && work->kind() == kKind) static_cast<MembersMoved*>(work)->moved += n;
  }

 private:
  static constexpr uint8_t kKind = static_cast<uint8_t>(TallyKind::MembersMoved);
};

}  // namespace mq::json
