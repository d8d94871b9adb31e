// A quantifier's condition compiled once into a small program over the
// bound item's fields, then run for every item without building an
// expression, a substituted copy or a JSON value per operand.
//
// Only conditions whose meaning the program reproduces exactly are compiled:
// literals, members of the quantifier's own variable, uses of enclosing
// quantifiers' variables (constant for the walk), the folding operators over
// those, And, Or and Not. For each item the program gives what
// expanding the condition with the item bound and evaluating the expansion
// gives: the same folded values, the same expansion and evaluation errors,
// and the same outcome in either logic. Anything else is left to the
// item-by-item expansion.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/reference/evaluate.h"
#include "evaluation/quantifier_fold.h"
#include "policy/expression.h"
#include "policy/policy.h"
#include "policy/policy_error.h"
#include "evaluation/records.h"
#include "support/json_value.h"

namespace mq {

class ColumnFilter;
class Graph;

namespace compiled {
struct Program;
struct WalkState;
}

class CompiledCondition {
 public:
  // The quantifier's condition as a program, or none when it uses anything
  // else. `outer_names` are the variables bound around the quantifier: a
  // use that one of them would capture first is not compiled.
  static std::optional<CompiledCondition> compile(const expr::Quantifier& q,
                                                  const std::vector<std::string_view>& outer_names);
  // Any expression with `variable` bound to each item: a filter, a group
  // key, a projection.
  static std::optional<CompiledCondition> compile(std::string_view variable, const Expression& expression,
                                                  const std::vector<std::string_view>& outer_names);

  // A use of an enclosing quantifier's variable: which binding (outermost
  // first) and which member, none for the item itself. Its value stays the
  // same for the whole walk over the items.
  struct OuterUse {
    size_t binding = 0;
    std::optional<std::string> key;
  };
  const std::vector<OuterUse>& outer_uses() const;
  // Whether the program reads flows only through the graph's quantity
  // column, never the flow records themselves.
  bool reads_only_quantities() const;

  // The quantifier over its items. `outer_values` holds the value of each
  // of outer_uses(), in order.
  QuantifierOutcome fold_items(const Policy& policy, const Graph& graph, Quantifier quantifier,
                               const std::vector<json::Value>& items,
                               const std::vector<json::Value>& outer_values) const;
  // Over a graph collection's records, read in place.
  QuantifierOutcome fold_records(const Policy& policy, const Graph& graph, Quantifier quantifier,
                                 const RecordCollection& collection,
                                 const std::vector<json::Value>& outer_values) const;

  // The program bound to the enclosing variables' values, run on one item
  // at a time: what the expression expands to with the item bound.
  class Walker {
   public:
    // `kind`: the records walked; none for a walk over values, which reads
    // no column of the graph.
    Walker(const CompiledCondition& condition, const Policy& policy, const Graph& graph,
           const std::vector<json::Value>& outer_values, std::optional<RecordKind> kind);
    ~Walker();
    // The same walker for new values of the enclosing variables, as
    // constructing one for them gives: false (the walker unchanged) where
    // the graph's columns changed since, so that a new one must be made.
    bool rebind(const CompiledCondition& condition, const std::vector<json::Value>& outer_values);
    // Whether the expansion is exactly the literal true, or its error.
    PolicyExpected<bool> holds(const ItemRef& item);
    // The expansion's value when it is a literal (none when it is not), or
    // its error.
    PolicyExpected<std::optional<json::Value>> value(const ItemRef& item);
    // The expansion's text without building it, when the expression is a
    // member of the item and that member is a text; `buffer` (36 bytes)
    // may hold it.
    bool text(const ItemRef& item, char* buffer, std::string_view& out);
    // The identifier the expansion spells, when the expression is a member
    // of a record that is an identifier (none for a JSON value's member).
    const Uuid* identifier(const ItemRef& item);
    // The expression as a test the graph's columns decide for the walk's
    // records (undecided ones go to holds()), or null when it reads
    // something no column holds.
    ColumnFilter* column_filter();
    // Whether the expansion is a literal: an unfolded one (under Not) never
    // holds, whatever the column filter answers.
    bool literal() const;

   private:
    std::unique_ptr<compiled::WalkState> state_;
  };

  CompiledCondition(CompiledCondition&&) noexcept;
  CompiledCondition& operator=(CompiledCondition&&) noexcept;
  ~CompiledCondition();

 private:
  explicit CompiledCondition(std::unique_ptr<compiled::Program> program);
  // The program bound to these values for a walk over `kind` records,
  // kept from one walk to the next: an inner quantifier walks once per
  // item of the outer one.
  compiled::WalkState& walk_state(const Policy& policy, const Graph& graph, RecordKind kind,
                                  const std::vector<json::Value>& outer_values) const;
  std::unique_ptr<compiled::Program> program_;
  mutable std::unique_ptr<compiled::WalkState> state_;
};

}  // namespace mq
