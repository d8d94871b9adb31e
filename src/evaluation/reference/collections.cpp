#include "evaluation/reference/collections.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation/record_kinds.h"
#include "evaluation/records.h"
#include "graph/graph.h"
#include "policy/expression_children.h"
#include "support/dotted_name.h"

namespace mq {
namespace {

// The item's member `key` as a literal: null when absent or when the item
// is not an object.
Expression member_literal(const json::Value& item, std::string_view key) {
  const json::Value* member = item.find(key);
  return Expression::literal(member ? *member : json::Value());
}

// The items of the records a collection walks, in collection order.
std::vector<json::Value> items_of(const RecordCollection& collection, const Graph& graph) {
  std::vector<json::Value> out;
  // A typed walk keeps only some of the instances.
  if (!collection.entity_type) out.reserve(record_count(graph, collection.kind));
  collection.each(graph, [&](const RecordRef& r) {
    out.push_back(record_item(r.kind, r.record, &graph));
    return true;
  });
  return out;
}

}  // namespace

PolicyExpected<std::vector<json::Value>> resolve_collection(const Expression& collection, const Graph& graph) {
  if (const auto* literal = collection.as<expr::Literal>()) {
    if (literal->value.is_array()) {
      const json::Array& items = literal->value.as_array();
      return std::vector<json::Value>(items.begin(), items.end());
    }
  } else if (const auto* variable = collection.as<expr::Variable>()) {
    if (auto records = RecordCollection::of(collection)) return items_of(*records, graph);
    return unexpected(PolicyError{.kind = PolicyError::Kind::UnknownCollection, .subject = variable->name});
  }
  return unexpected(PolicyError{PolicyError::Kind::InvalidCollection});
}

namespace {

// The use of `name` that `e` is, as the item or its member; nothing when `e`
// is no such use.
std::optional<Expression> substituted_leaf(const Expression& e, std::string_view name, const json::Value& item) {
  if (const auto* var = e.as<expr::Variable>()) {
    const std::string& v = var->name;
    if (v == name) return Expression::literal(item);
    if (is_under_dotted(v, name))
      return member_literal(item, std::string_view(v).substr(name.size() + 1));
  } else if (const auto* m = e.as<expr::MemberAccess>()) {
    if (m->object == name) return member_literal(item, m->member);
  }
  return std::nullopt;
}

// Whether child slot `slot` of `e` lies in the scope of `name`: a binder of
// the same name shadows it everywhere but in its collection (slot 0).
bool in_scope(const Expression& e, int slot, std::string_view name) {
  if (slot == 0) return true;
  if (const auto* q = e.as<expr::Quantifier>()) return q->variable != name;
  if (const auto* g = e.as<expr::GroupBy>()) return g->variable != name;
  if (const auto* c = e.as<expr::AggregationComprehension>()) return c->variable != name;
  return true;  // Binary, Unary, Cast and Aggregation bind nothing
}

}  // namespace

Expression substitute_variable(const Expression& expression, std::string_view name, const json::Value& item) {
  // Post-order with an explicit stack. A node is copied only when a use
  // below it is replaced; every subtree without a use is shared as it is.
  struct Frame {
    const Expression* e;
    int next;
    size_t first;  // its children's results start here
  };
  std::vector<Frame> stack{{&expression, 0, 0}};
  std::vector<std::optional<Expression>> results;  // one per child slot; empty when unchanged
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto slots = detail::child_slots(*f.e);
    if (f.next == 0) f.first = results.size();
    if (f.next < slots.count) {
      const int slot = f.next++;
      const ExprPtr& child = *slots.slot[slot];
      if (child && in_scope(*f.e, slot, name)) stack.push_back(Frame{child.get(), 0, 0});
      else results.emplace_back();
      continue;
    }
    const Expression& e = *f.e;
    const size_t first = f.first;
    stack.pop_back();
    std::optional<Expression> out = substituted_leaf(e, name, item);
    for (int i = 0; i < slots.count; ++i) {
      if (!results[first + i]) continue;
      if (!out) out = e;
      *detail::child_slots(*out).slot[i] = box(std::move(*results[first + i]));
    }
    results.resize(first);
    results.push_back(std::move(out));
  }
  return results.back() ? std::move(*results.back()) : expression;
}

}  // namespace mq
