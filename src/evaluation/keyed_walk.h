// A quantifier whose condition holds a key test among other conjuncts
// (keyed_shape.h), decided for one value of the bindings around it without
// walking its records: the records are put into classes by what their
// conjuncts on the item expand to, each decided once, and each key keeps
// how many of its records each class holds and the first of them; for one
// value the key test holds on the records of its key, fails on the other
// keyed records and meets null on the rest (key_index.h). Each class
// decides its records alike where the test meets them alike, so the fold
// over the records is a fold over the classes' shares, the first error
// taken at the first record (in walk order) of a share that fails: a value
// costs its key's shares and the classes, never its key's records.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/key_index.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/quantifier_fold.h"
#include "evaluation/records.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

// What one conjunct of an item's condition expands to: its expansion
// error, or a literal, or another expression; and its outcome as the
// evaluation of the expanded condition meets it.
struct Conjunct {
  std::optional<PolicyError> failed;
  std::optional<json::Value> literal;
  PolicyExpected<TriState> value = TriState::Unknown;
};

// The outcome of a literal as the evaluation of a condition meets it.
using LiteralTruth = std::function<PolicyExpected<TriState>(const json::Value&)>;

// The records a keyed decision keeps, by part: the `count` records of
// class `at` that the key test meets as `outcome`, for the value `value`,
// the first of them (in walk order) at ordinal `first`.
struct KeptParts {
  struct Part {
    uint32_t at = 0;
    KeyOutcome outcome = KeyOutcome::Holds;
    uint32_t count = 0;
    uint32_t first = 0;
  };
  KeyValue value;
  std::vector<Part> parts;
};

class KeyedRecords {
 public:
  // The partition of records in none.
  static constexpr uint32_t kApart = UINT32_MAX;
  // What the parts on both sides expand to for one record under the
  // bindings of one value, appended in order.
  using BothParts = std::function<void(const RecordRef&, std::vector<Conjunct>&)>;

  // `conjuncts(r, out, reads)`: what each conjunct on the item expands to
  // for record r, appended to `out` in order, and the members the parts on
  // both sides read of it, written into `reads` so that records written
  // alike read alike. `index` holds the collection's records by the shape's
  // key member, and outlives these. With `partition`, records of different
  // partitions (`partition(r)`, a grouping's groups say) are never of one
  // class, so that what a decision keeps is kept apart by partition.
  static KeyedRecords build(
      const KeyIndex& index, const KeyedShape& shape,
      const std::function<void(const RecordRef&, std::vector<Conjunct>&, std::string&)>& conjuncts,
      const std::function<uint32_t(const RecordRef&)>& partition = {});

  size_t size() const { return index_->size(); }
  const RecordRef& record(size_t i) const { return index_->record(i); }
  // Whether it was built for this shape's key and conjuncts on the item.
  bool built_for(const KeyedShape& shape) const {
    return key_leaf_ == shape.key_leaf && inner_ == shape.inner && both_ == shape.both;
  }

  // The quantifier's outcome for `value` on the other side of the key
  // test, the conjuncts on the bindings around expanding to `outer`; with
  // `kept`, the records whose condition expands to the literal true, in
  // walk order (as an aggregation's filter keeps them), up to the first
  // record whose condition fails to expand.
  // With `parts`, the same as parts of classes, each record of a part
  // kept (set only when no record's condition fails to expand).
  // `both` expands the parts on both sides for a record, once per class.
  QuantifierOutcome decide(Quantifier quantifier, const KeyedShape& shape, const json::Value& value,
                           const std::vector<Conjunct>& outer, const BothParts& both, const LiteralTruth& truth,
                           std::vector<RecordRef>* kept = nullptr, KeptParts* parts = nullptr);

  // The index it reads, its classes, each record's class, whether a class
  // holds the records whose key is null, and the records of class `at`.
  const KeyIndex& index() const { return *index_; }
  size_t classes() const { return classes_.size(); }
  uint32_t class_of(size_t ordinal) const { return class_of_[ordinal]; }
  bool null_key(size_t at) const { return classes_[at].null_key; }
  // The partition of class `at`'s records (0 when built without).
  uint32_t partition(size_t at) const { return classes_[at].partition; }
  // Key number `key`'s share of each class it holds records of: the class,
  // how many, the first; [begin, end) into share().
  uint32_t shares_begin(uint32_t key) const { return share_start_[key]; }
  uint32_t shares_end(uint32_t key) const { return share_start_[key + 1]; }
  uint32_t share_class(uint32_t share) const { return shares_[share].at; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Class {
    bool null_key = false;            // the key is null or absent
    std::vector<Conjunct> conjuncts;  // on the item
    std::vector<uint32_t> records;    // in walk order
    uint32_t first_key = 0;           // the key of its first record
    uint32_t first_other = kNone;     // its first record of another key
    uint32_t partition = 0;
  };
  // A key's records of one class: how many, and the first in walk order.
  struct Share {
    uint32_t at = 0;  // the class
    uint32_t count = 0;
    uint32_t first = 0;
  };
  const KeyIndex* index_ = nullptr;
  const Expression* key_leaf_ = nullptr;
  std::vector<const Expression*> inner_;
  std::vector<const Expression*> both_;
  std::vector<uint32_t> class_of_;  // by record
  std::vector<Class> classes_;
  // The shares of key number i are shares_[share_start_[i] .. share_start_[i + 1]),
  // and its records by_key_[key_start_[i] .. key_start_[i + 1]), in walk order.
  std::vector<uint32_t> share_start_;
  std::vector<Share> shares_;
  std::vector<uint32_t> key_start_;
  std::vector<uint32_t> by_key_;
  // Kept across the values of one evaluation: what the key test expands
  // to (holds, fails, null), each class's share of the last value's key,
  // and, with no conjuncts on the bindings around, what each class's
  // condition is where the key test holds, fails and meets null.
  std::vector<Conjunct> key_conjuncts_;
  std::vector<uint32_t> share_of_;
  std::vector<std::array<std::optional<Conjunct>, 3>> fixed_;
  // A value's decision: a class's records alike where the test meets them
  // alike, `item` for `count` of them, the first at `first`.
  struct Decided {
    const Conjunct* item;
    size_t count;
    uint32_t first;
    size_t at;  // the class
    KeyOutcome outcome;
  };
  // Scratch of decide(), lent to each call.
  std::vector<Decided> decided_;
  std::vector<Conjunct> computed_;
  std::vector<const Conjunct*> operands_;
  std::vector<Conjunct> made_;
};

}  // namespace mq
