// Small steps the bound walk's groupings share: a group's condition
// decided, a name around read, a key looked up and written into a key.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "evaluation/bound_evaluator.h"
#include "evaluation/decision_key.h"

namespace mq::bound_walk {

// Groups by number, each with its condition's outcome where it is not the
// literal true.
using Unsettled = std::vector<std::pair<uint32_t, PolicyExpected<bool>>>;

// Whether a group's condition expands to the literal true, its
// aggregations giving `result`.
inline PolicyExpected<bool> holds(const GroupCondition& condition, const GroupCondition::FoldResult& result) {
  auto c = condition.expand(result);
  if (!c) return unexpected(std::move(c).error());
  return *c && (*c)->is_bool() && (*c)->as_bool();
}

// What a use of a name around reads under the bindings `env`.
inline json::Value value_of(const std::vector<Binding>& env, const BoundUse& use) {
  const Binding& b = env[use.binding];
  return use.member ? b.member(*use.member) : b.item();
}

// Where `value` falls in the index, the look-up tallied.
inline KeyValue find_tallied(const KeyIndex& index, const json::Value& value) {
  uint64_t compared = 0;
  const KeyValue found = index.find(value, compared);
  if (EvaluationWork* work = EvaluationWork::tallied()) {
    ++work->looked_up;
    work->compared += compared;
  }
  return found;
}

using Tag = DecisionKey::Tag;

// Where a value falls in an index: null, a key of some record, or none's.
inline void add_key(DecisionKey& out, const KeyValue& found) {
  out.number(Tag::Key, found.null ? KeyIndex::kNull : found.key);
}

}  // namespace mq::bound_walk
