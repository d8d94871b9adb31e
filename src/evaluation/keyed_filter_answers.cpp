// A grouping whose own filter holds the key test, its answer kept by what
// it follows: values whose keys recur cost a look-up each, not the groups
// their keys' records fall in.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/bound_evaluator.h"
#include "evaluation/nesting_guard.h"
#include "support/json_write.h"

namespace mq::bound_walk {

std::optional<std::string> BoundEvaluator::keyed_filter_answer_of(const expr::GroupBy& g, const KeyedShape& shape) {
  // A part on both sides reads each record against the names around: the
  // answer follows more than the key.
  if (!shape.both.empty()) return std::nullopt;
  const std::optional<GroupFoldPlan>& folds = plan_.group_folds(g);
  if (!folds) return std::nullopt;
  const KeyIndex& index = plan_.key_index(shape.collection, shape.key.inner_key);
  if (index.size() == 0) return std::nullopt;
  std::string out;
  // The value's key, as the decision and the walk meet it: null, a key of
  // some record, or none's.
  const Binding& b = env_[shape.key.value.binding];
  const json::Value value = shape.key.value.member ? b.member(*shape.key.value.member) : b.item();
  uint64_t compared = 0;
  const KeyValue found = index.find(value, compared);
  if (EvaluationWork* work = EvaluationWork::tallied()) {
    ++work->looked_up;
    work->compared += compared;
  }
  const uint32_t key = found.null ? KeyIndex::kNull : found.key;
  out.append(reinterpret_cast<const char*>(&key), sizeof key);
  if (!shape.outer.empty()) {
    // Expanded as each record's filter expands them: one level deeper.
    NestingGuard guard;
    if (!guard) return std::nullopt;
    env_.emplace_back(g.variable, index.record(0), reader_);
    for (const Expression* part : shape.outer) add_conjunct_text(out, conjunct(*part));
    env_.pop_back();
  }
  for (const Expression* operand : folds->bound_operands) {
    const std::optional<json::Value> v = bound_value(*operand);
    if (!v) return std::nullopt;
    out += static_cast<char>(v->kind());
    out += json::to_compact(*v);
    out += '\0';
  }
  return out;
}

BoundEvaluator::Grouped BoundEvaluator::group_by_keyed_parts(const expr::GroupBy& g,
                                                             const EvaluationPlan::GroupingChoice& choice,
                                                             const Source& source) {
  std::optional<std::string> answer_of;
  if (choice.keyed) answer_of = keyed_filter_answer_of(g, *choice.keyed);
  if (!answer_of) return keyed_parts_decided(g, choice, source);
  auto same_names = [&](const KeyedFilterAnswers& kept) {
    if (kept.names.size() != env_.size()) return false;
    for (size_t i = 0; i < env_.size(); ++i)
      if (kept.names[i] != env_[i].name()) return false;
    return true;
  };
  KeyedFilterAnswers& kept = keyed_filter_answers_[&g];
  // Reached under other names, the same texts may mean other values.
  if (!same_names(kept)) {
    kept.answers.clear();
    kept.names.clear();
    for (const Binding& b : env_) kept.names.emplace_back(b.name());
  }
  if (auto known = kept.answers.find(*answer_of); known != kept.answers.end()) return known->second;
  Grouped answer = keyed_parts_decided(g, choice, source);
  // Deciding may have reached this grouping again under other names.
  if (KeyedFilterAnswers& after = keyed_filter_answers_[&g]; same_names(after))
    after.answers.emplace(std::move(*answer_of), answer);
  return answer;
}

}  // namespace mq::bound_walk
