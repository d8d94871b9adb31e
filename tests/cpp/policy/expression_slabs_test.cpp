// Expression nodes carved from shared blocks behave as heap nodes do, and a
// block goes back exactly when its last node does: whatever scope, thread
// or tree frees that node, and however deep the tree.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "parser/ast_to_graph.h"
#include "policy/expression.h"
#include "policy/expression_slabs.h"
#include "policy/expression_text.h"

namespace mq {
namespace {

using detail::expr_slabs_alive;
using detail::ExprSlabScope;

Expression var(const std::string& n) { return Expression::variable(n); }

Expression deep_chain(int depth) {
  Expression e = var("x0");
  for (int i = 1; i <= depth; ++i)
    e = Expression::binary(i % 2 ? BinaryOp::And : BinaryOp::Or, std::move(e), var("y" + std::to_string(i % 7)));
  return e;
}

Expression& bottom_left(Expression& e) {
  Expression* at = &e;
  while (auto* b = at->as<expr::Binary>()) at = b->left.get();
  return *at;
}

TEST(ExpressionSlabs, NodesOutliveTheirScopeAndEqualHeapNodes) {
  const size_t before = expr_slabs_alive();
  const Expression on_heap = deep_chain(500);
  std::optional<Expression> carved;
  {
    ExprSlabScope scope;
    carved = deep_chain(500);
    EXPECT_GT(expr_slabs_alive(), before);
  }
  ASSERT_TRUE(Expression::eq(*carved, on_heap));  // the reads below walk its shape
  EXPECT_EQ(to_text(*carved), to_text(on_heap));
  Expression copy = *carved;                // shares the carved nodes
  bottom_left(copy).as<expr::Variable>()->name = "changed";  // unshares its spine on the heap
  EXPECT_EQ(bottom_left(*carved).as<expr::Variable>()->name, "x0");
  carved.reset();  // the copy still holds the carved leaves it shares
  EXPECT_GT(expr_slabs_alive(), before);
  EXPECT_EQ(to_text(bottom_left(copy)), "changed");
  copy = var("z");
  EXPECT_EQ(expr_slabs_alive(), before);
}

// Chains as deep as quantifier expansion makes, carved, then released with
// the scope still open or after it closed, in one piece or from the top.
TEST(ExpressionSlabs, MillionDeepCarvedChainsReleaseWithoutRecursion) {
  constexpr int kDepth = 1'000'000;
  const size_t before = expr_slabs_alive();
  for (bool release_inside : {true, false}) {
    std::optional<Expression> chain;
    {
      ExprSlabScope scope;
      chain = deep_chain(kDepth);
      if (release_inside) chain.reset();
    }
    if (chain) {
      ASSERT_NE(chain->as<expr::Binary>(), nullptr);
      const Expression half = *chain->as<expr::Binary>()->left;  // shares the lower levels
      chain.reset();
      EXPECT_GT(expr_slabs_alive(), before);
      int depth = 0;
      for (const Expression* at = &half; const auto* b = at->as<expr::Binary>(); at = b->left.get()) ++depth;
      EXPECT_EQ(depth, kDepth - 1);
    }
    EXPECT_EQ(expr_slabs_alive(), before);
  }
}

// The scope carves on one thread while others free nodes of its open
// block; the block goes back once, after the last of them.
TEST(ExpressionSlabs, NodesOfOneBlockFreedOnSeveralThreads) {
  const size_t before = expr_slabs_alive();
  {
    ExprSlabScope scope;
    for (int round = 0; round < 20; ++round) {
      std::vector<Expression> trees;
      for (int t = 0; t < 4; ++t) trees.push_back(deep_chain(40 + t));
      std::vector<std::thread> threads;
      for (auto& tree : trees)
        threads.emplace_back([owned = std::move(tree)]() mutable {
          Expression copy = owned;
          EXPECT_TRUE(Expression::eq(copy, owned));
          owned = var("gone");
        });
      Expression more = deep_chain(30);  // carved while the others free theirs
      for (auto& th : threads) th.join();
      EXPECT_EQ(to_text(bottom_left(more)), "x0");
    }
  }
  EXPECT_EQ(expr_slabs_alive(), before);
}

TEST(ExpressionSlabs, NestedScopesCarveFromTheInnermostAndFreeInAnyOrder) {
  const size_t before = expr_slabs_alive();
  std::vector<Expression> kept;
  {
    ExprSlabScope outer;
    kept.push_back(deep_chain(100));
    {
      ExprSlabScope inner;
      kept.push_back(deep_chain(100));
      Expression mixed = Expression::binary(BinaryOp::And, kept[0], kept[1]);  // a node over both scopes' nodes
      kept.push_back(std::move(mixed));
    }
    kept.push_back(deep_chain(3));  // the outer scope carves again
  }
  {
    ExprSlabScope scope_with_nothing_carved;
  }
  EXPECT_EQ(expr_slabs_alive() > before, true);
  for (size_t i : {1u, 3u, 0u}) kept[i] = var("z");
  ASSERT_NE(kept[2].as<expr::Binary>(), nullptr);
  EXPECT_EQ(to_text(*kept[2].as<expr::Binary>()->left), to_text(deep_chain(100)));
  kept.clear();
  EXPECT_EQ(expr_slabs_alive(), before);
}

// A parsed graph holds carved nodes: copies and moves of it, a policy
// replaced in place, and the graph freed before or after its copy all
// leave the others whole and free every block in the end.
TEST(ExpressionSlabs, GraphsCopiedMovedAndReplacedKeepTheirPolicies) {
  const size_t before = expr_slabs_alive();
  std::string source = "@namespace \"s\"\n";
  for (int i = 0; i < 200; ++i)
    source += "policy P" + std::to_string(i) + " as: forall f in flows: (f.quantity >= 0 and f.quantity < " +
              std::to_string(i) + ")\n";
  std::optional<Graph> parsed = ast::parse_to_graph(source).value();
  std::vector<std::string> texts;
  for (const auto& [_, p] : parsed->policies()) texts.push_back(to_text(p.expression));
  ASSERT_EQ(texts.size(), 200u);
  EXPECT_GT(expr_slabs_alive(), before);

  Graph copy = *parsed;
  Graph moved = std::move(*parsed);
  parsed.reset();
  Policy replacement = copy.policies().at(0).second;
  replacement.expression = Expression::literal(json::Value(true));
  copy.insert_unchecked(std::move(replacement));
  auto texts_of = [](const Graph& g) {
    std::vector<std::string> out;
    for (const auto& [_, p] : g.policies()) out.push_back(to_text(p.expression));
    return out;
  };
  EXPECT_EQ(texts_of(moved), texts);
  std::vector<std::string> replaced = texts;
  replaced[0] = "true";
  EXPECT_EQ(texts_of(copy), replaced);
  { Graph gone = std::move(moved); }
  EXPECT_EQ(texts_of(copy), replaced);
  EXPECT_GT(expr_slabs_alive(), before);
  copy = Graph();
  EXPECT_EQ(expr_slabs_alive(), before);
}

}  // namespace
}  // namespace mq
