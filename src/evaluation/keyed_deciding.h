// One decision of keyed records (keyed_walk.h) while it runs: what it was
// asked, where the value falls in the index, the room it works in, and
// its steps. decide() runs them in order: the candidate classes of the
// part keys, by class; the value's key's records, by group, else by
// class; every other group's records, once a group, else in a compared
// member's order, by tier or by class; the fold of what was decided; and
// what is kept, records or parts. Each step adds the parts of records it
// decides to `decided`, under the condition they meet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "evaluation/keyed_walk.h"

namespace mq {

// Sized to `n`, new places `fill`: a vector found sized costs no call.
template <class Vector, class T>
void size_to(Vector& v, size_t n, const T& fill) {
  if (v.size() != n) v.resize(n, fill);
}

struct KeyedRecords::Deciding {
  // Finds the value's key and marks its share of each group.
  Deciding(KeyedRecords& records, const Request& request, Scratch& scratch);

  // The classes holding a part key's candidates for this value: decided
  // by class, the rest of their groups knowing that part's bool.
  void find_candidates();
  void decide_candidates();
  // The value's key's other records, by group where their comparisons'
  // bools change nothing, else by class.
  void decide_key_groups();
  // The others, by group where their comparisons' bools change nothing,
  // else in a compared member's order, by tier or by class.
  void decide_other_groups();
  // The reading's first value: whether no record but a candidate's is
  // kept or meets an error, whatever the value's keys.
  Reading note_reading();
  // The fold over the parts decided: the first expansion error (in walk
  // order) ends the walk, else the first evaluation error ends the fold.
  struct Folded {
    const Decided* failed = nullptr;
    const Decided* erred = nullptr;
    TriState acc = TriState::Unknown;
  };
  Folded fold(QuantifierOutcome& out) const;
  // What is kept of the records the parts decided true: the records in
  // walk order, before `failed`'s first; or the parts themselves.
  void keep_records(std::vector<RecordRef>& kept, const Decided* failed);
  void keep_parts(KeptParts& parts);
  // Clears the marks the steps left on the records' room.
  void release();
  // Whether a condition keeps its records: the literal true.
  static bool true_literal(const Conjunct& c) { return c.literal && c.literal->is_bool() && c.literal->as_bool(); }

  // The condition of group `at`'s records that the test meets as
  // `outcome`, decided on its record `first`. For a whole group whose
  // records may read the parts on both sides otherwise: null unless every
  // bool its comparisons could give instead leaves the condition as it is
  // (its records then differ from `first` in those bools alone).
  // Where one comparison's bool alone changes a whole group's condition,
  // and `split` is asked: that part, its bool on `first`, and the
  // condition of the records giving the other bool.
  struct Split {
    size_t part = 0;
    bool first_bool = false;
    const Conjunct* other = nullptr;
  };
  const Conjunct* condition(uint32_t at, KeyOutcome outcome, uint32_t first, bool whole, Split* split = nullptr);

  KeyedRecords& r;
  const Request& request;
  const KeyedShape& shape;
  Scratch& s;
  KeyValue found;
  bool keyed = false;
  uint32_t key = kNone;
  // Only the candidates' classes read where the reading's other records
  // were found kept by none (exactly-one counts only the kept).
  bool candidates_only = false;
  // The value's key's shares of the groups, marked in group_share_of_.
  uint32_t group_share_begin = 0;
  uint32_t group_share_end = 0;
  uint64_t visited = 0;
  // With parts on the bindings around: one condition per part decided.
  bool per_value = false;
  // How the evaluation meets a literal true, false and null (none where
  // a bool errs: no fold runs light).
  const std::array<uint8_t, 3>* truths = nullptr;
  size_t computed_used = 0;
  bool candidates_grouped = false;
  std::vector<Conjunct> no_parts;
  Ran ran;

 private:
  // The value's key's share of class `at` (none unkeyed), and its count.
  const Share* class_share(uint32_t at);
  uint32_t matched_of(uint32_t at);
  KeyOutcome outcome_of(const Group& g) const {
    return found.null || g.null_key ? KeyOutcome::Null : KeyOutcome::Fails;
  }
  // Whether the records' condition may be taken by tier: only the outcome
  // asked, or the sums of what is kept.
  bool tiers_asked() const;
  // A group's records the key test meets as `outcome` but the candidates'
  // (and the key's, where it fails): how many and the first.
  std::pair<size_t, uint32_t> others_of(uint32_t at, KeyOutcome outcome);
  void decide_by_tiers(uint32_t at, KeyOutcome outcome);
  void decide_by_classes(uint32_t at, KeyOutcome outcome);
  // A group whose records one ordering's bools tell apart, only the
  // outcome asked, decided in the compared member's order; false where it
  // cannot be (keyed_by_order.cpp).
  bool by_order(uint32_t at, KeyOutcome outcome, size_t count, uint32_t first, const Conjunct& first_way,
                const Split& split);
  // Of keep_parts(): the tiers and the groups kept as one part.
  void keep_merged_parts(KeptParts& parts);
  uint32_t group_of_part(const Decided& d) const {
    return d.tier ? r.tiers_[d.at].group : d.whole ? d.at : r.classes_[d.at].group;
  }
  size_t side(const Decided& d) const {
    return 2 * group_of_part(d) + (d.outcome == KeyOutcome::Holds ? 0 : 1);
  }
  bool candidate_part(const Decided& d) const {
    return !d.whole && !d.tier && !s.candidates.empty() && r.candidate_[d.at];
  }
  // A candidate class's records the test does not hold on, in a tier
  // kept as one part: kept with it, or taken out of it.
  bool in_kept_tier(const Decided& d) const {
    return candidate_part(d) && d.outcome != KeyOutcome::Holds && r.tier_merged_[r.tier_of_class_[d.at]];
  }

  // The conditions (keyed_conditions.cpp).
  // The parts on both sides of `first`'s class, expanded once: a group
  // tried whole and then by class, or met again where the test holds and
  // fails, reads the same.
  std::vector<Conjunct>& class_parts(uint32_t first);
  // The comparisons of a whole group whose bools are tried both ways,
  // into s.flips: false where some part's bool is not known.
  bool find_flips(const std::vector<Conjunct>& both_of);
  // The condition folded on light parts, every flip tried; `folded` false
  // where a part is not light.
  const Conjunct* light_condition(const Group& g, const Conjunct& key_part, const std::vector<Conjunct>& both_of,
                                  bool tried, Split* split, bool& folded);
  // The condition folded on the parts themselves, every flip tried.
  const Conjunct* full_condition(const Group& g, const Conjunct& key_part, std::vector<Conjunct>& both_of,
                                 bool tried, Split* split);
  const Conjunct* keep_computed(Conjunct c);
  Conjunct fold_steps(const Group& g, const Conjunct& key_part, const std::vector<Conjunct>& both_parts);
  bool light_of(const Conjunct& c, Light& out) const;
  template <class Parts>
  bool fold_light(const Group& g, const Conjunct& key_part, const Parts& both_parts, const int8_t* flip_at,
                  uint32_t mask, Light& out);
  const Conjunct* light_conjunct(const Light& l);
  const Conjunct* off_reads(uint32_t at, KeyOutcome outcome, const Conjunct& key_part);
  const Conjunct* off_reads_once(const Group& g, const Conjunct& key_part);
};

}  // namespace mq
