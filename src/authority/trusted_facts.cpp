#include "authority/trusted_facts.h"

#include <algorithm>
#include <tuple>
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

std::tuple<Origin, bool, int> strength(const FactEnvelope& f) {
  return {origin(f), !f.signature_verified, trust_rank(effective_class(f))};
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

bool TrustedFacts::before(uint32_t a, uint32_t b) const {
  const Held& x = held_[a];
  const Held& y = held_[b];
  if (strength(x.fact) != strength(y.fact)) return strength(x.fact) < strength(y.fact);
  if (x.arrival != y.arrival) return x.arrival < y.arrival;
  return x.arrival == Arrival::Supplied ? a > b : a < b;
}

void TrustedFacts::add(FactEnvelope fact, Arrival arrival) {
  const auto id = static_cast<uint32_t>(held_.size());
  const bool from_source = arrival != Arrival::Context && origin(fact) == Origin::Source;
  auto [at, added] = path_ids_.try_emplace(fact.path, static_cast<uint32_t>(paths_.size()));
  held_.push_back({std::move(fact), arrival});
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
