// A grouping whose filter is a tree of ANDs, ORs and NOTs over key tests
// (`item.m = value`, `!=`, under NOTs) against the names bound around,
// comparisons of a member of the item with something reading no item,
// parts on the item alone and parts on those names alone, and whose
// condition reads only how many records each group keeps. Its records are
// grouped once. A record that holds no value's key meets every key test
// as fails (or null, by which side is null), so what the filter makes of
// it is fixed by what the parts on the item give it, what the parts on
// the names give the value, and how a comparison meets its member (null,
// a number or else): for each such outcome of the names every group's kept
// records, first kept record and condition are found once. A record whose
// fate turns on a comparison's bool is read under each value.
// A value then reads only the records holding its keys (each test's
// candidates), and decides only the groups they change. Where one test's
// candidates are many, what they alone change is kept per key too, so
// that a value reads the candidates of its other tests only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/decision_key.h"
#include "evaluation/key_index.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/keyed_walk.h"
#include "policy/policy_error.h"
#include "support/hash_tables.h"

namespace mq {

class FilterKeyGroups {
 public:
  // The most key tests one filter may hold (a bit each).
  static constexpr size_t kMostTests = 32;
  // The most outcomes of the parts on the names kept apart.
  static constexpr size_t kMostOutcomes = 64;

  // Whether the shape is one these decide: every part reading both sides
  // a key test or a comparison of a member of the item.
  static bool takes(const KeyedShape& shape);

  // `tests`: the shape's key test, then each part on both sides, by the
  // index of its member over the collection's records (one order of
  // records for all). `inner(ordinal, out)` appends what each part on the
  // item gives record `ordinal` and, for each part on both sides, the kind
  // of the member a comparison reads ('n' null, 'd' a number, 'x' else,
  // '-' for a key test) and its value's key (DecisionKey; records of one
  // key meet a comparison alike); `group_of` each record's group (below
  // `groups`), by ordinal.
  using Inner = std::function<void(uint32_t, std::vector<Conjunct>&, std::string&, std::vector<std::string>&)>;
  FilterKeyGroups(const KeyedShape& shape, std::vector<const KeyIndex*> tests, const Inner& inner,
                  std::vector<uint32_t> group_of, uint32_t groups);

  size_t size() const { return group_of_.size(); }
  // The key tests: the shape's, then each part on both sides that is one.
  size_t tests() const { return test_both_.size(); }
  const KeyTest& test(size_t t) const { return t == 0 ? shape_->key : *shape_->both_keys[test_both_[t]]; }

  // The condition of a group keeping `kept` records, whether the literal
  // true or what else it is.
  using Condition = std::function<PolicyExpected<bool>(size_t kept)>;
  // Whether every group the filter leaves (in order of its first kept
  // record) meets its condition, for the values `values` of the key tests
  // and `outer` of the parts on the names around; the first error of the
  // filter, in record order, before any group. None when the parts on the
  // names have met more outcomes than are kept apart. `both(ordinal, i)`
  // expands part i on both sides for record `ordinal` under this value.
  using Both = std::function<Conjunct(uint32_t, size_t)>;
  std::optional<PolicyExpected<bool>> decide(const std::vector<KeyValue>& values, const std::vector<Conjunct>& outer,
                                             const Both& both, const Condition& condition);

 private:
  // What the filter makes of one record: kept, not kept, failed, or
  // what turns on a comparison's bool (read under each value).
  enum class State : uint8_t { Dropped, Kept, Failed, Undecided };
  struct Decision {
    State state = State::Dropped;
    std::optional<PolicyError> error;
  };
  // Every record's state under one outcome of the names (and, in a layer,
  // one test's key held): each group's kept count, first kept record and
  // kept records, the records failing, and the groups whose condition is
  // not the literal true in order of their first kept record.
  struct Base {
    std::vector<uint8_t> state;
    std::vector<uint32_t> kept;
    std::vector<uint32_t> first;
    std::vector<uint32_t> kept_start;
    std::vector<uint32_t> kept_ordinals;
    std::vector<uint32_t> failed;
    std::vector<uint32_t> undecided;
    struct Unsettled {
      uint32_t first = 0;
      uint32_t group = 0;
      PolicyExpected<bool> holds = false;
    };
    std::vector<Unsettled> unsettled;
  };
  // One outcome of the names: the values' nulls, the parts' outcomes.
  struct Outcome {
    uint64_t null_values = 0;
    std::vector<Conjunct> outer;
    // By part on both sides that is a comparison, and by the kind of its
    // member ('n', 'd'): what it expands to on those records, a bool
    // standing for either; none where records of a kind may differ.
    struct Compared {
      std::optional<Conjunct> part;
      bool either_bool = false;
    };
    std::vector<std::array<Compared, 2>> compared;
    // What the filter makes of each profile with no key held.
    std::vector<Decision> plain;
    Base base;
    // By test: for each profile, whether that test alone holding leaves
    // what the filter makes of it as it is.
    std::vector<std::vector<uint8_t>> alone_alike;
    // By test and key: how many of its records values have read, and,
    // once that passes the records, the base where the key alone holds.
    struct Layer {
      size_t read = 0;
      std::optional<Base> base;
    };
    std::map<std::pair<uint32_t, uint32_t>, Layer> layers;
  };

  // One value read against an outcome of the names (filter_key_groups.cpp).
  struct Reading;
  // `exact`: the parts on both sides expanded for the record itself.
  Decision decide_record(uint32_t profile, uint64_t holds, const Outcome& outcome,
                         const std::vector<const Conjunct*>* exact = nullptr);
  void fill(Base& base, const Condition& condition) const;
  uint32_t held(uint32_t ordinal, const std::vector<KeyValue>& values) const;

  const KeyedShape* shape_;
  std::vector<const KeyIndex*> tests_;
  // Each test's records by key, by profile within a key:
  // by_key[start[k] .. start[k + 1]), its runs of one profile
  // runs[run_start[k] .. run_start[k + 1]).
  struct Run {
    uint32_t profile = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
  };
  struct ByKey {
    std::vector<uint32_t> start;
    std::vector<uint32_t> by_key;
    std::vector<uint32_t> run_start;
    std::vector<Run> runs;
  };
  std::vector<ByKey> by_key_;
  // Records alike in what the parts on the item give them and in which of
  // their keys are null share a profile.
  struct Profile {
    std::vector<Conjunct> inner;
    uint64_t null_keys = 0;
    std::string kinds;
  };
  // By part on both sides: its key test's number, or none for a comparison;
  // by key test, its part on both sides.
  std::vector<int> both_test_;
  std::vector<size_t> test_both_;
  // The most comparisons whose bools are each tried both ways.
  static constexpr size_t kMostEither = 6;
  // By part on both sides and kind ('n', 'd'): a record of that kind, or none.
  std::vector<std::array<uint32_t, 2>> kind_record_;
  // By part on both sides that is a comparison: each record's member's
  // value, numbered by its text; and, while a value is decided, what the
  // comparison gives each number met (`compared_at_` the value's mark).
  std::vector<std::vector<uint32_t>> value_of_;
  std::vector<std::vector<Conjunct>> compared_;
  std::vector<std::vector<uint32_t>> compared_at_;
  // With one comparison: what a record of each member value became under
  // this value, by its profile and the keys it holds (`decided_at_` the
  // value's mark).
  size_t comparisons_ = 0;
  size_t comparison_ = 0;
  struct Decided {
    uint32_t at = 0;
    uint32_t profile = 0;
    uint64_t holds = 0;
    State state = State::Dropped;
  };
  std::vector<Decided> decided_;
  // Scratch of decide_record(): the folded parts, and errors folding made.
  struct Folded {
    const PolicyError* failed = nullptr;
    std::optional<json::Value> literal;
  };
  std::vector<Folded> stack_;
  std::vector<std::unique_ptr<PolicyError>> owned_;
  std::vector<Profile> profiles_;
  std::vector<uint32_t> profile_of_;
  std::vector<uint32_t> group_of_;
  uint32_t groups_ = 0;
  // An outcome of the names around kept by: which values are null, what
  // each part on the names around expands to, and for each comparison on
  // a record of each kind (null, a number) none, either bool, or what it
  // expands to, or neither.
  TextMap<uint32_t> outcome_numbers_;
  std::vector<Outcome> outcomes_;
  // Scratch of decide(): each record's mark and what a value changes.
  std::vector<uint32_t> mark_;
  uint32_t epoch_ = 0;
};

}  // namespace mq
