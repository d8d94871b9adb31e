// The trusted-fact list as an evaluation builds it: the caller's context
// entries, the trusted supplied facts, then the derived facts, kept so that
// the first facts on a path are the ones the context cannot vouch for
// itself.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "authority/types/fact.h"

namespace mq::authority {

class TrustedFacts {
 public:
  explicit TrustedFacts(std::vector<FactEnvelope> context_facts);

  // A trusted supplied fact, admitted before any derived fact. It replaces
  // the first entry on its path when that entry came from the context or is
  // not stronger (a verified signature before none, then the stronger
  // class; between equally strong facts the later one); otherwise it is
  // dropped. A path without entries gets it appended.
  void admit(FactEnvelope fact);

  // A derived fact goes behind the facts on its path that come before it or
  // rank with it, and ahead of the rest, which each move to the path's next
  // entry, the last to a new entry at the end of the list. Facts from
  // sources and from transforms fed only by sources come first, then facts
  // derived from the context, then the context's own entries; within each,
  // a verified signature first, then the stronger effective class (a derived
  // fact's is its weakest input's). The first fact from a source on a path
  // takes the place of the context's first entry there, as admit() does;
  // nothing else is dropped.
  void add_derived(FactEnvelope fact);

  const std::vector<FactEnvelope>& list() const { return list_; }
  std::vector<FactEnvelope> take() && { return std::move(list_); }

 private:
  std::vector<FactEnvelope> list_;
  // Beside each entry, the next entry on the same path (kLast for none):
  // the entries of one path are walked without walking the list.
  static constexpr size_t kLast = static_cast<size_t>(-1);
  std::vector<size_t> next_;
  std::unordered_map<std::string, size_t> first_;  // path -> first entry; looked up, never walked
};

}  // namespace mq::authority
