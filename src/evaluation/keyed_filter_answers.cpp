// A grouping whose own filter holds the key test, its answer kept by what
// it follows: values whose keys recur cost a look-up each, not the groups
// their keys' records fall in.
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/bound_evaluator.h"
#include "evaluation/nesting_guard.h"
#include "support/json_write.h"

namespace mq::bound_walk {
namespace {

// How many keys met again with other values around are tried before the
// answers found again judge the keeping.
constexpr size_t kMissesTried = 32;

}  // namespace

std::optional<DecisionKey> BoundEvaluator::keyed_filter_answer_of(const expr::GroupBy& g, const KeyedShape& shape,
                                                                  const KeyIndex& index, const KeyValue& found) {
  const std::optional<GroupFoldPlan>& folds = plan_.group_folds(g);
  if (!folds) return std::nullopt;
  DecisionKey out;
  // The value's key, as the decision and the walk meet it: null, a key of
  // some record, or none's.
  out.number(DecisionKey::Tag::Key, found.null ? KeyIndex::kNull : found.key);
  if (!shape.outer.empty()) {
    // Expanded as each record's filter expands them: one level deeper.
    NestingGuard guard;
    if (!guard) return std::nullopt;
    env_.emplace_back(g.variable, index.record(0), reader_);
    for (const Expression* part : shape.outer) add_conjunct(out, conjunct(*part));
    env_.pop_back();
  }
  for (const Expression* operand : folds->bound_operands) {
    const std::optional<json::Value> v = bound_value(*operand);
    if (!v) return std::nullopt;
    out.value(*v);
  }
  return out;
}

BoundEvaluator::Grouped BoundEvaluator::group_by_keyed_parts(const expr::GroupBy& g,
                                                             const EvaluationPlan::GroupingChoice& choice,
                                                             const Source& source, GroupingKept& entry) {
  // A part on both sides reads each record against the names around: the
  // answer follows more than the key.
  if (!choice.keyed || !choice.keyed->both.empty()) return keyed_parts_decided(g, choice, source, entry);
  const KeyedShape& shape = *choice.keyed;
  auto same_names = [&](const KeyedFilterAnswers& kept) {
    if (kept.names.size() != env_.size()) return false;
    for (size_t i = 0; i < env_.size(); ++i) {
      const std::string_view name = env_[i].name();
      const std::string_view view = kept.views[i];
      if (!(name.data() == view.data() && name.size() == view.size()) && kept.names[i] != name) return false;
    }
    return true;
  };
  KeyedFilterAnswers& kept = entry.filter_answers;
  // Reached under other names, the same texts may mean other values.
  if (!kept.index || !same_names(kept)) {
    kept.answers.clear();
    kept.seen.clear();
    kept.names.clear();
    kept.views.clear();
    for (const Binding& b : env_) {
      kept.names.emplace_back(b.name());
      kept.views.push_back(b.name());
    }
    kept.index = &plan_.key_index(shape.collection, shape.key.inner_key);
  }
  const KeyIndex& index = *kept.index;
  if (index.size() == 0) return keyed_parts_decided(g, choice, source, entry);
  // The values around differing each time their keys recur (a member each
  // holds its own in the condition, say), keeping costs and saves nothing.
  if (kept.missed >= kMissesTried && 4 * kept.found < kept.missed) return keyed_parts_decided(g, choice, source, entry);
  const Binding& b = env_[shape.key.value.binding];
  const json::Value value = shape.key.value.member ? b.member(*shape.key.value.member) : b.item();
  uint64_t compared = 0;
  const KeyValue found = index.find(value, compared);
  if (EvaluationWork* work = EvaluationWork::tallied()) {
    ++work->looked_up;
    work->compared += compared;
  }
  kept.seen.resize(index.distinct() + 2, 0);
  const size_t slot = found.null ? 0 : found.key >= KeyValue::kNoKey ? 1 : size_t{found.key} + 2;
  uint8_t& seen = kept.seen[slot];
  if (!seen) {
    seen = 1;
    return keyed_parts_decided(g, choice, source, entry);
  }
  std::optional<DecisionKey> answer_of = keyed_filter_answer_of(g, shape, index, found);
  if (!answer_of) return keyed_parts_decided(g, choice, source, entry);
  if (auto known = kept.answers.find(answer_of->bytes()); known != kept.answers.end()) {
    ++kept.found;
    return known->second;
  }
  // An answer kept for this key before: the values around it differ.
  if (seen == 2) ++kept.missed;
  Grouped answer = keyed_parts_decided(g, choice, source, entry);
  // Deciding may have reached this grouping again under other names. An
  // error is not kept: it ends the evaluation, and nesting too deep is met
  // where the grouping is reached, not by what it reads.
  if (answer && same_names(kept) && slot < kept.seen.size()) {
    kept.seen[slot] = 2;
    kept.answers.emplace(answer_of->bytes(), answer);
  }
  return answer;
}

}  // namespace mq::bound_walk
