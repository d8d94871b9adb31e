// What one decision of keyed records (keyed_deciding.h) keeps of the
// records whose condition expands to the literal true: the records
// themselves in walk order, or the parts they make (a class's, a group's,
// a tier's), as aggregations read them.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/keyed_deciding.h"

namespace mq {

void KeyedRecords::Deciding::keep_records(std::vector<RecordRef>& kept, const Decided* failed) {
  // Only the key's records when only where the test holds is a record
  // kept; else every record is looked at. Past the first record whose
  // condition fails to expand none is kept.
  const uint32_t limit = failed ? failed->first : static_cast<uint32_t>(r.size());
  bool beyond_key = false;
  size_to(r.keeps_, 3 * (r.classes_.size() + r.groups_.size()), 0);
  auto mark = [&](const Decided& d) -> uint8_t& {
    return r.keeps_[3 * (d.whole ? r.classes_.size() + d.at : d.at) + static_cast<size_t>(d.outcome)];
  };
  for (const Decided& d : s.decided) {
    if (d.item->failed || !true_literal(*d.item)) continue;
    mark(d) = 1;
    beyond_key = beyond_key || d.outcome != KeyOutcome::Holds;
  }
  kept.clear();
  auto keep = [&](uint32_t ordinal) {
    const uint32_t c = r.class_of_[ordinal];
    const uint32_t g = r.classes_[c].group;
    const size_t outcome = static_cast<size_t>(
        r.groups_[g].null_key ? KeyOutcome::Null : KeyIndex::outcome(r.index_->key_of(ordinal), found));
    const bool by_group = s.candidates.empty() || !r.candidate_[c];
    if (r.keeps_[3 * c + outcome] || (by_group && r.keeps_[3 * (r.classes_.size() + g) + outcome]))
      kept.push_back(r.index_->record(ordinal));
  };
  uint64_t looked_at = 0;
  if (beyond_key) {
    for (uint32_t ordinal = 0; ordinal < limit; ++ordinal) keep(ordinal);
    looked_at = limit;
  } else if (keyed) {
    uint32_t i = r.key_start_[key];
    for (; i < r.key_start_[key + 1] && r.by_key_[i] < limit; ++i) keep(r.by_key_[i]);
    looked_at = i - r.key_start_[key];
  }
  EvaluationWork::walk(looked_at);
  for (const Decided& d : s.decided) mark(d) = 0;
}

void KeyedRecords::Deciding::keep_merged_parts(KeptParts& parts) {
  // A tier kept: its records the test meets its way, less the key's where
  // it fails (of sums and counts only).
  for (const Decided& d : s.decided) {
    if (!d.tier || !true_literal(*d.item)) continue;
    const Tier& tier = r.tiers_[d.at];
    KeptParts::Part part{d.at, d.outcome, tier.records.size, tier.records.first};
    part.tier = true;
    if (d.outcome == KeyOutcome::Fails && keyed) {
      if (const uint32_t share = r.tier_share_in(key, d.at); share != kNoShare)
        part.count -= r.tier_shares_[share].count;
      part.first = tier.records.first_but(key);
    }
    r.tier_merged_[d.at] = 1;
    parts.parts.push_back(part);
  }
  for (const Decided& d : s.decided)
    if (in_kept_tier(d) && !true_literal(*d.item))
      parts.parts.push_back(KeptParts::Part{d.at, d.outcome, static_cast<uint32_t>(d.count), d.first, false, true});
  for (const Decided& d : s.decided)
    if (candidate_part(d) && !true_literal(*d.item)) r.unkept_[side(d)] = 1;
  for (const Decided& d : s.decided) {
    if (!d.whole || !true_literal(*d.item)) continue;
    // Of least and greatest, a group is kept less its candidate classes,
    // each met its own way (where the test holds, the key's share of the
    // group less theirs).
    const bool less_candidates = r.unkept_[side(d)] && !parts.sums_only;
    const Group& g = r.groups_[d.at];
    const uint32_t share = keyed ? r.group_share_of_[d.at] : kNone;
    KeptParts::Part part{d.at, d.outcome, g.records.size, g.records.first, true};
    if (d.outcome == KeyOutcome::Holds) {
      part.count = r.group_shares_[share].count;
      part.first = r.group_shares_[share].first;
    } else if (d.outcome == KeyOutcome::Fails && share != kNone) {
      part.count -= r.group_shares_[share].count;
      part.first = g.records.first_but(key);
    }
    r.merged_[side(d)] = less_candidates ? 2 : 1;
    parts.parts.push_back(part);
  }
  for (const Decided& d : s.decided)
    if (candidate_part(d) && !true_literal(*d.item) && r.merged_[side(d)] == 1)
      parts.parts.push_back(KeptParts::Part{d.at, d.outcome, static_cast<uint32_t>(d.count), d.first, false, true});
  // The candidate classes each such group's part leaves out, in their
  // order in the group: one pass over the candidates.
  std::vector<std::pair<uint32_t, uint32_t>>& left_out = s.left_out;
  left_out.clear();
  for (uint32_t i = 0; i < parts.parts.size(); ++i) {
    const KeptParts::Part& part = parts.parts[i];
    const size_t at = 2 * part.at + (part.outcome == KeyOutcome::Holds ? 0 : 1);
    if (part.group && r.merged_[at] == 2) r.group_part_of_[at] = i;
  }
  for (const uint32_t c : s.candidates) {
    const uint32_t g = r.classes_[c].group;
    for (const size_t at : {2 * size_t{g}, 2 * size_t{g} + 1})
      if (r.merged_[at] == 2) left_out.emplace_back(r.group_part_of_[at], r.class_position_[c]);
  }
  std::sort(left_out.begin(), left_out.end());
  for (size_t i = 0; i < left_out.size();) {
    KeptParts::Part& part = parts.parts[left_out[i].first];
    part.excluded_begin = static_cast<uint32_t>(parts.excluded.size());
    for (const uint32_t at = left_out[i].first; i < left_out.size() && left_out[i].first == at; ++i)
      parts.excluded.push_back(r.groups_[part.at].classes[left_out[i].second]);
    part.excluded_end = static_cast<uint32_t>(parts.excluded.size());
  }
}

void KeyedRecords::Deciding::keep_parts(KeptParts& parts) {
  size_to(r.whole_holds_, r.groups_.size(), 0);
  size_to(r.unkept_, 2 * r.groups_.size(), 0);
  size_to(r.merged_, 2 * r.groups_.size(), 0);
  size_to(r.group_part_of_, 2 * r.groups_.size(), 0);
  size_to(r.tier_merged_, r.tiers_.size(), 0);
  bool any_whole_holds = false;
  parts.value = found;
  parts.parts.clear();
  parts.excluded.clear();
  // A group kept whole where the key test meets its records one way, its
  // candidate classes' records met that way kept too: one part, the
  // group's (where the test holds, the key's share of it). Of a sum, the
  // candidate classes' records left unkept are taken out instead.
  if (parts.by_group) keep_merged_parts(parts);
  for (const Decided& d : s.decided) {
    if (!true_literal(*d.item) || d.tier || in_kept_tier(d)) continue;
    if (d.whole && r.merged_[side(d)]) continue;
    if (candidate_part(d) && r.merged_[side(d)] == 1) continue;
    if (!d.whole) {
      parts.parts.push_back(KeptParts::Part{d.at, d.outcome, static_cast<uint32_t>(d.count), d.first});
      continue;
    }
    if (d.outcome == KeyOutcome::Holds) {
      r.whole_holds_[d.at] = 1;
      any_whole_holds = true;
      continue;
    }
    for (const uint32_t c : r.groups_[d.at].classes) {
      ++visited;
      if (!s.candidates.empty() && r.candidate_[c]) continue;
      const Share part = r.rest_of(c, d.outcome, key, matched_of(c));
      if (part.count > 0) parts.parts.push_back(KeptParts::Part{c, d.outcome, part.count, part.first});
    }
  }
  // The key's shares of the groups kept whole, by class: one pass over the
  // key's classes.
  for (uint32_t i = any_whole_holds ? r.share_start_[key] : 0; any_whole_holds && i < r.share_start_[key + 1]; ++i) {
    ++visited;
    const Share& share = r.shares_[i];
    if (r.whole_holds_[r.classes_[share.at].group] && (s.candidates.empty() || !r.candidate_[share.at]))
      parts.parts.push_back(KeptParts::Part{share.at, KeyOutcome::Holds, share.count, share.first});
  }
  for (const Decided& d : s.decided) {
    const uint32_t g = group_of_part(d);
    r.whole_holds_[g] = r.unkept_[2 * g] = r.unkept_[2 * g + 1] = r.merged_[2 * g] = r.merged_[2 * g + 1] = 0;
    if (d.tier) r.tier_merged_[d.at] = 0;
  }
}

}  // namespace mq
