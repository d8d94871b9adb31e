/*
 * Tests the Expression tree itself: builders, variant kinds, clone, field-by-field equality, and
 * sharing of children between copies. A plain copy shares its child nodes with the source, and
 * writing through the non-const path from the root unshares only the nodes on that path. The
 * sharing tests check this by pointer, by unique() and by printed text. Helper makers build left-
 * or right-deep chains up to a million levels to check copy, compare, edit and release at that
 * size, and one test has four threads copying and editing one tree.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "evaluation/reference/collections.h"
#include "policy/expression.h"
#include "policy/expression_text.h"

namespace mq {
namespace {

Expression var(const char* n) { return Expression::variable(n); }

// `e` as a node of kind T. A node of another kind fails the test and
// throws, which ends only this test; reading through the null that as<T>()
// gives would end the binary. The const form reads without unsharing.
[[noreturn]] void another_kind(const Expression& e) {
  ADD_FAILURE() << "a " << expr_kind_name(e.kind()) << " node where another kind was built";
  throw std::runtime_error("a node of another kind");
}
template <class T>
const T& node_of(const Expression& e) {
  if (const T* node = e.as<T>()) return *node;
  another_kind(e);
}
template <class T>
T& node_of(Expression& e) {
  if (T* node = e.as<T>()) return *node;
  another_kind(e);
}

// A left-deep chain of depth Binary nodes, And at odd i and Or at even i, with y on every right;
// depth 2 gives ((x0 AND y) OR y).
Expression deep_chain(int depth) {
  Expression e = var("x0");
  for (int i = 1; i <= depth; ++i)
    e = Expression::binary(i % 2 ? BinaryOp::And : BinaryOp::Or, std::move(e), var("y"));
  return e;
}

Expression deep_unary_chain(int depth) {
  Expression e = var("x");
  for (int i = 0; i < depth; ++i) e = Expression::unary(UnaryOp::Not, std::move(e));
  return e;
}

TEST(ExpressionTree, VariantIndexFollowsDeclaredOrder) {
  // These indices pin the order of the node variant's alternatives: Variable is alternative 4 and
  // RoleReference 13, so reordering them fails here.
  EXPECT_EQ(var("x").node().index(), 4u);
  EXPECT_EQ(Expression::role_reference("r").node().index(), 13u);
  EXPECT_EQ(Expression::binary(BinaryOp::And, var("a"), var("b")).kind(), ExprKind::Binary);
  EXPECT_EQ(expr_kind_name(ExprKind::AggregationComprehension), "AggregationComprehension");
}

TEST(ExpressionTree, BuildersKeepFieldsAndOptionalChildren) {
  auto g = Expression::group_by("v", var("c"), std::nullopt, var("k"), var("cond"));
  const auto* gb = g.as<expr::GroupBy>();
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(gb->variable, "v");
  // An absent optional child is held as a null pointer, not as an empty node.
  EXPECT_EQ(gb->filter, nullptr);
  EXPECT_EQ(node_of<expr::Variable>(*gb->key).name, "k");

  auto a = Expression::aggregation(AggregateFunction::Sum, var("flows"), std::string("quantity"), var("f"));
  const auto* ag = a.as<expr::Aggregation>();
  ASSERT_NE(ag, nullptr);
  EXPECT_EQ(ag->field, std::optional<std::string>("quantity"));
  ASSERT_NE(ag->filter, nullptr);

  std::string name = "item";
  auto q = Expression::quantifier(Quantifier::Exists, name, var("xs"), var("ok"));
  EXPECT_EQ(node_of<expr::Quantifier>(q).variable, "item");
}

TEST(ExpressionTree, CopyIsDeepAndIndependent) {
  auto src = Expression::binary(BinaryOp::Equal, Expression::member_access("o", "m"), var("x"));
  // clone builds new nodes throughout, unlike a plain copy, which shares them; the left pointers
  // checked below must therefore differ.
  Expression copy = src.clone();
  EXPECT_TRUE(Expression::eq(src, copy));
  EXPECT_NE(node_of<expr::Binary>(copy).left.get(), node_of<expr::Binary>(src).left.get());
  // Renaming inside the clone leaves the source as it was, and eq then sees the difference.
  node_of<expr::Variable>(*node_of<expr::Binary>(copy).right).name = "changed";
  EXPECT_EQ(node_of<expr::Variable>(*node_of<expr::Binary>(src).right).name, "x");
  EXPECT_FALSE(Expression::eq(src, copy));
}

TEST(ExpressionTree, EqualityComparesEveryFieldAndOptionalPresence) {
  // A Count over xs with only the field varied, so the first two checks differ only in whether the
  // optional is present.
  auto with = [](std::optional<std::string> field) {
    return Expression::aggregation(AggregateFunction::Count, var("xs"), std::move(field), std::nullopt);
  };
  EXPECT_TRUE(Expression::eq(with(std::nullopt), with(std::nullopt)));
  EXPECT_FALSE(Expression::eq(with(std::nullopt), with("f")));
  EXPECT_FALSE(Expression::eq(var("a"), Expression::role_reference("a")));
  EXPECT_FALSE(Expression::eq(Expression::binary(BinaryOp::And, var("a"), var("b")),
                              Expression::binary(BinaryOp::Or, var("a"), var("b"))));
  auto comp = [](std::optional<WindowSpec> w) {
    return Expression::aggregation_comprehension(AggregateFunction::Sum, "x", var("xs"), std::move(w), var("p"),
                                                 var("x"), std::nullopt);
  };
  EXPECT_TRUE(Expression::eq(comp(WindowSpec{7, "days"}), comp(WindowSpec{7, "days"})));
  // Window specs compare by duration and by unit text, and a present window never equals an absent
  // one.
  EXPECT_FALSE(Expression::eq(comp(WindowSpec{7, "days"}), comp(WindowSpec{7, "day"})));
  EXPECT_FALSE(Expression::eq(comp(WindowSpec{7, "days"}), comp(std::nullopt)));
}

TEST(ExpressionTree, MoveAssigningASubtreeIntoItsParentIsSafe) {
  auto e = Expression::unary(UnaryOp::Not, Expression::binary(BinaryOp::Or, var("a"), var("b")));
  // The right-hand side lives inside the node that this assignment replaces; the test requires the
  // moved value to survive the release of that node.
  e = std::move(*node_of<expr::Unary>(e).operand);
  ASSERT_EQ(e.kind(), ExprKind::Binary);
  EXPECT_EQ(node_of<expr::Variable>(*node_of<expr::Binary>(e).right).name, "b");
}

// Chains this deep come out of quantifier expansion; every operation must
// walk them without growing the native stack.
TEST(ExpressionTree, HundredThousandDeepChainsCopyCompareAndDestroy) {
  // Each maker runs twice, so eq is checked both against a clone and against an independently
  // built tree of the same shape.
  for (auto make : {deep_chain, deep_unary_chain}) {
    Expression a = make(100000);
    Expression b = a.clone();
    EXPECT_TRUE(Expression::eq(a, b));
    Expression c = make(100000);
    EXPECT_TRUE(Expression::eq(a, c));
    // A difference at the very bottom is found.
    Expression* bottom = &c;
    while (auto s = bottom->as<expr::Binary>()) bottom = s->left.get();
    while (auto s = bottom->as<expr::Unary>()) bottom = s->operand.get();
    // Only the bottom leaf differs, so eq must walk the whole depth before it finds the mismatch.
    node_of<expr::Variable>(*bottom).name = "other";
    EXPECT_FALSE(Expression::eq(a, c));
    Expression d = var("z");
    d = b;  // copy assignment over a leaf, then destruction of all
  }
}

// Builders given copies, as the Python builders are: each level shares the
// level below with the previous root, which is then released.
Expression chain_of_copies(int depth) {
  const Expression y = var("y");
  Expression e = var("x0");
  for (int i = 1; i <= depth; ++i) {
    // e and y are passed as lvalues, so the new node takes copies that share their nodes with e
    // and y instead of moving them.
    Expression next = Expression::binary(i % 2 ? BinaryOp::And : BinaryOp::Or, e, y);
    // Assigning next drops e's hold on the old root, leaving the level below held only through
    // next.
    e = next;
  }
  return e;
}

// Left-deep, each right operand an inner node: releasing it frees nodes on
// both sides of every level.
Expression deep_clause_chain(int depth) {
  // depth 2 gives ((x0 AND (a OR b)) AND (a OR b)), each (a OR b) built fresh.
  Expression e = var("x0");
  for (int i = 1; i <= depth; ++i)
    e = Expression::binary(BinaryOp::And, std::move(e), Expression::binary(BinaryOp::Or, var("a"), var("b")));
  return e;
}

// Reaches the bottom leaf by left children of Binary nodes, then operands of Unary nodes. It walks
// a non-const Expression, so on a shared tree every step unshares the node it passes, which the
// million-level test relies on.
expr::Variable& bottom_variable(Expression& e) {
  Expression* at = &e;
  while (auto* b = at->as<expr::Binary>()) at = b->left.get();
  while (auto* u = at->as<expr::Unary>()) at = u->operand.get();
  return node_of<expr::Variable>(*at);
}

TEST(ExpressionSharing, CopiesShareChildrenAndAChangeUnsharesOnlyItsPath) {
  const Expression src = Expression::binary(BinaryOp::And, Expression::unary(UnaryOp::Not, var("a")), var("b"));
  Expression copy = src;
  // Reading through a const reference keeps copy's children shared, so the pointer comparison sees
  // the same node in both trees.
  const Expression& view = copy;
  EXPECT_EQ(node_of<expr::Binary>(view).left.get(), node_of<expr::Binary>(src).left.get());
  EXPECT_FALSE(node_of<expr::Binary>(src).left.unique());

  // Writing down the non-const path unshares the Binary's left child and the Unary's operand in
  // copy only.
  node_of<expr::Variable>(*node_of<expr::Unary>(*node_of<expr::Binary>(copy).left).operand).name = "c";
  EXPECT_EQ(to_text(src), "(NOT a AND b)");
  EXPECT_EQ(to_text(copy), "(NOT c AND b)");
  EXPECT_NE(node_of<expr::Binary>(view).left.get(), node_of<expr::Binary>(src).left.get());
  EXPECT_TRUE(node_of<expr::Binary>(src).left.unique());
  // The untouched side is still one node.
  EXPECT_EQ(node_of<expr::Binary>(view).right.get(), node_of<expr::Binary>(src).right.get());
}

// Every way of changing a tree in place, applied to a copy: the source keeps
// its text, and the copy shows the change.
TEST(ExpressionSharing, ChangingACopyNeverChangesTheSource) {
  struct Case {
    const char* name;
    // change edits the tree in place by one route; text is the copy's expected text afterwards.
    std::function<void(Expression&)> change;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"leaf field deep down",
       [](Expression& e) {
         node_of<expr::Variable>(*node_of<expr::Unary>(*node_of<expr::Binary>(e).left).operand).name = "c";
       },
       "(NOT c AND b)"},
      {"operator of a node",
       [](Expression& e) { node_of<expr::Binary>(e).op = BinaryOp::Or; }, "(NOT a OR b)"},
      {"child slot replaced",
       [](Expression& e) { node_of<expr::Unary>(*node_of<expr::Binary>(e).left).operand = box(var("z")); },
       "(NOT z AND b)"},
      {"children moved out and swapped",
       [](Expression& e) {
         auto* b = e.as<expr::Binary>();
         // Both children are taken out before either slot is reassigned, so overwriting left does
         // not lose the value that moves to right.
         Expression l = std::move(*b->left);
         Expression r = std::move(*b->right);
         b->left = box(std::move(r));
         b->right = box(std::move(l));
       },
       "(b AND NOT a)"},
      {"subtree moved into its parent",
       [](Expression& e) { e = std::move(*node_of<expr::Binary>(e).left); }, "NOT a"},
      {"copy assigned from its own subtree",
       [](Expression& e) { e = *node_of<expr::Unary>(*node_of<expr::Binary>(e).left).operand; }, "a"},
      {"variable substituted",
       [](Expression& e) { e = substitute_variable(e, "a", json::Value(uint64_t{1})); }, "(NOT 1 AND b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh source for each case, so one case's change cannot reach the next through shared
    // nodes.
    const Expression src =
        Expression::binary(BinaryOp::And, Expression::unary(UnaryOp::Not, var("a")), var("b"));
    Expression copy = src;
    // second shares the same nodes as copy and must keep the original text after copy is changed.
    Expression second = src;
    c.change(copy);
    EXPECT_EQ(to_text(copy), c.text);
    EXPECT_EQ(to_text(src), "(NOT a AND b)");
    EXPECT_EQ(to_text(second), "(NOT a AND b)");
  }
}

TEST(ExpressionSharing, OperandReusedInSeveralTreesStaysOneValue) {
  const Expression x = Expression::binary(BinaryOp::Equal, var("a"), Expression::literal(json::Value(uint64_t{1})));
  // Both operands of the And start as copies of x and share its nodes, and negated shares them a
  // third time.
  Expression both = Expression::binary(BinaryOp::And, x, x);
  Expression negated = Expression::unary(UnaryOp::Not, x);
  const Expression& both_view = both;
  EXPECT_EQ(node_of<expr::Binary>(*node_of<expr::Binary>(both_view).left).left.get(),
            node_of<expr::Binary>(*node_of<expr::Binary>(both_view).right).left.get());
  // Changing the left operand's operator unshares only that operand; the right one and negated
  // still read a == 1.
  node_of<expr::Binary>(*node_of<expr::Binary>(both).left).op = BinaryOp::NotEqual;
  EXPECT_EQ(to_text(both), "((a != 1) AND (a == 1))");
  EXPECT_EQ(to_text(negated), "NOT (a == 1)");
  EXPECT_EQ(to_text(x), "(a == 1)");
}

// A million levels: sharing, unsharing the whole spine, and releasing in
// either order, all without deep native recursion.
TEST(ExpressionSharing, MillionDeepChainsShareUnshareAndRelease) {
  constexpr int kDepth = 1'000'000;
  const std::vector<std::pair<Expression (*)(int), std::string>> makers = {
      {deep_chain, "x0"}, {deep_unary_chain, "x"}, {chain_of_copies, "x0"}, {deep_clause_chain, "x0"}};
  for (const auto& [make, bottom] : makers) {
    Expression a = make(kDepth);
    Expression b = a;
    EXPECT_TRUE(Expression::eq(a, b));
    bottom_variable(b).name = "other";  // unshares every level of b's spine
    EXPECT_FALSE(Expression::eq(a, b));
    EXPECT_EQ(bottom_variable(a).name, bottom);
    {
      Expression c = b;  // released at once: only references drop
    }
    a = var("z");  // releases a's own spine; the leaves b shares survive
    EXPECT_EQ(bottom_variable(b).name, "other");
  }
}

// The spine on the right and an inner node on the left of every level; a
// copy of the lower half outlives the tree it was taken from.
TEST(ExpressionSharing, MillionDeepRightSpineWithInnerLeftOperandsReleases) {
  constexpr int kDepth = 1'000'000;
  Expression e = var("x0");
  // The previous tree goes on the right, so the spine runs down the right side with a fresh (a AND
  // b) on the left of each level.
  for (int i = 1; i <= kDepth; ++i)
    e = Expression::binary(BinaryOp::Or, Expression::binary(BinaryOp::And, var("a"), var("b")), std::move(e));
  const Expression* at = &e;
  // Walks 500000 levels down the right spine; half then shares the lower 500000 levels.
  for (int i = 0; i < kDepth / 2; ++i) at = node_of<expr::Binary>(*at).right.get();
  const Expression half = *at;
  // Replacing e releases only the upper half; the nodes still held by half must stay alive.
  e = var("z");
  int depth = 0;
  // Counts the levels left in half: every Binary on its spine still has (a AND b) on its left, and
  // the leaf at the end is x0.
  for (at = &half; const auto* b = at->as<expr::Binary>(); at = b->right.get()) {
    EXPECT_EQ(to_text(*b->left), "(a AND b)");
    ++depth;
  }
  EXPECT_EQ(depth, kDepth / 2);
  EXPECT_EQ(to_text(*at), "x0");
}

TEST(ExpressionSharing, ThreadsCopyChangeAndReleaseOneSharedTree) {
  const Expression shared = deep_chain(2000);
  const std::string text = to_text(shared);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 50; ++i) {
        // Each thread copies the shared tree and changes the copy's bottom leaf, so four threads
        // unshare the same nodes at once while shared itself is only read.
        Expression mine = shared;
        bottom_variable(mine).name = "t" + std::to_string(t);
        Expression again = mine;
        EXPECT_FALSE(Expression::eq(again, shared));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(to_text(shared), text);
}

}  // namespace
}  // namespace mq
