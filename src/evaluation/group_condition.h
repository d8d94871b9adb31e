// A grouping's condition whose every operand is a literal, a use of a
// variable bound around the grouping or an aggregation the walk folded for
// the group, compiled once per grouping and names bound around it: with the
// bound variables' values in place, each group's condition is then
// expanded from its folds without binding the group, walking the
// expression or building a node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "evaluation/bound_names.h"
#include "evaluation/group_folds.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

class GroupCondition {
 public:
  // How the grouping sees the condition's operands: whether a use of a
  // variable names a binding, and the index among the group's folds of an
  // aggregation over the group (none when the group does not fold it).
  struct Scope {
    std::function<bool(const Expression&)> bound;
    std::function<std::optional<size_t>(const expr::Aggregation&)> folded;
    // The index of a quantifier over the group decided apart (none, or no
    // function, when it is not): its result is the boolean literal the
    // quantifier expands to, or null for the chain of its items' tests,
    // which is no literal.
    std::function<std::optional<size_t>(const expr::Quantifier&)> quantified;
  };

  // None when some part of the condition is of another shape.
  static std::optional<GroupCondition> compile(const Expression& condition, const Scope& scope);

  // The condition with each use of a bound variable taking the value
  // `value_of` gives it; only such a condition is expanded. Each part that
  // reads no aggregation (a test of the names around alone, say) is then
  // expanded here, once, to what every group's expansion would meet
  // there: a literal, no literal, or its error.
  GroupCondition with_values(const std::function<json::Value(const Expression&)>& value_of) const;
  // The same in place.
  void take_values(const std::function<json::Value(const Expression&)>& value_of);

  // What the condition expands to for the folder's group `group`: a
  // literal's value, none when the expansion is no literal, or the
  // expansion's error.
  PolicyExpected<std::optional<json::Value>> expand(GroupFolder& folder, size_t group) const;
  // The same for a group whose aggregation k gives `result(k)`.
  using FoldResult = std::function<PolicyExpected<json::Value>(size_t fold)>;
  PolicyExpected<std::optional<json::Value>> expand(const FoldResult& result) const;
  // Whether the condition expands to the literal true for each of the
  // folder's first `groups` groups, in order: the first group for which it
  // does not, or whose expansion fails, ends the walk.
  PolicyExpected<bool> every_group(GroupFolder& folder, size_t groups) const;

 private:
  struct Node {
    // NoLiteral and Failed: a part expanded once the values were taken in,
    // to no literal or to an error.
    enum class Kind { Value, Written, Bound, Folded, Quantified, Logic, Test, Unary, NoLiteral, Failed } kind =
        Kind::Value;
    json::Value value;                            // Value
    const Expression* use = nullptr;              // Bound: the use of a bound variable, a Value once it has one
    double number = 0;                            // Value: a number's value as folding compares it
    size_t fold = 0;                              // Folded, Quantified: its index among the folds; Failed: in errors_
    const expr::Aggregation* aggregation = nullptr;  // Folded
    BinaryOp op = BinaryOp::And;                  // Logic, Test
    int left = -1, right = -1;                    // Logic, Test: both; Unary: left
  };
  // The groups whose truths one pass finds.
  static constexpr size_t kGroups = 256;
  // Per node, for each group of a pass: its value as ordering tests fold
  // it and whether it is a number, and its truth; `width` groups a pass.
  struct Columns {
    size_t width = 0;
    std::vector<double> numbers;
    std::vector<uint8_t> is_number;
    std::vector<int8_t> truths;
    bool literals = false;  // whether the literals' columns are filled
  };
  // The node each bound use compiled to: every use written alike is that
  // one node, so a value repeated in many tests is taken in and held once.
  using BoundNodes = std::map<WrittenUse, int>;
  std::optional<int> add(const Expression& e, const Scope& scope, BoundNodes& bound);
  std::optional<int> operand(const Expression& e, const Scope& scope, BoundNodes& bound);
  // For each of the folder's groups [first, first + count), count at most
  // the columns' width: 1 when the condition's expansion is the literal true, 0 when
  // it is the literal false, found without building values for the common
  // shapes (ordering tests of numbers under And and Or); -1 when expand()
  // must tell. Each node is decided for every group at once, after the
  // nodes it reads.
  const int8_t* truths(GroupFolder& folder, size_t first, size_t count, Columns& columns) const;
  // A literal's value, or none for an expansion that is no literal (and,
  // for an operand, the kept value: `out`).
  bool value_of(int node, const FoldResult& result, json::Value& out, std::optional<PolicyError>& error,
                bool& literal) const;
  // The same for an operand, read in place where the node holds its value
  // (not copied for each test that reads it), else made in `room`; null
  // where value_of() fails.
  const json::Value* operand_value(int node, const FoldResult& result, json::Value& room,
                                   std::optional<PolicyError>& error, bool& literal) const;

  // Whether node `index` reads no fold: expanded alike for every group.
  bool settled(int index) const;

  std::vector<Node> nodes_;
  std::vector<PolicyError> errors_;  // the Failed nodes'
  int root_ = -1;
};

}  // namespace mq
