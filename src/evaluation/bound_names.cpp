/*
 * Finds whether any variable or member-access object in an expression tree names a binding, using
 * an explicit stack instead of recursion and ignoring shadowing.
 */
#include "evaluation/bound_names.h"

#include <vector>

#include "policy/expression_children.h"

namespace mq {

bool mentions(const Expression& e, std::string_view name) {
  std::vector<const Expression*> work{&e};
  while (!work.empty()) {
    const Expression* x = work.back();
    work.pop_back();
    if (const auto* v = x->as<expr::Variable>()) {
      if (names_binding(v->name, name)) return true;
    } else if (const auto* m = x->as<expr::MemberAccess>()) {
      if (names_binding(m->object, name)) return true;
    }
    // Empty child slots are skipped, and visiting order is irrelevant since the first match
    // returns.
    for (const ExprPtr* child : detail::child_slots(*x))
      if (*child) work.push_back(child->get());
  }
  return false;
}

}  // namespace mq
