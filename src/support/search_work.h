// The candidates a search over input compares, tallied only while a caller
// asks for it (work_tally.h): a policy text tried against an element name,
// an allowed path against a fact's path, a pair of tied policies weighed, a
// walked entry tested against a pattern, a policy tried against a request;
// and the automata a search builds to compare them.
// A test holds the count per item to a bound as the input grows; when no
// one asks, a count costs one relaxed read.
#pragma once

#include <cstdint>

#include "support/work_tally.h"

namespace mq {

struct SearchWork : WorkTally {
  uint64_t compared = 0;  // candidates compared, one each, wherever a search compares them
  uint64_t visited = 0;   // items a walk reads (entries listed, characters stepped)
  uint64_t built = 0;     // automata built: a glob loaded into a matcher, a regular expression compiled

  SearchWork() : WorkTally(TallyKind::SearchWork) {}

  static void compare(uint64_t n = 1) {
    if (SearchWork* work = tallied()) work->compared += n;
  }
  static void visit(uint64_t n = 1) {
    if (SearchWork* work = tallied()) work->visited += n;
  }
  static void build() {
    if (SearchWork* work = tallied()) ++work->built;
  }

 private:
  static constexpr uint8_t kKind = static_cast<uint8_t>(TallyKind::SearchWork);

  static SearchWork* tallied() {
    WorkTally* work = kept();
    return work && work->kind() == kKind ? static_cast<SearchWork*>(work) : nullptr;
  }
};

}  // namespace mq
