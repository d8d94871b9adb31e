// Which of several tied policies no other is more specific than. A
// policy's score on a profile dimension counts its `applies_to` keys that
// are the dimension or lie under it ("resource.type" under "resource"), and
// on "condition" its `when` entries too; X dominates Y when X scores at
// least Y's on every dimension and more on one.
//
// Scores are kept as the dimensions they hold (nonzero) with their counts,
// found by looking each key's dotted prefixes up among the dimensions, so
// building them costs the keys, not policies times dimensions. X can
// dominate Y only by holding every dimension Y holds: either exactly Y's
// (same support, then compared directly) or more of them (then X is listed
// under each of Y's dimensions among the scores of larger support, and the
// shortest such list is read). Work grows with the `applies_to` entries and
// with the pairs that could dominate, not with every pair.
#pragma once

#include <string>
#include <vector>

#include "authority/types/pack.h"

namespace mq::authority {

// Beside each of `tied`, whether no other of them dominates it.
std::vector<bool> undominated(const std::vector<const AuthorityPolicy*>& tied,
                              const std::vector<std::string>& dimensions);

}  // namespace mq::authority
