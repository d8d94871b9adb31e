#include "evaluation/compiled_program.h"

#include <utility>

#include "evaluation/bound_names.h"
#include "policy/operator_facts.h"
#include "support/dotted_name.h"

namespace mq {
namespace compiled {
namespace {

class Compiler {
 public:
  Compiler(std::string_view variable, const std::vector<std::string_view>& outer)
      : variable_(variable), outer_(outer) {}

  std::optional<Program> run(const Expression& condition) {
    auto root = boolean(condition);
    if (!root) return std::nullopt;
    program_.root = *root;
    return std::move(program_);
  }

 private:
  int add(Node n) {
    n.self = static_cast<int>(program_.nodes.size());
    program_.nodes.push_back(std::move(n));
    return n.self;
  }
  Node& at(int i) { return program_.nodes[static_cast<size_t>(i)]; }

  // The binding around the quantifier that substitution gives this use to:
  // the outermost whose name the use names and that no inner binding of the
  // same name hides, the quantifier's own included (a binder of another
  // name does not hide an outer use).
  std::optional<size_t> enclosing_binding(std::string_view object, bool member_access) const {
    const size_t count = outer_.size() + 1;
    auto use = resolve_use(object, member_access, count,
                           [&](size_t i) { return i < outer_.size() ? std::string_view(outer_[i]) : variable_; });
    if (!use || use->binding == outer_.size()) return std::nullopt;
    return use->binding;
  }

  int outer_use(size_t binding, std::optional<std::string> key) {
    Node n{Kind::Outer};
    n.use = program_.outer_uses.size();
    program_.outer_uses.push_back({binding, std::move(key)});
    return add(std::move(n));
  }

  std::optional<int> member(std::string key) {
    Node n{Kind::Member};
    n.key = std::move(key);
    return add(std::move(n));
  }

  // A subexpression whose expansion is always a literal.
  std::optional<int> value(const Expression& e) {
    switch (e.kind()) {
      case ExprKind::Literal: {
        Node n{Kind::Const};
        n.value = e.as<expr::Literal>()->value;
        read_identifier(n);
        return add(std::move(n));
      }
      case ExprKind::MemberAccess: {
        const auto* m = e.as<expr::MemberAccess>();
        if (m->object == variable_) return member(m->member);
        if (auto i = enclosing_binding(m->object, true)) return outer_use(*i, m->member);
        return std::nullopt;
      }
      case ExprKind::Variable: {
        const std::string& v = e.as<expr::Variable>()->name;
        if (auto i = enclosing_binding(v, false)) {
          std::string_view name = outer_[*i];
          if (v == name) return outer_use(*i, std::nullopt);
          return outer_use(*i, v.substr(name.size() + 1));
        }
        if (v == variable_) return add(Node{Kind::Whole});
        if (is_under_dotted(v, variable_))
          return member(v.substr(variable_.size() + 1));
        return std::nullopt;
      }
      case ExprKind::Binary: {
        const auto* b = e.as<expr::Binary>();
        if (!folds_literal_operands(b->op)) return std::nullopt;
        auto l = value(*b->left);
        if (!l) return std::nullopt;
        auto r = value(*b->right);
        if (!r) return std::nullopt;
        return folded(b->op, *l, *r);
      }
      default: return std::nullopt;
    }
  }

  // A Fold, or a Compare when one operand is a member and the other a
  // number literal.
  int folded(BinaryOp op, int l, int r) {
    if (compares_values(op)) {
      // The number side is a number literal, or an enclosing variable's use
      // whose value is known only when the walk starts.
      auto numeric = [this](int i) {
        return (at(i).kind == Kind::Const && at(i).value.is_number()) || at(i).kind == Kind::Outer;
      };
      const bool member_left = at(l).kind == Kind::Member && numeric(r);
      const bool member_right = at(r).kind == Kind::Member && numeric(l);
      if (member_left || member_right) {
        Node n{Kind::Compare};
        n.op = op;
        n.member_left = member_left;
        const Node& m = at(member_left ? l : r);
        n.key = m.key;
        const Node& number = at(member_left ? r : l);
        if (number.kind == Kind::Const) {
          n.value = number.value;
          n.number = n.value.to_f64();
        }
        n.left = l;
        n.right = r;
        return add(std::move(n));
      }
    }
    Node n{Kind::Fold};
    n.op = op;
    n.left = l;
    n.right = r;
    return add(std::move(n));
  }

  // A subexpression in a place where a truth value is wanted: And, Or and
  // Not stay unfolded when an operand does.
  std::optional<int> boolean(const Expression& e) {
    if (const auto* b = e.as<expr::Binary>(); b && (b->op == BinaryOp::And || b->op == BinaryOp::Or)) {
      auto l = boolean(*b->left);
      if (!l) return std::nullopt;
      auto r = boolean(*b->right);
      if (!r) return std::nullopt;
      if (at(*l).literal && at(*r).literal) return folded(b->op, *l, *r);
      Node n{Kind::Logic};
      n.op = b->op;
      n.left = slotted(*l);
      n.right = slotted(*r);
      n.literal = false;
      return add(std::move(n));
    }
    if (const auto* u = e.as<expr::Unary>()) {
      if (u->op != UnaryOp::Not) return std::nullopt;
      auto operand = boolean(*u->operand);
      if (!operand) return std::nullopt;
      Node n{Kind::Not};
      n.left = slotted(*operand);
      n.literal = false;
      return add(std::move(n));
    }
    const size_t nodes = program_.nodes.size(), uses = program_.outer_uses.size();
    if (auto v = value(e)) return v;
    // The failed attempt leaves nothing behind: what the walk reads, and
    // which enclosing values it takes, is found from the program's nodes.
    program_.nodes.erase(program_.nodes.begin() + static_cast<std::ptrdiff_t>(nodes), program_.nodes.end());
    program_.outer_uses.erase(program_.outer_uses.begin() + static_cast<std::ptrdiff_t>(uses),
                              program_.outer_uses.end());
    return leaf(e);
  }

  // A test whose one operand is a quantity, time or interval literal and
  // whose other operand is literal-shaped.
  std::optional<int> leaf(const Expression& e) {
    const auto* b = e.as<expr::Binary>();
    if (!b) return std::nullopt;
    auto fixed = [](const Expression& x) {
      return x.kind() == ExprKind::QuantityLiteral || x.kind() == ExprKind::TimeLiteral ||
             x.kind() == ExprKind::IntervalLiteral;
    };
    const bool fixed_left = fixed(*b->left);
    if (fixed_left == fixed(*b->right)) return std::nullopt;
    auto operand = value(fixed_left ? *b->right : *b->left);
    if (!operand) return std::nullopt;
    Node n{Kind::Leaf};
    n.op = b->op;
    n.left = slotted(*operand);
    n.fixed = std::make_shared<const Expression>(fixed_left ? *b->left : *b->right);
    n.fixed_left = fixed_left;
    n.literal = false;
    return add(std::move(n));
  }

  int slotted(int i) {
    if (at(i).literal) at(i).slot = static_cast<int>(program_.slots++);
    return i;
  }

  std::string_view variable_;
  const std::vector<std::string_view>& outer_;
  Program program_;
};

}  // namespace

std::optional<Program> compile_program(std::string_view variable, const Expression& condition,
                                       const std::vector<std::string_view>& outer) {
  return Compiler(variable, outer).run(condition);
}

}  // namespace compiled
}  // namespace mq
