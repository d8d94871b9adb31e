// A quantifier over the records of a graph collection whose condition is a
// quantifier joining each record to another graph collection by the bare
// key test on a member (KeyedJoin): each record is decided by a lookup of
// its member in the inner collection's index, as the inner walk would
// decide it, whatever the member holds (null or absent included) and
// whatever the inner records hold.
#pragma once

#include "evaluation/keyed_shape.h"
#include "evaluation/quantifier_fold.h"
#include "evaluation/key_index.h"
#include "evaluation/records.h"
#include "policy/expression.h"

namespace mq {

// The quantifier's outcome over `records`, its items' conditions (the
// inner quantifier, `inner`, over the records `shape` tests) evaluated in
// the logic `three_valued` names.
QuantifierOutcome join_walk(Quantifier quantifier, Quantifier inner, const KeyedShape& shape,
                            const RecordCollection& records, const KeyIndex& index, const RecordReader& reader,
                            bool three_valued);

}  // namespace mq
