// A quantifier whose condition holds a key test among other conjuncts
// (keyed_shape.h), decided for one value of the bindings around it without
// walking its records: the records are kept grouped by key and put into
// classes by what their conjuncts on the item expand to, each decided once;
// for one value the key test holds on the records of its key (the
// candidates), fails on the other keyed records and meets null on the
// rest. Each class decides its records alike, so the fold over the records
// is a fold over the classes, the first error taken at the first record
// (in walk order) of a class that fails.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/keyed_shape.h"
#include "evaluation/quantifier_fold.h"
#include "evaluation/records.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"
#include "support/hash_tables.h"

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

class KeyedRecords {
 public:
  // `conjuncts(r, out)`: what each conjunct on the item expands to for
  // record r, appended to `out` in order.
  static KeyedRecords build(const Graph& graph, const RecordReader& reader, const KeyedShape& shape,
                            const std::function<void(const RecordRef&, std::vector<Conjunct>&)>& conjuncts);

  size_t size() const { return records_.size(); }
  const RecordRef& record(size_t i) const { return records_[i]; }
  // Whether it was built for this shape's key and conjuncts on the item.
  bool built_for(const KeyedShape& shape) const {
    return key_leaf_ == shape.key_leaf && inner_ == shape.inner;
  }

  // The quantifier's outcome for `value` on the other side of the key
  // test, the conjuncts on the bindings around expanding to `outer`; with
  // `kept`, the records whose condition expands to the literal true, in
  // walk order (as an aggregation's filter keeps them).
  QuantifierOutcome decide(Quantifier quantifier, const KeyedShape& shape, const json::Value& value,
                           const std::vector<Conjunct>& outer, const LiteralTruth& truth,
                           std::vector<RecordRef>* kept = nullptr) const;

 private:
  struct Class {
    bool null_key = false;           // the key is null or absent
    std::vector<Conjunct> conjuncts;  // on the item
    std::vector<uint32_t> records;    // in walk order
  };
  const Expression* key_leaf_ = nullptr;
  std::vector<const Expression*> inner_;
  std::vector<RecordRef> records_;         // in walk order
  std::vector<uint32_t> class_of_;         // by record
  std::vector<Class> classes_;
  // The scalar keys as texts that equal keys share (an identifier as its
  // canonical text, which is the only text it equals), each numbered in
  // order of first sight (looked up, never walked); the records of key
  // number i are by_key_[key_start_[i] .. key_start_[i + 1]), in walk order.
  TextMap<uint32_t> key_numbers_;
  std::vector<uint32_t> key_start_;
  std::vector<uint32_t> by_key_;
  std::vector<std::pair<json::Value, uint32_t>> containers_;  // arrays and objects, in walk order
  // Each content's places in containers_, in walk order, by its hash.
  HashedMap<std::vector<uint32_t>> container_slots_;
  // Kept across the values of one evaluation: what the key test expands
  // to (holds, fails, null), each class's candidates of the last value,
  // and, with no conjuncts on the bindings around, what each class's
  // condition is where the key test holds, fails and meets null.
  mutable std::vector<Conjunct> key_conjuncts_;
  mutable std::vector<std::vector<uint32_t>> candidates_of_;
  mutable std::vector<uint32_t> touched_;
  mutable std::vector<std::array<std::optional<Conjunct>, 3>> fixed_;
};

}  // namespace mq
