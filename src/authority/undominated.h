// Which of several tied policies no other is more specific than. A
// policy's score on a profile dimension counts its `applies_to` keys that
// are the dimension or lie under it ("resource.type" under "resource"), and
// on "condition" its `when` entries too; X dominates Y when X scores at
// least Y's on every dimension and more on one.
//
// Scores are kept as the dimensions they hold (nonzero) with their counts,
// found by walking each key through a trie of the dimension names
// (dimension_names.h), so building them costs the keys' bytes, not policies
// times dimensions. A score is dominated only by one of a larger sum that
// counts at least its counts on its dimensions (held_score.h): scores of one
// sum, however many, are never weighed against each other. Each distinct
// score is looked for two ways at once, one comparison each by turns, and
// the first to answer decides: along the few paths of a trie of the scores
// that reach its counts (score_trie.h), and among the scores of its support
// or of a wider one holding its least held dimension (score_holders.h). So a
// score costs at most about twice the cheaper of the two: the trie where
// every score holds every dimension and they differ in counts, the lists
// where supports differ.
#pragma once

#include <string>
#include <vector>

#include "authority/types/pack.h"

namespace mq::authority {

// Beside each of `tied`, whether no other of them dominates it.
std::vector<bool> undominated(const std::vector<const AuthorityPolicy*>& tied,
                              const std::vector<std::string>& dimensions);

}  // namespace mq::authority
