#include "evaluation/join_shape.h"

#include "support/dotted_name.h"

namespace mq {
namespace {

// The member a MemberAccess takes of `variable`, when it is one.
std::optional<std::string_view> member_of(const Expression& e, std::string_view variable) {
  const auto* m = e.as<expr::MemberAccess>();
  if (!m || m->object != variable) return std::nullopt;
  return std::string_view(m->member);
}

// The test of a quantifier's condition, when it is an equality or an
// inequality.
const expr::Binary* equality(const expr::Quantifier& q) {
  const auto* test = q.condition->as<expr::Binary>();
  if (!test || (test->op != BinaryOp::Equal && test->op != BinaryOp::NotEqual)) return nullptr;
  return test;
}

// Whether a use of `name` as a collection is taken by one of `names`,
// which substitution would put in its place.
bool captured(std::string_view name, const std::vector<std::string_view>& names) {
  for (std::string_view b : names)
    if (name == b || is_under_dotted(name, b)) return true;
  return false;
}

}  // namespace

std::optional<JoinShape> JoinShape::of(const expr::Quantifier& outer) {
  const auto* inner = outer.condition->as<expr::Quantifier>();
  if (!inner || inner->variable == outer.variable) return std::nullopt;
  const expr::Binary* test = equality(*inner);
  if (!test) return std::nullopt;
  auto collection = RecordCollection::of(*inner->collection);
  if (!collection) return std::nullopt;
  JoinShape shape{inner, *collection, {}, {}, test->op == BinaryOp::Equal};
  auto inner_left = member_of(*test->left, inner->variable);
  auto outer_right = member_of(*test->right, outer.variable);
  auto inner_right = member_of(*test->right, inner->variable);
  auto outer_left = member_of(*test->left, outer.variable);
  if (inner_left && outer_right) {
    shape.inner_key = *inner_left;
    shape.outer_key = *outer_right;
  } else if (inner_right && outer_left) {
    shape.inner_key = *inner_right;
    shape.outer_key = *outer_left;
  } else {
    return std::nullopt;
  }
  return shape;
}

std::optional<LookupShape> LookupShape::of(const expr::Quantifier& q, const std::vector<std::string_view>& outer) {
  const expr::Binary* test = equality(q);
  if (!test) return std::nullopt;
  auto collection = RecordCollection::of(*q.collection);
  const auto* named = q.collection->as<expr::Variable>();
  if (!collection || !named || captured(named->name, outer)) return std::nullopt;
  // The use of an enclosing variable: substitution gives it to the
  // outermost binding it names that no inner binding of the same name
  // hides, the quantifier's own included.
  auto enclosing = [&](const Expression& e) -> std::optional<LookupShape> {
    const auto* m = e.as<expr::MemberAccess>();
    const auto* v = e.as<expr::Variable>();
    if (!m && !v) return std::nullopt;
    const std::string_view used = m ? std::string_view(m->object) : std::string_view(v->name);
    for (size_t i = 0; i < outer.size(); ++i) {
      std::string_view name = outer[i];
      bool hidden = name == q.variable;
      for (size_t j = i + 1; j < outer.size() && !hidden; ++j) hidden = outer[j] == name;
      if (hidden) continue;
      LookupShape shape{*collection, {}, i, std::nullopt, test->op == BinaryOp::Equal};
      if (used == name) {
        if (m) shape.key = m->member;
        return shape;
      }
      if (v && is_under_dotted(used, name)) {
        shape.key = std::string(used.substr(name.size() + 1));
        return shape;
      }
    }
    return std::nullopt;
  };
  for (auto [mine, other] : {std::pair(test->left.get(), test->right.get()), std::pair(test->right.get(), test->left.get())}) {
    auto key = member_of(*mine, q.variable);
    if (!key) continue;
    auto shape = enclosing(*other);
    if (!shape) continue;
    shape->inner_key = *key;
    return shape;
  }
  return std::nullopt;
}

}  // namespace mq
