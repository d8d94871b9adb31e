// Both JSON writers of AstExpression list a node's members through one
// function, so they cannot disagree on which members are written; both walk
// the tree with an explicit stack, whatever its depth.
#include <type_traits>

#include "parser/syntax/ast_expression.h"
#include "policy/expression_text.h"

namespace mq::ast {

namespace {

// Indexed by Node's variant index to give the "type" member, so the order must match the Node
// alternatives. The assertion checks only the count.
constexpr const char* kTypeNames[] = {
    "Literal", "QuantityLiteral", "TimeLiteral", "IntervalLiteral", "Variable", "GroupBy",
    "Binary", "Unary", "Cast", "Quantifier", "MemberAccess", "Aggregation",
    "AggregationComprehension", "RoleReference",
};
static_assert(std::size(kTypeNames) == std::variant_size_v<AstExpression::Node>);

// One member still to be written. `kind` selects which of text, value, window or child is read.
// The views and pointers refer into the AstExpression's nodes, so a list is valid only while those
// nodes are unchanged.
struct Member {
  enum class Kind { Text, Value, Window, Child };
  std::string_view key;
  Kind kind = Kind::Text;
  std::string_view text;
  const json::Value* value = nullptr;
  const AstWindow* window = nullptr;
  AstExpression::Index child = 0;
};

// Each helper fills Member positionally, leaving the fields for the other kinds at their defaults.
struct Members {
  std::vector<Member> list;
  void text(std::string_view k, std::string_view v) { list.push_back({k, Member::Kind::Text, v}); }
  void value(std::string_view k, const json::Value& v) {
    list.push_back({k, Member::Kind::Value, {}, &v});
  }
  void window(std::string_view k, const AstWindow& w) {
    list.push_back({k, Member::Kind::Window, {}, nullptr, &w});
  }
  void child(std::string_view k, AstExpression::Index i) {
    list.push_back({k, Member::Kind::Child, {}, nullptr, nullptr, i});
  }
};

// The members of one node, in declared order, absent ones left out.
std::vector<Member> members_of(const AstExpression::Node& node) {
  using E = AstExpression;
  Members s;
  // "type" is always the first member.
  s.text("type", kTypeNames[node.index()]);
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, E::Literal>) {
          s.value("value", n.value);
        } else if constexpr (std::is_same_v<T, E::QuantityLiteral>) {
          s.text("value", n.value);
          s.text("unit", n.unit);
        } else if constexpr (std::is_same_v<T, E::TimeLiteral>) {
          s.text("timestamp", n.timestamp);
        } else if constexpr (std::is_same_v<T, E::IntervalLiteral>) {
          s.text("start", n.start);
          s.text("end", n.end);
        } else if constexpr (std::is_same_v<T, E::Variable>) {
          s.text("name", n.name);
        } else if constexpr (std::is_same_v<T, E::GroupBy>) {
          s.text("variable", n.variable);
          s.child("collection", n.collection);
          // An absent optional is left out entirely instead of being written as null. Both writers
          // inherit this.
          if (n.filter) s.child("filter", *n.filter);
          s.child("key", n.key);
          s.child("condition", n.condition);
        } else if constexpr (std::is_same_v<T, E::Binary>) {
          s.text("op", binary_op_name(n.op));
          s.child("left", n.left);
          s.child("right", n.right);
        } else if constexpr (std::is_same_v<T, E::Unary>) {
          s.text("op", unary_op_name(n.op));
          s.child("operand", n.operand);
        } else if constexpr (std::is_same_v<T, E::Cast>) {
          s.child("operand", n.operand);
          s.text("target_type", n.target_type);
        } else if constexpr (std::is_same_v<T, E::Quantifier>) {
          s.text("quantifier", quantifier_name(n.quantifier));
          s.text("variable", n.variable);
          s.child("collection", n.collection);
          s.child("condition", n.condition);
        } else if constexpr (std::is_same_v<T, E::MemberAccess>) {
          s.text("object", n.object);
          s.text("member", n.member);
        } else if constexpr (std::is_same_v<T, E::Aggregation>) {
          s.text("function", aggregate_function_name(n.function));
          s.child("collection", n.collection);
          // The field is text in the output, not a child node.
          if (n.field) s.text("field", *n.field);
          if (n.filter) s.child("filter", *n.filter);
        } else if constexpr (std::is_same_v<T, E::AggregationComprehension>) {
          s.text("function", aggregate_function_name(n.function));
          s.text("variable", n.variable);
          s.child("collection", n.collection);
          if (n.window) s.window("window", *n.window);
          s.child("predicate", n.predicate);
          s.child("projection", n.projection);
          if (n.target_unit) s.text("target_unit", *n.target_unit);
        } else {
          static_assert(std::is_same_v<T, E::RoleReference>);
          s.text("role", n.role);
        }
      },
      node);
  return std::move(s.list);
}

// Gives the window for the generic object. write_json instead streams the same two members inline.
json::Value window_value(const AstWindow& w) {
  json::Object o;
  o.emplace("duration", json::Value(w.duration));
  o.emplace("unit", json::Value(w.unit));
  return json::Value(std::move(o));
}

}  // namespace

void AstExpression::write_json(json::Writer& w, size_t max_bytes) const {
  // An expression with no nodes is written as null instead of as an object.
  if (nodes.empty()) {
    w.null();
    return;
  }
  struct Frame {
    std::vector<Member> members;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  // Every frame's object is opened before its frame is pushed: the root's here, a child's in the
  // Child case. The frame's end_object then closes exactly the object it opened.
  w.begin_object();
  stack.push_back(Frame{members_of(nodes[0]), 0});
  while (!stack.empty()) {
    // Checked only between members, so one long member can carry the text past max_bytes. Writing
    // then returns with objects still open.
    if (w.str().size() > max_bytes) return;
    // The frame on top is the innermost open object. Once all of its members are written, it is
    // closed and popped, and its parent resumes at its next member.
    Frame& f = stack.back();
    if (f.next == f.members.size()) {
      w.end_object();
      stack.pop_back();
      continue;
    }
    const Member& m = f.members[f.next++];
    w.key(m.key);
    switch (m.kind) {
      case Member::Kind::Text: w.string(m.text); break;
      case Member::Kind::Value: w.value(*m.value); break;
      case Member::Kind::Window:
        // Written as a nested object with "duration" before "unit", matching window_value's keys.
        w.begin_object().key("duration").u64(m.window->duration).key("unit").string(m.window->unit).end_object();
        break;
      case Member::Kind::Child: {
        Index child = m.child;  // `f` may move when the stack grows
        w.begin_object();
        // The parent frame pauses with `next` already moved past this child. Its remaining members
        // follow once the child's frame is popped.
        stack.push_back(Frame{members_of(nodes[child]), 0});
        break;
      }
    }
  }
}

// Builds the same tree as nested generic objects, from the bottom up. A node's object is complete
// only when its frame runs out of members. It is then moved into its parent under the parent's
// pending key.
json::Value AstExpression::to_json_value() const {
  // No nodes give a default-constructed value, not an object.
  if (nodes.empty()) return json::Value();
  struct Frame {
    std::vector<Member> members;
    size_t next = 0;
    json::Object object;
    // A frame has at most one child in progress, because the child's frame is finished before the
    // parent reads another member. So one pending key is enough.
    std::string_view pending;  // key of the child being built
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{members_of(nodes[0]), 0, {}, {}});
  json::Value done;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.members.size()) {
      // Moved out before pop_back destroys the frame that `f` refers to.
      json::Value v(std::move(f.object));
      stack.pop_back();
      if (stack.empty()) {
        // Only the root's frame ends with an empty stack, so its value is the result.
        done = std::move(v);
      } else {
        // The parent reference is taken only after the pop, so it points at the frame that is now
        // on top.
        Frame& parent = stack.back();
        parent.object.insert_or_assign(std::string(parent.pending), std::move(v));
      }
      continue;
    }
    const Member& m = f.members[f.next++];
    switch (m.kind) {
      // insert_or_assign places each key by the object's ordering, so the declared member order is
      // not kept here.
      case Member::Kind::Text: f.object.insert_or_assign(std::string(m.key), json::Value(m.text)); break;
      case Member::Kind::Value: f.object.insert_or_assign(std::string(m.key), *m.value); break;
      case Member::Kind::Window: f.object.insert_or_assign(std::string(m.key), window_value(*m.window)); break;
      case Member::Kind::Child: {
        f.pending = m.key;
        Index child = m.child;
        stack.push_back(Frame{members_of(nodes[child]), 0, {}, {}});
        break;
      }
    }
  }
  return done;
}

}  // namespace mq::ast
