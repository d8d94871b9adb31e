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

TrustedFactList::TrustedFactList(std::vector<FactEnvelope> list)
    : list_(std::move(list)), next_(list_.size(), kLast) {
  first_.reserve(list_.size());
  std::unordered_map<std::string_view, size_t> last;  // views the paths in list_, which stays put here
  for (size_t i = 0; i < list_.size(); ++i) {
    auto [at, added] = last.try_emplace(list_[i].path, i);
    if (added) {
      first_.emplace(list_[i].path, i);
    } else {
      next_[at->second] = i;
      at->second = i;
    }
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
    paths_.push_back({{id}, id, from_source});
    place_of_.push_back(at->second);
    return;
  }
  Path& path = paths_[at->second];
  bool takes_a_place = true;
  if (from_source && !path.has_source_fact) {
    path.has_source_fact = true;
    // The first fact of a source on the path takes the place of the
    // context's first entry, which leaves.
    auto entry = std::find_if(path.facts.begin(), path.facts.end(),
                              [&](uint32_t k) { return origin(held_[k].fact) == Origin::Context; });
    if (entry != path.facts.end()) {
      if (path.first == *entry) path.first = id;
      path.facts.erase(entry);
      takes_a_place = false;
    }
  }
  path.facts.push_back(id);
  if (before(id, path.first)) path.first = id;
  if (takes_a_place) place_of_.push_back(at->second);
}

const FactEnvelope* TrustedFacts::first(std::string_view path) const {
  auto at = path_ids_.find(path);
  return at == path_ids_.end() ? nullptr : &held_[paths_[at->second].first].fact;
}

TrustedFactList TrustedFacts::take() && {
  for (auto& path : paths_)
    std::sort(path.facts.begin(), path.facts.end(), [this](uint32_t a, uint32_t b) { return before(a, b); });
  std::vector<size_t> filled(paths_.size(), 0);
  std::vector<FactEnvelope> list;
  list.reserve(place_of_.size());
  for (uint32_t p : place_of_) list.push_back(std::move(held_[paths_[p].facts[filled[p]++]].fact));
  return TrustedFactList(std::move(list));
}

}  // namespace mq::authority
