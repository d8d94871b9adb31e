// The ways one decision of keyed records (keyed_deciding.h) takes its
// records: the part keys' candidate classes by class; the value's key's
// records by group, else by class; every other group once, else in a
// compared member's order (keyed_by_order.cpp), by tier or by class. A
// value costs its key's groups, the candidates' classes and the groups,
// never every record or class.
#include <cstdint>
#include <utility>
#include <vector>

#include "evaluation/key_pairs.h"
#include "evaluation/keyed_deciding.h"
#include "evaluation/operator_truth.h"

namespace mq {

const KeyedRecords::Share* KeyedRecords::Deciding::class_share(uint32_t at) {
  if (!keyed) return nullptr;
  ++visited;
  const uint32_t share = r.share_in(key, at);
  return share == kNoShare ? nullptr : &r.shares_[share];
}

uint32_t KeyedRecords::Deciding::matched_of(uint32_t at) {
  const Share* share = class_share(at);
  return share ? share->count : 0;
}

void KeyedRecords::Deciding::find_candidates() {
  std::vector<uint32_t>& candidates = s.candidates;
  candidates.clear();
  size_to(r.candidate_key_count_, r.groups_.size(), 0);
  if (r.part_keys_.empty()) return;
  size_to(r.candidate_, r.classes_.size(), 0);
  size_to(r.candidate_count_, r.groups_.size(), 0);
  size_to(r.tier_candidate_count_, r.tiers_.size(), 0);
  for (const PartKey& part : r.part_keys_) {
    const KeyValue at = request.found.empty() ? part.index->find(request.part_values[part.part], visited)
                                              : request.found[1 + part.part];
    if (r.part_tests_) r.part_tests_->found(part.part, at);
    // Every record meets a null value alike.
    if (at.null) continue;
    r.known_[part.part] = 1;
    if (at.key >= KeyValue::kNoKey) continue;
    for (uint32_t i = part.class_start[at.key]; i < part.class_start[at.key + 1]; ++i) {
      ++visited;
      const uint32_t c = part.classes[i];
      if (!r.candidate_[c]) {
        r.candidate_[c] = 1;
        candidates.push_back(c);
      }
    }
  }
}

void KeyedRecords::Deciding::decide_candidates() {
  for (const uint32_t c : s.candidates) {
    const uint32_t at = r.classes_[c].group;
    const KeyOutcome outcome = outcome_of(r.groups_[at]);
    const Share* held = class_share(c);
    if (held) {
      r.candidate_key_count_[at] += held->count;
      s.decided.push_back(Decided{condition(at, KeyOutcome::Holds, held->first, false), held->count, held->first, c,
                                  false, KeyOutcome::Holds});
    }
    const Share part = r.rest_of(c, outcome, key, held ? held->count : 0);
    if (part.count == 0) continue;
    r.candidate_count_[at] += part.count;
    r.tier_candidate_count_[r.tier_of_class_[c]] += part.count;
    s.decided.push_back(Decided{condition(at, outcome, part.first, false), part.count, part.first, c, false, outcome});
  }
}

void KeyedRecords::Deciding::decide_key_groups() {
  // By group where no bool changes the outcome (a part key's is false on
  // all of them): a value costs its key's groups, not each class its key
  // holds.
  bool by_class = false;
  for (uint32_t gs = group_share_begin; gs < group_share_end; ++gs) {
    const Share& share = r.group_shares_[gs];
    const uint32_t at = share.at;
    const size_t count = share.count - r.candidate_key_count_[at];
    if (count == 0) continue;
    uint32_t first = share.first;
    if (r.candidate_key_count_[at] > 0) {
      // Past no more records than the candidate classes' of the key.
      uint32_t i = r.group_share_first_[gs];
      while (r.candidate_[r.class_of_[r.by_group_share_[i]]]) ++i;
      visited += i - r.group_share_first_[gs];
      first = r.by_group_share_[i];
    }
    // One record reads alike whatever bools a comparison could give others.
    if (const Conjunct* item = condition(at, KeyOutcome::Holds, first, count > 1)) {
      s.decided.push_back(Decided{item, count, first, at, true, KeyOutcome::Holds});
      continue;
    }
    r.group_share_of_[at] = kNone;
    by_class = true;
    ran.by_class = true;
  }
  if (!by_class) return;
  // The groups left: their classes' shares, each read alike.
  for (uint32_t i = r.share_start_[key]; i < r.share_start_[key + 1]; ++i) {
    ++visited;
    const Share& share = r.shares_[i];
    const uint32_t at = r.classes_[share.at].group;
    if (r.group_share_of_[at] != kNone || (!s.candidates.empty() && r.candidate_[share.at])) continue;
    s.decided.push_back(Decided{condition(at, KeyOutcome::Holds, share.first, false), share.count, share.first,
                                share.at, false, KeyOutcome::Holds});
  }
  for (uint32_t gs = group_share_begin; gs < group_share_end; ++gs) r.group_share_of_[r.group_shares_[gs].at] = gs;
}

std::pair<size_t, uint32_t> KeyedRecords::Deciding::others_of(uint32_t at, KeyOutcome outcome) {
  const Group& g = r.groups_[at];
  size_t count = g.records.size;
  uint32_t first = g.records.first;
  if (outcome == KeyOutcome::Fails && keyed) {
    if (const uint32_t share = r.group_share_of_[at]; share != kNone) count -= r.group_shares_[share].count;
    first = g.records.first_but(key);
  }
  if (!s.candidates.empty() && r.candidate_count_[at] > 0) {
    // Its first record of neither the value's key nor a candidate's
    // class: past no more records than those.
    count -= r.candidate_count_[at];
    if (count > 0) {
      size_t i = 0;
      const bool skips_key = outcome == KeyOutcome::Fails && keyed;
      while (r.candidate_[r.class_of_[g.members[i]]] || (skips_key && r.index_->key_of(g.members[i]) == key)) ++i;
      visited += i;
      first = g.members[i];
    }
  }
  return {count, first};
}

bool KeyedRecords::Deciding::tiers_asked() const {
  if (std::holds_alternative<KeepRecords>(request.asked)) return false;
  const auto* parts = std::get_if<KeepParts>(&request.asked);
  return !parts || (parts->parts.get().by_group && parts->parts.get().sums_only);
}

void KeyedRecords::Deciding::decide_by_tiers(uint32_t at, KeyOutcome outcome) {
  // Each of a tier's records but the candidates' (and the key's, where
  // the test fails) read alike.
  for (const uint32_t t : r.groups_[at].tiers) {
    ++visited;
    const Tier& tier = r.tiers_[t];
    size_t rest = tier.records.size;
    uint32_t tier_first = tier.records.first;
    const bool skips_key = outcome == KeyOutcome::Fails && keyed;
    if (skips_key) {
      if (const uint32_t share = r.tier_share_in(key, t); share != kNoShare) rest -= r.tier_shares_[share].count;
      tier_first = tier.records.first_but(key);
    }
    if (r.tier_candidate_count_[t] > 0) {
      rest -= r.tier_candidate_count_[t];
      if (rest > 0) {
        // Past no more records than the candidates' and the key's.
        size_t i = 0;
        while (r.candidate_[r.class_of_[tier.members[i]]] || (skips_key && r.index_->key_of(tier.members[i]) == key))
          ++i;
        visited += i;
        tier_first = tier.members[i];
      }
    }
    if (rest == 0) continue;
    s.decided.push_back(
        Decided{condition(at, outcome, tier_first, false), rest, tier_first, t, false, outcome, true});
  }
}

void KeyedRecords::Deciding::decide_by_classes(uint32_t at, KeyOutcome outcome) {
  for (const uint32_t c : r.groups_[at].classes) {
    ++visited;
    if (!s.candidates.empty() && r.candidate_[c]) continue;
    const Share part = r.rest_of(c, outcome, key, matched_of(c));
    if (part.count == 0) continue;
    s.decided.push_back(
        Decided{condition(at, outcome, part.first, false), part.count, part.first, c, false, outcome});
  }
}

void KeyedRecords::Deciding::decide_other_groups() {
  if (candidates_only) return;
  const bool order_asked = std::holds_alternative<OutcomeInOrder>(request.asked);
  const bool by_tiers = tiers_asked();
  for (uint32_t at = 0; at < r.groups_.size(); ++at) {
    const Group& g = r.groups_[at];
    const KeyOutcome outcome = outcome_of(g);
    const auto [count, first] = others_of(at, outcome);
    if (count == 0) continue;
    Split split;
    if (const Conjunct* item = condition(at, outcome, first, true, order_asked ? &split : nullptr)) {
      if (!split.other) {
        s.decided.push_back(Decided{item, count, first, at, true, outcome});
        continue;
      }
      if (by_order(at, outcome, count, first, *item, split)) continue;
    }
    if (by_tiers && !g.tiers.empty()) {
      decide_by_tiers(at, outcome);
      continue;
    }
    ran.by_class = true;
    decide_by_classes(at, outcome);
  }
}

KeyedRecords::Reading KeyedRecords::Deciding::note_reading() {
  // Each group's records but its candidates' decided whole, each way the
  // key test may meet them (which the value's key does not change: only
  // which records meet which way).
  bool others_unkept = true;
  for (uint32_t at = 0; others_unkept && at < r.groups_.size(); ++at) {
    ++visited;
    const Group& g = r.groups_[at];
    uint32_t first = g.records.first;
    if (!s.candidates.empty()) {
      size_t i = 0;
      while (i < g.members.size() && r.candidate_[r.class_of_[g.members[i]]]) ++i;
      visited += i;
      // A group of candidates alone tells nothing of its other values.
      if (i == g.members.size()) {
        others_unkept = false;
        break;
      }
      first = g.members[i];
    }
    for (const KeyOutcome outcome : {KeyOutcome::Holds, KeyOutcome::Fails, KeyOutcome::Null}) {
      if ((outcome == KeyOutcome::Null) != (found.null || g.null_key)) continue;
      const Conjunct* item = condition(at, outcome, first, true);
      // Neither kept (a true literal) nor an error met.
      others_unkept = item && !item->failed && item->value && !true_literal(*item);
      if (!others_unkept) break;
    }
  }
  return Reading{true, others_unkept};
}

KeyedRecords::Deciding::Folded KeyedRecords::Deciding::fold(QuantifierOutcome& out) const {
  const bool for_all = request.quantifier == Quantifier::ForAll;
  Folded folded;
  folded.acc = for_all ? TriState::True : TriState::False;
  for (const Decided& d : s.decided) {
    if (d.item->failed) {
      if (!folded.failed || d.first < folded.failed->first) folded.failed = &d;
      continue;
    }
    if (true_literal(*d.item)) out.true_literals += d.count;
    if (!d.item->value) {
      if (!folded.erred || d.first < folded.erred->first) folded.erred = &d;
      continue;
    }
    folded.acc = for_all ? kleene_and(folded.acc, *d.item->value) : kleene_or(folded.acc, *d.item->value);
  }
  return folded;
}

}  // namespace mq
