// First sets and choice tables for the run that records no failures.
//
// There a rule that cannot start leaves no trace, so the first set of a
// call may be the called rule's own (where calling it could change nothing
// but the outcome) instead of every byte, and a choice can go straight to
// the alternatives that may start at the next byte.
#pragma once

#include "parser/peg/runtime.h"

namespace mq::parser::peg {

// Fills `quick_code`, `choice_masks`, `quick_assumed` and each rule's
// `quick_first` from `code`, `firsts` and the rules' own `first`, which
// must be ready.
void prepare_quick(Grammar& grammar);

// False when some rule the quick tables took to have no nesting slot has
// one now (given after `prepare`): the tables would then skip calls that
// count, so the parse runs on the general tables alone.
bool quick_tables_hold(const Grammar& grammar);

}  // namespace mq::parser::peg
