#include "authority/trusted_facts.h"

#include <string_view>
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

// Where a fact stands among the facts on its path; the smaller comes first.
// The context's facts stand behind every other, so that adding a context
// never changes which fact a path's first reader, or a requirement met by
// a source, finds.
std::tuple<Origin, bool, int> place(const FactEnvelope& f) {
  return {origin(f), !f.signature_verified, trust_rank(effective_class(f))};
}

}  // namespace

TrustedFacts::TrustedFacts(std::vector<FactEnvelope> context_facts)
    : list_(std::move(context_facts)), next_(list_.size(), kLast) {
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

void TrustedFacts::admit(FactEnvelope fact) {
  auto [at, added] = first_.try_emplace(fact.path, list_.size());
  if (added) {
    list_.push_back(std::move(fact));
    next_.push_back(kLast);
    return;
  }
  FactEnvelope& held = list_[at->second];
  if (!(place(held) < place(fact))) held = std::move(fact);
}

void TrustedFacts::add_derived(FactEnvelope fact) {
  auto [at, added] = first_.try_emplace(fact.path, list_.size());
  if (!added) {
    // The first fact from a source on a path takes the place of the
    // context's first entry there, as a trusted supplied fact does.
    const bool replaces_context = origin(fact) == Origin::Source && origin(list_[at->second]) != Origin::Source;
    // Walk the path's entries; from the first that stands behind the new
    // fact on, each entry takes the fact carried so far and carries its own
    // to the next.
    size_t i = at->second;
    bool placed = false;
    for (;;) {
      if (placed || place(fact) < place(list_[i])) {
        if (replaces_context && origin(list_[i]) == Origin::Context) {
          list_[i] = std::move(fact);
          return;
        }
        std::swap(fact, list_[i]);
        placed = true;
      }
      if (next_[i] == kLast) break;
      i = next_[i];
    }
    next_[i] = list_.size();
  }
  list_.push_back(std::move(fact));
  next_.push_back(kLast);
}

}  // namespace mq::authority
