// The output form of a policy or metric expression: the shape in which an
// expression leaves the system as JSON, in the syntax-tree document and in
// application contracts. Made from an `Expression`, never read back.
//
// Expressions can be chains thousands of nodes deep (a long run of `or`
// terms), so the nodes live in one flat list that refers to children by
// index: copying and destroying are flat, and conversion and both writers
// walk with explicit stacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "policy/operators.h"
#include "support/json_value.h"
#include "support/json_write.h"

namespace mq {
class Expression;
}

namespace mq::ast {

struct AstWindow {
  uint64_t duration = 0;
  std::string unit;
};

struct AstExpression {
  // Position of a node in `nodes`.
  using Index = uint32_t;

  struct Literal { json::Value value; };
  struct QuantityLiteral { std::string value; std::string unit; };  // value: decimal text
  struct TimeLiteral { std::string timestamp; };
  struct IntervalLiteral { std::string start; std::string end; };
  struct Variable { std::string name; };
  struct GroupBy {
    std::string variable;
    Index collection;
    std::optional<Index> filter;
    Index key;
    Index condition;
  };
  struct Binary { BinaryOp op; Index left; Index right; };
  struct Unary { UnaryOp op; Index operand; };
  struct Cast { Index operand; std::string target_type; };
  struct Quantifier { mq::Quantifier quantifier; std::string variable; Index collection; Index condition; };
  struct MemberAccess { std::string object; std::string member; };
  struct Aggregation {
    AggregateFunction function;
    Index collection;
    std::optional<std::string> field;
    std::optional<Index> filter;
  };
  struct AggregationComprehension {
    AggregateFunction function;
    std::string variable;
    Index collection;
    std::optional<AstWindow> window;
    Index predicate;
    Index projection;
    std::optional<std::string> target_unit;
  };
  struct RoleReference { std::string role; };

  using Node = std::variant<Literal, QuantityLiteral, TimeLiteral, IntervalLiteral, Variable, GroupBy, Binary,
                            Unary, Cast, Quantifier, MemberAccess, Aggregation, AggregationComprehension,
                            RoleReference>;

  // nodes[0] is the root; every child index points into this list.
  std::vector<Node> nodes;

  const Node& root() const { return nodes.front(); }
  const Node& at(Index i) const { return nodes[i]; }

  // A new, independent copy of `e` in output form. A comprehension's window
  // is stated in seconds (5 minutes become 300 seconds) so that the output
  // names the same duration as the source; a unit that names no known span
  // of time keeps its count and unit.
  static AstExpression from_expression(const Expression& e);

  // Members inserted into a generic object (so written in key order later).
  json::Value to_json_value() const;
  // Members streamed in their declared order, "type" first, at the writer's
  // current position. Writing stops, leaving the text incomplete, as soon as
  // the writer's text passes `max_bytes`.
  void write_json(json::Writer& w, size_t max_bytes = SIZE_MAX) const;
};

}  // namespace mq::ast
