// The explicit-stack walk over the operator spine of an expression, shared
// by expansion and evaluation: chains of any length never deepen the native
// stack. Post-order, left operand first; the first error ends the walk, so
// an error of the left operand is reported before the right one is looked at.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "policy/expression.h"
#include "support/expected.h"

namespace mq::detail {

struct SpineFrame {
  const Expression* e;
  bool operands_done;
};

// Binary nodes for which `on_spine(binary)` holds, and every Unary node, are
// walked; their values come from `combine(binary, left, right)` and
// `unary(node, operand)`. Every other node is a leaf valued by `leaf(node)`.
// The three return the same Expected<V, E>, which is the walk's result.
template <class V, class OnSpine, class Leaf, class Combine, class UnaryFn,
          class Result = std::invoke_result_t<Leaf&, const Expression&>>
Result walk_spine(const Expression& root, OnSpine&& on_spine, Leaf&& leaf, Combine&& combine,
                       UnaryFn&& unary) {
  std::vector<SpineFrame> frames{{&root, false}};
  std::vector<V> values;
  auto take = [&values]() {
    V v = std::move(values.back());
    values.pop_back();
    return v;
  };
  while (!frames.empty()) {
    SpineFrame f = frames.back();
    frames.pop_back();
    const auto* b = f.e->as<expr::Binary>();
    if (b && on_spine(*b)) {
      if (!f.operands_done) {
        frames.push_back({f.e, true});
        frames.push_back({b->right.get(), false});
        frames.push_back({b->left.get(), false});
        continue;
      }
      V right = take();
      V left = take();
      Result v = combine(*b, std::move(left), std::move(right));
      if (!v) return v;
      values.push_back(std::move(*v));
    } else if (const auto* u = f.e->as<expr::Unary>()) {
      if (!f.operands_done) {
        frames.push_back({f.e, true});
        frames.push_back({u->operand.get(), false});
        continue;
      }
      Result v = unary(*u, take());
      if (!v) return v;
      values.push_back(std::move(*v));
    } else {
      Result v = leaf(*f.e);
      if (!v) return v;
      values.push_back(std::move(*v));
    }
  }
  return take();
}

}  // namespace mq::detail
