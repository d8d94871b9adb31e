#include "authority/trusted_facts.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "authority/trust_order.h"

namespace mq::authority {

namespace {

// Where a fact comes from, first to last: a source, or a transform fed only
// by sources; a transform fed by the context; the context itself.
enum class Origin { Source, DerivedFromContext, Context };

Origin origin(const FactEnvelope& f) {
  if (!f.from_context) return Origin::Source;
  return f.environment_derived ? Origin::DerivedFromContext : Origin::Context;
}

// The order of the facts on a path as one number: origin, then a verified
// signature, then the effective class, then how the fact came (the context,
// a supplied fact, a derived one), then when: the later of two equal
// supplied facts first, else the earlier.
uint64_t rank_of(const FactEnvelope& f, uint8_t arrival, bool later_first, uint32_t seq) {
  const auto o = static_cast<uint64_t>(origin(f));
  const uint64_t unsigned_ = f.signature_verified ? 0 : 1;
  const auto trust = static_cast<uint64_t>(trust_rank(effective_class(f)));
  const uint64_t when = later_first ? UINT32_MAX - seq : seq;
  return o << 40 | unsigned_ << 39 | trust << 36 | static_cast<uint64_t>(arrival) << 32 | when;
}

}  // namespace

TrustedFactList::TrustedFactList(std::vector<FactEnvelope> list) {
  PathIndex slots;
  slots.reserve(list.size());
  std::vector<uint32_t> slot_of;
  slot_of.reserve(list.size());
  for (const FactEnvelope& f : list)
    slot_of.push_back(slots.try_emplace(f.path, static_cast<uint32_t>(slots.size())).first->second);
  *this = TrustedFactList(std::move(list), slot_of, std::move(slots));
}

TrustedFactList::TrustedFactList(std::vector<FactEnvelope> list, const std::vector<uint32_t>& slot_of,
                                 PathIndex slots)
    : list_(std::move(list)),
      next_(list_.size(), kLast),
      next_in_class_(list_.size(), kLast),
      slots_(std::move(slots)) {
  Heads none;
  none.of_class.fill(kLast);
  heads_.assign(slots_.size(), none);
  std::vector<Heads> tails(slots_.size(), none);  // each slot's last entry so far, and of each class
  for (uint32_t i = 0; i < list_.size(); ++i) {
    Heads& head = heads_[slot_of[i]];
    Heads& tail = tails[slot_of[i]];
    const auto c = static_cast<size_t>(effective_class(list_[i]));
    (head.first == kLast ? head.first : next_[tail.first]) = i;
    tail.first = i;
    (head.of_class[c] == kLast ? head.of_class[c] : next_in_class_[tail.of_class[c]]) = i;
    tail.of_class[c] = i;
  }
}

TrustedFacts::TrustedFacts(std::vector<FactEnvelope> context_facts) {
  held_.reserve(context_facts.size());
  for (auto& f : context_facts) add(std::move(f), Arrival::Context);
}

void TrustedFacts::admit(FactEnvelope fact) { add(std::move(fact), Arrival::Supplied); }

void TrustedFacts::add_derived(FactEnvelope fact) { add(std::move(fact), Arrival::Derived); }

void TrustedFacts::add(FactEnvelope fact, Arrival arrival) {
  const auto id = static_cast<uint32_t>(held_.size());
  const bool from_source = arrival != Arrival::Context && origin(fact) == Origin::Source;
  auto [at, added] = path_ids_.try_emplace(fact.path, static_cast<uint32_t>(paths_.size()));
  const uint64_t rank = rank_of(fact, static_cast<uint8_t>(arrival), arrival == Arrival::Supplied, id);
  held_.push_back({std::move(fact), rank});
  if (added) {
    paths_.push_back({id, id, id, 1, from_source});
    place_of_.push_back(at->second);
    return;
  }
  Path& path = paths_[at->second];
  held_[path.tail].next = id;
  path.tail = id;
  ++path.count;
  bool takes_a_place = true;
  if (from_source && !path.has_source_fact) {
    path.has_source_fact = true;
    // The first fact of a source on the path takes the place of the
    // context's first entry, which leaves.
    uint32_t before = kNone;
    for (uint32_t k = path.head; k != kNone; before = k, k = held_[k].next) {
      if (origin(held_[k].fact) != Origin::Context) continue;
      (before == kNone ? path.head : held_[before].next) = held_[k].next;
      if (path.first == k) path.first = id;
      --path.count;
      takes_a_place = false;
      break;
    }
  }
  if (held_[id].rank < held_[path.first].rank) path.first = id;
  if (takes_a_place) place_of_.push_back(at->second);
}

const FactEnvelope* TrustedFacts::first(std::string_view path) const {
  auto at = path_ids_.find(path);
  return at == path_ids_.end() ? nullptr : &held_[paths_[at->second].first].fact;
}

TrustedFactList TrustedFacts::take() && {
  // Each path's facts, strongest first, one path after another.
  std::vector<uint32_t> start(paths_.size() + 1, 0);
  for (size_t p = 0; p < paths_.size(); ++p) start[p + 1] = start[p] + paths_[p].count;
  std::vector<uint32_t> ranked(start.back());
  for (size_t p = 0; p < paths_.size(); ++p) {
    uint32_t* out = ranked.data() + start[p];
    for (uint32_t k = paths_[p].head; k != kNone; k = held_[k].next) *out++ = k;
    std::sort(ranked.data() + start[p], out, [this](uint32_t a, uint32_t b) { return held_[a].rank < held_[b].rank; });
  }
  // The places in order, each taking its path's next fact.
  std::vector<FactEnvelope> list;
  list.reserve(place_of_.size());
  for (const uint32_t p : place_of_) list.push_back(std::move(held_[ranked[start[p]++]].fact));
  return TrustedFactList(std::move(list), place_of_, std::move(path_ids_));
}

}  // namespace mq::authority
