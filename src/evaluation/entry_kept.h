// What the evaluator keeps for one plan entry (a node under one set of
// names) or one node's keyed records, whichever of its routes runs it: made
// by the evaluator on first use and dropped with what holds it. An entry is
// dropped when its node is chosen again under other names, so that nothing
// kept under some names answers for others.
#pragma once

namespace mq {

struct EntryKept {
  virtual ~EntryKept() = default;
};

}  // namespace mq
