// The trusted-fact list of an evaluation, and the one rule by which every
// reader takes a fact from it.
//
// On each path the facts stand strongest first:
//   1. facts of sources, and of transforms fed only by sources;
//   2. facts derived from the request's context;
//   3. the context's own entries, in the context's order.
// Within 1 and 2 a verified signature comes first, then the stronger
// effective class (a derived fact's is its weakest input's); between equals
// a supplied fact comes before a derived one, a later supplied fact before an
// earlier one (the newer report), and derived facts keep transform order.
// No fact of 1 or 2 ever leaves its path; the first fact of 1 on a path
// takes the place of the context's first entry there, which is dropped.
//
// Every reader of a path takes the first fact on it that the reader
// accepts: a requirement, one that meets it; a policy's `when` entry, one
// that meets any of that policy's requirements on the path (any fact when
// none names the path); a transform's input, any fact. So a context entry
// is read only where no fact of a source is accepted, and what a `when`
// entry reads does not depend on the order the requirements are listed in.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "authority/enums.h"
#include "authority/types/fact.h"
#include "support/hash_tables.h"
#include "support/search_work.h"

namespace mq::authority {

// A finished list, walked path by path, or path and class by path and
// class: a reader that takes only some classes never reads the others.
class TrustedFactList {
 public:
  TrustedFactList() = default;
  // Indexes `list` as it stands: its order is its facts' order on each path.
  explicit TrustedFactList(std::vector<FactEnvelope> list);

  const std::vector<FactEnvelope>& list() const { return list_; }

  // The first fact on `path` that `accepts`, or null.
  template <class Accepts>
  const FactEnvelope* first(std::string_view path, const Accepts& accepts) const {
    auto at = slots_.find(path);
    if (at == slots_.end()) return nullptr;
    for (uint32_t i = heads_[at->second].first; i != kLast; i = next_[i]) {
      SearchWork::visit();
      if (accepts(list_[i])) return &list_[i];
    }
    return nullptr;
  }
  const FactEnvelope* first(std::string_view path) const {
    auto at = slots_.find(path);
    return at == slots_.end() ? nullptr : &list_[heads_[at->second].first];
  }

  // The first fact on `path` whose effective class is one of `classes` and
  // that `accepts`, or null: the first that `accepts` of each class's own
  // facts there, whichever stands first.
  template <class Accepts>
  const FactEnvelope* first_of(std::string_view path, const std::vector<SourceClass>& classes,
                               const Accepts& accepts) const {
    auto at = slots_.find(path);
    if (at == slots_.end()) return nullptr;
    const Heads& heads = heads_[at->second];
    uint32_t best = kLast;
    uint32_t seen = 0;  // a class listed twice is read once
    for (SourceClass c : classes) {
      const auto k = static_cast<uint32_t>(c);
      if (seen >> k & 1) continue;
      seen |= 1u << k;
      for (uint32_t i = heads.of_class[k]; i < best; i = next_in_class_[i]) {
        SearchWork::visit();
        if (accepts(list_[i])) best = i;
      }
    }
    return best == kLast ? nullptr : &list_[best];
  }

 private:
  friend class TrustedFacts;
  using PathIndex = TextMap<uint32_t>;  // path -> its slot, a number below the count of paths
  static constexpr uint32_t kLast = UINT32_MAX;
  static constexpr size_t kClasses = std::size(kSourceClassNames);
  static_assert(kClasses <= 32);
  struct Heads {
    uint32_t first = kLast;                   // the path's first entry
    std::array<uint32_t, kClasses> of_class;  // its first entry of each effective class
  };

  // `slot_of` beside each entry of `list`: its path's slot in `slots`.
  TrustedFactList(std::vector<FactEnvelope> list, const std::vector<uint32_t>& slot_of, PathIndex slots);

  std::vector<FactEnvelope> list_;
  std::vector<uint32_t> next_;           // beside each entry, the next one on its path
  std::vector<uint32_t> next_in_class_;  // beside each entry, the next one on its path of its class
  std::vector<Heads> heads_;             // beside each slot
  PathIndex slots_;                      // looked up, never walked
};

// The list as an evaluation builds it: the context's entries, then every
// trusted supplied fact, then the derived facts. Each fact that comes takes
// a new place at the end of the list, except the first fact of a source on a
// path that has context entries, which takes the place of the first of them;
// the facts of a path then fill that path's places in the order above. The
// places of other paths never move, and a path's first place holds its
// strongest fact.
class TrustedFacts {
 public:
  explicit TrustedFacts(std::vector<FactEnvelope> context_facts);

  // A trusted supplied fact; every one comes before any derived fact.
  void admit(FactEnvelope fact);
  void add_derived(FactEnvelope fact);

  // The first fact on `path` so far, or null: what a transform's input reads.
  const FactEnvelope* first(std::string_view path) const;

  TrustedFactList take() &&;

 private:
  enum class Arrival : uint8_t { Context, Supplied, Derived };
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Held {
    FactEnvelope fact;
    uint64_t rank;           // the order above as one number, smaller first
    uint32_t next = kNone;   // the next fact that came on the same path
  };
  struct Path {
    uint32_t head, tail;     // the facts on the path, in the order they came
    uint32_t first;          // the strongest so far
    uint32_t count = 1;
    bool has_source_fact = false;
  };

  void add(FactEnvelope fact, Arrival arrival);

  std::vector<Held> held_;          // in the order they came
  std::vector<Path> paths_;         // in the order their first facts came
  std::vector<uint32_t> place_of_;  // beside each place in the list, the path holding it
  TrustedFactList::PathIndex path_ids_;
};

}  // namespace mq::authority
