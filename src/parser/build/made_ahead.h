// Graph records made a few turns before they are added: the graph
// builder's way to have a record's slot loaded while earlier ones are
// added. Performance machinery of the builder alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "parser/parse_error.h"

namespace mq::ast {

// A graph record made before its turn, or the failure making it met (kept
// for its turn: failures still come out in the order of the turns).
template <class R>
struct Made {
  std::optional<R> record;
  std::optional<ParseError> failure;
};

// How many turns ahead records are made.
constexpr size_t kMadeAhead = 8;

// Records made a few turns before they are added, in order. Making a record
// computes its identifier; made early, the graph's slot for that identifier
// is loaded while the records before it are added, instead of being waited
// on at its own turn. Records are made in place: moving them through the
// ring would cost more than the wait it saves in a small graph.
template <class R, class Make>
class MadeAhead {
 public:
  static constexpr size_t kDistance = kMadeAhead;

  // `make(turn, made)` fills an empty `made`.
  MadeAhead(size_t count, Make make) : count_(count), make_(std::move(make)) {
    for (size_t t = 0; t < std::min(count_, kDistance); ++t) make_(t, ring_[t]);
  }

  Made<R>& at(size_t turn) { return ring_[turn % kDistance]; }

  // Done with `turn`: its slot takes the turn kDistance further on.
  void done(size_t turn) {
    Made<R>& slot = ring_[turn % kDistance];
    slot.record.reset();
    slot.failure.reset();
    if (turn + kDistance < count_) make_(turn + kDistance, slot);
  }

 private:
  size_t count_;
  Make make_;
  std::array<Made<R>, kDistance> ring_;
};

template <class R, class Make>
MadeAhead<R, Make> made_ahead(size_t count, Make make) {
  return MadeAhead<R, Make>(count, std::move(make));
}

}  // namespace mq::ast
