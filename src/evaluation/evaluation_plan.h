// Which way the evaluator takes through each quantifier, and the compiled
// parts, join indexes and grouping plans its ways use: each decided from a
// node's shape and the names bound around it, once per evaluation for each
// set of names the node is reached under, and kept for the evaluation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluation/bindings.h"
#include "evaluation/compiled_condition.h"
#include "evaluation/group_folds.h"
#include "evaluation/record_index.h"
#include "policy/expression.h"

namespace mq {

class Graph;

enum class QuantifierWay : uint8_t {
  Compiled,    // the condition compiled once into a program run on each item
  Join,        // an inner quantifier joining the item by equality of members, decided by an index where it can be
  ItemByItem,  // each item's condition expanded and evaluated, as the expansion walks it
};

class EvaluationPlan {
 public:
  explicit EvaluationPlan(const Graph& graph) : graph_(graph) {}

  struct QuantifierChoice {
    QuantifierWay way = QuantifierWay::ItemByItem;
    const CompiledCondition* compiled = nullptr;  // Compiled
    std::optional<JoinShape> join;                // Join
  };
  // The way of `q` under the variables `env` binds (outermost first).
  const QuantifierChoice& quantifier(const expr::Quantifier& q, const std::vector<Binding>& env);
  // A filter, key, predicate or projection compiled with `variable` bound
  // to each item under `env`, or null when it cannot be.
  const CompiledCondition* part(const Expression& e, std::string_view variable, const std::vector<Binding>& env);
  // The index of a join's inner collection; null when its members are not
  // all texts.
  const RecordIndex* join_index(const JoinShape& join);
  // How a grouping's aggregations fold as it walks; none when they cannot.
  const std::optional<GroupFoldPlan>& group_folds(const expr::GroupBy& g);

 private:
  struct Compiled {
    std::vector<std::string_view> outer;  // the names bound when it was made
    std::unique_ptr<CompiledCondition> condition;
  };
  struct Quantified {
    std::vector<std::string_view> outer;
    std::unique_ptr<CompiledCondition> condition;
    QuantifierChoice choice;
  };

  const Graph& graph_;
  std::map<const expr::Quantifier*, Quantified> quantifiers_;
  std::map<std::pair<const Expression*, std::string_view>, Compiled> parts_;
  std::map<const expr::Quantifier*, std::optional<RecordIndex>> join_indexes_;
  std::map<const expr::GroupBy*, std::optional<GroupFoldPlan>> group_plans_;
};

}  // namespace mq
