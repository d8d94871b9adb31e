// A quantifier over the records of a graph collection whose condition is a
// quantifier joining each record to another graph collection by equality of
// members (JoinShape): a record whose member is an identifier, a text, a
// number, a bool, an array or an object is decided by a lookup in the inner
// collection's index, as the inner walk would decide it (every inner item's
// test folds to true or false); a record whose member is null or absent is
// expanded and evaluated as usual.
#pragma once

#include <functional>

#include "evaluation/quantifier_fold.h"
#include "evaluation/record_index.h"
#include "evaluation/records.h"
#include "policy/expression.h"

namespace mq {

// The quantifier's outcome over `records`. `expand_record(record, fold)`
// folds a record the index leaves undecided; false when its expansion
// failed, which ends the walk.
QuantifierOutcome join_walk(Quantifier quantifier, const JoinShape& join, const RecordCollection& records,
                            const RecordIndex& index, const RecordReader& reader,
                            const std::function<bool(const RecordRef&, QuantifierFold&)>& expand_record);

}  // namespace mq
