// A group whose records one ordering's bools tell apart, decided for one
// value with only the outcome asked (keyed_deciding.h): its classes in
// the compared member's order give one bool up to a place and the other
// past it (the ordering's own), found by halving; its records on each
// side counted, less those met elsewhere (the value's key's where the
// test fails, the candidate classes'), none visited.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "evaluation/evaluation_work.h"
#include "evaluation/keyed_deciding.h"
#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"

namespace mq {
namespace {

// The fewest classes (or tiers) a group takes in a compared member's
// order: below, visiting each costs no more than halving (two ends and
// the tries).
constexpr size_t kLeastOrdered = 16;

}  // namespace

const KeyedRecords::Ordered& KeyedRecords::ordered(uint32_t group, size_t part, const Compared& compared) {
  // Sized once for every group and part: a decision reached again while
  // one reads an order (a part expanding a decision of these records)
  // moves none.
  if (ordered_.size() != groups_.size()) ordered_.assign(groups_.size(), {});
  if (ordered_position_.size() != both_.size()) ordered_position_.assign(both_.size(), {});
  std::vector<Ordered>& of_group = ordered_[group];
  if (of_group.size() != both_.size()) of_group.resize(both_.size());
  Ordered& o = of_group[part];
  if (o.built) return o;
  o.built = true;
  const std::vector<uint32_t>& classes = groups_[group].classes;
  std::vector<json::Value> members;
  members.reserve(classes.size());
  for (const uint32_t c : classes) members.push_back(compared(index_->record(classes_[c].records.first), part));
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += classes.size();
  for (const json::Value& m : members)
    if (!m.is_number()) return o;
  // As the comparison itself orders two numbers, so that its bools change
  // at one place of the order.
  std::vector<uint32_t> order(classes.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    auto less = fold_literal_values(BinaryOp::LessThan, members[a], members[b]);
    return less && less->is_bool() && less->as_bool();
  });
  std::vector<uint32_t>& position = ordered_position_[part];
  position.resize(classes_.size(), kNone);
  o.classes.reserve(order.size());
  o.records_before.assign(1, 0);
  for (uint32_t i = 0; i < order.size(); ++i) {
    const uint32_t c = classes[order[i]];
    position[c] = i;
    o.classes.push_back(c);
    o.records_before.push_back(o.records_before.back() + classes_[c].records.size);
  }
  o.usable = !o.classes.empty();
  return o;
}

bool KeyedRecords::Deciding::by_order(uint32_t at, KeyOutcome outcome, size_t count, uint32_t first,
                                      const Conjunct& first_way, const Split& split) {
  const auto* comparison = shape.both[split.part]->as<expr::Binary>();
  if (!comparison || operator_facts(comparison->op).family != OperatorFamily::Ordering) return false;
  // The first record of either side is not known: each side's condition
  // must hold no error.
  for (const Conjunct* c : {&first_way, split.other})
    if (c->failed || !c->value) return false;
  // A few classes, or tiers where the group has them, cost no more one by
  // one than the halving's tries.
  const Group& g = r.groups_[at];
  if ((g.tiers.empty() ? g.classes.size() : g.tiers.size()) < kLeastOrdered) return false;
  const Ordered& o = r.ordered(at, split.part, std::get<OutcomeInOrder>(request.asked).compared);
  if (!o.usable) return false;
  std::vector<Conjunct>& probe = s.probe;
  auto bool_at = [&](size_t place) -> int {
    ++visited;
    probe.clear();
    request.both(r.index_->record(r.classes_[o.classes[place]].records.first), probe);
    const Conjunct& c = probe[split.part];
    if (c.failed || !c.literal || !c.literal->is_bool()) return -1;
    return c.literal->as_bool() ? 1 : 0;
  };
  const size_t n = o.classes.size();
  const int low_bool = bool_at(0), high_bool = bool_at(n - 1);
  if (low_bool < 0 || high_bool < 0) return false;
  // The first place giving the last place's bool.
  size_t edge = 0;
  if (low_bool != high_bool) {
    size_t lo = 1, hi = n - 1;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const int b = bool_at(mid);
      if (b < 0) return false;
      if (b == high_bool) hi = mid;
      else lo = mid + 1;
    }
    edge = lo;
  }
  int64_t low = o.records_before[edge];
  int64_t high = int64_t{o.records_before[n]} - low;
  const std::vector<uint32_t>& position = r.ordered_position_[split.part];
  auto take_out = [&](uint32_t c, int64_t records) { (position[c] < edge ? low : high) -= records; };
  if (outcome == KeyOutcome::Fails && keyed) {
    if (const uint32_t gs = r.group_share_of_[at]; gs != kNone) {
      const uint32_t begin = r.group_share_first_[gs];
      for (uint32_t i = begin; i < begin + r.group_shares_[gs].count; ++i)
        take_out(r.class_of_[r.by_group_share_[i]], 1);
      visited += r.group_shares_[gs].count;
    }
  }
  if (!s.candidates.empty() && r.candidate_count_[at] > 0) {
    std::vector<std::pair<uint32_t, uint32_t>>& candidates_by_group = s.candidates_by_group;
    if (!candidates_grouped) {
      candidates_grouped = true;
      candidates_by_group.clear();
      for (const uint32_t c : s.candidates) candidates_by_group.emplace_back(r.classes_[c].group, c);
      std::sort(candidates_by_group.begin(), candidates_by_group.end());
    }
    auto it = std::lower_bound(candidates_by_group.begin(), candidates_by_group.end(), std::pair(at, uint32_t{0}));
    for (; it != candidates_by_group.end() && it->first == at; ++it) {
      ++visited;
      take_out(it->second, r.rest_of(it->second, outcome, key, matched_of(it->second)).count);
    }
  }
  if (low < 0 || high < 0 || static_cast<size_t>(low + high) != count) return false;
  for (const auto& [records, b] : {std::pair(low, low_bool), std::pair(high, high_bool)}) {
    if (records == 0) continue;
    const Conjunct* item = (b == 1) == split.first_bool ? &first_way : split.other;
    s.decided.push_back(Decided{item, static_cast<size_t>(records), first, at, true, outcome});
  }
  ran.by_order = true;
  return true;
}

}  // namespace mq
