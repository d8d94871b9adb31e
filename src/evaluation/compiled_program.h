// The program a compiled condition runs: its nodes, in the order the
// compiler made them (operands before the node over them), and the uses of
// enclosing variables whose values a walk binds in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/compiled_condition.h"
#include "policy/expression.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {
namespace compiled {

enum class Kind : uint8_t {
  Const,    // a literal
  Member,   // a member of the bound item
  Whole,    // the bound item itself
  Outer,    // a use of an enclosing quantifier's variable: a literal for the whole walk
  Fold,     // a folding operator over two literal-shaped operands
  Compare,  // an ordering or equality test of a member against a number literal
  Logic,    // And/Or with an operand that stays unfolded
  Not,      // Not, never folded by expansion
  Leaf,     // a test of a literal-shaped operand against a quantity, time or interval literal: a leaf of
            // the evaluators, since expansion never folds it
};

struct Node {
  Kind kind = Kind::Const;
  BinaryOp op = BinaryOp::And;
  int left = -1, right = -1;       // Fold, Compare, Logic (operands in order); Not: left
  json::Value value;               // Const; Compare: the literal operand (once bound)
  size_t use = 0;                  // Outer: its index in outer_uses
  std::string key;                 // Member, Compare: the member's key (record_field: where a record keeps it)
  double number = 0;               // Compare: the literal as folding reads it
  bool member_left = true;         // Compare: the member is the left operand
  bool literal = true;             // its expansion is a literal
  int slot = -1;                   // a literal operand of Logic/Not: where its value is kept
  int self = -1;                   // its index in the program
  std::optional<Uuid> uuid;        // Const: the identifier whose text the value is
  std::shared_ptr<const Expression> fixed;  // Leaf: the literal operand, as written
  bool fixed_left = false;                  // Leaf: it is the left operand
};

// The identifier a text constant spells exactly, so that tests of an
// identifier member against it compare identifiers instead of texts.
inline void read_identifier(Node& n) {
  n.uuid.reset();
  if (n.kind != Kind::Const || !n.value.is_string()) return;
  n.uuid = parse_canonical_uuid(n.value.as_string());
}

struct Program {
  std::vector<Node> nodes;
  int root = -1;
  size_t slots = 0;
  std::vector<CompiledCondition::OuterUse> outer_uses;

  // The program with the enclosing variables' values in place of their
  // uses: a test of a member against one is a Compare when the value is a
  // number, else a plain Fold.
  Program bound(const std::vector<json::Value>& outer_values) const {
    Program p = *this;
    p.bind(*this, outer_values, p.outer_dependent());
    return p;
  }

  // The nodes whose meaning depends on the enclosing variables' values.
  std::vector<size_t> outer_dependent() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      bool depends = n.kind == Kind::Outer;
      if (n.kind == Kind::Compare)
        depends = nodes[static_cast<size_t>(n.member_left ? n.right : n.left)].kind == Kind::Outer;
      if (depends) out.push_back(i);
    }
    return out;
  }

  // Those nodes of `unbound` (of which this is a copy) with the values in
  // place: a test of a member against a value is a Compare when the value
  // is a number, else a plain Fold.
  void bind(const Program& unbound, const std::vector<json::Value>& outer_values, const std::vector<size_t>& dependent) {
    for (size_t i : dependent) {
      Node& n = nodes[i];
      n = unbound.nodes[i];
      if (n.kind != Kind::Compare) continue;
      const Node& number = unbound.nodes[static_cast<size_t>(n.member_left ? n.right : n.left)];
      const json::Value& v = outer_values[number.use];
      if (v.is_number()) {
        n.value = v;
        n.number = v.to_f64();
      } else {
        n.kind = Kind::Fold;
      }
    }
    for (size_t i : dependent) {
      Node& n = nodes[i];
      if (n.kind != Kind::Outer) continue;
      n.kind = Kind::Const;
      n.value = outer_values[n.use];
      read_identifier(n);
    }
  }
};

// The condition as a program over the item bound to `variable`, or none
// when it uses anything the program cannot reproduce. `outer` are the
// variables bound around it, outermost first.
std::optional<Program> compile_program(std::string_view variable, const Expression& condition,
                                       const std::vector<std::string_view>& outer);

}  // namespace compiled
}  // namespace mq
