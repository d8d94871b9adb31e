// The normaliser keeps flattened chains pending and inserts operands one by
// one; this compares it with a direct, recursive reading of the rewrite
// rules on many random trees (small enough for recursion).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "expr_builders.h"
#include "policy/expression_text.h"
#include "policy/normalize/normalized_expression.h"
#include "support/work_tally.h"

namespace mq {
namespace {

using namespace mq::test;

bool flattened(BinaryOp op) {
  return op == BinaryOp::And || op == BinaryOp::Or || op == BinaryOp::Equal || op == BinaryOp::NotEqual ||
         op == BinaryOp::Plus || op == BinaryOp::Multiply;
}

bool absorb(const Expression& x, const Expression& other, BinaryOp dual) {
  const auto* b = other.as<expr::Binary>();
  return b && b->op == dual && (Expression::eq(*b->left, x) || Expression::eq(*b->right, x));
}

void flatten(BinaryOp op, const Expression& e, std::vector<Expression>& out) {
  if (const auto* b = e.as<expr::Binary>(); b && b->op == op) {
    flatten(op, *b->left, out);
    flatten(op, *b->right, out);
  } else {
    out.push_back(e.clone());
  }
}

Expression ref_binary(BinaryOp op, Expression l, Expression r) {
  if (op == BinaryOp::And || op == BinaryOp::Or) {
    const bool is_and = op == BinaryOp::And;
    auto unit = [&](const Expression& e) { return is_and ? is_true_literal(e) : is_false_literal(e); };
    auto zero = [&](const Expression& e) { return is_and ? is_false_literal(e) : is_true_literal(e); };
    if (unit(l)) return r;
    if (unit(r)) return l;
    if (zero(l) || zero(r)) return lit(!is_and);
    if (Expression::eq(l, r)) return l;
    BinaryOp dual = is_and ? BinaryOp::Or : BinaryOp::And;
    if (absorb(l, r, dual)) return l;
    if (absorb(r, l, dual)) return r;
  }
  if (!flattened(op)) return bin(op, std::move(l), std::move(r));
  std::vector<Expression> ops;
  flatten(op, l, ops);
  flatten(op, r, ops);
  std::stable_sort(ops.begin(), ops.end(),
                   [](const Expression& a, const Expression& b) { return canonical_text(a) < canonical_text(b); });
  if (op == BinaryOp::And || op == BinaryOp::Or) {
    std::vector<Expression> kept;
    for (auto& o : ops)
      if (kept.empty() || !Expression::eq(kept.back(), o)) kept.push_back(std::move(o));
    BinaryOp dual = op == BinaryOp::And ? BinaryOp::Or : BinaryOp::And;
    std::vector<bool> removed(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      if (removed[i]) continue;
      for (size_t j = i + 1; j < kept.size(); ++j) {
        if (removed[j]) continue;
        if (absorb(kept[i], kept[j], dual)) {
          removed[j] = true;
        } else if (absorb(kept[j], kept[i], dual)) {
          removed[i] = true;
          break;
        }
      }
    }
    ops.clear();
    for (size_t i = 0; i < kept.size(); ++i)
      if (!removed[i]) ops.push_back(std::move(kept[i]));
  }
  Expression acc = std::move(ops[0]);
  for (size_t i = 1; i < ops.size(); ++i) acc = bin(op, std::move(acc), std::move(ops[i]));
  return acc;
}

Expression reference(const Expression& e) {
  if (const auto* b = e.as<expr::Binary>()) return ref_binary(b->op, reference(*b->left), reference(*b->right));
  if (const auto* u = e.as<expr::Unary>()) {
    Expression inner = reference(*u->operand);
    if (u->op == UnaryOp::Negate) return NEG(std::move(inner));
    if (auto* iu = inner.as<expr::Unary>(); iu && iu->op == UnaryOp::Not) return std::move(*iu->operand);
    if (auto* ib = inner.as<expr::Binary>()) {
      switch (ib->op) {
        case BinaryOp::Equal: ib->op = BinaryOp::NotEqual; return inner;
        case BinaryOp::NotEqual: ib->op = BinaryOp::Equal; return inner;
        case BinaryOp::GreaterThan: ib->op = BinaryOp::LessThanOrEqual; return inner;
        case BinaryOp::LessThan: ib->op = BinaryOp::GreaterThanOrEqual; return inner;
        case BinaryOp::GreaterThanOrEqual: ib->op = BinaryOp::LessThan; return inner;
        case BinaryOp::LessThanOrEqual: ib->op = BinaryOp::GreaterThan; return inner;
        default: break;
      }
    }
    return NOT(std::move(inner));
  }
  return e.clone();  // the generator makes no other inner nodes
}

Expression random_tree(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> pick(0, 99);
  int p = pick(rng);
  if (depth == 0 || p < 25) {
    static const char* names[] = {"a", "b", "c", "d"};
    int leaf = pick(rng);
    if (leaf < 6) return lit(true);
    if (leaf < 10) return lit(false);
    if (leaf < 14) return dec(leaf % 2 ? "1.0" : "1.00", "kg");
    if (leaf < 20) return lit(leaf % 3 == 0 ? 0.0 : leaf % 3 == 1 ? -0.0 : 1.5);  // 0.0 equals -0.0
    return Expression::variable(names[leaf % 4]);
  }
  if (p < 35) return NOT(random_tree(rng, depth - 1));
  static const BinaryOp ops[] = {BinaryOp::And, BinaryOp::And, BinaryOp::Or, BinaryOp::Or, BinaryOp::Equal,
                                 BinaryOp::NotEqual, BinaryOp::Plus, BinaryOp::GreaterThan, BinaryOp::Minus};
  BinaryOp op = ops[pick(rng) % 9];
  return bin(op, random_tree(rng, depth - 1), random_tree(rng, depth - 1));
}

TEST(NormalizeReference, RandomTreesMatchTheDirectRules) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    Expression e = random_tree(rng, 2 + i % 6);
    Expression want = reference(e);
    Expression got = normalize_expression(e);
    ASSERT_TRUE(Expression::eq(got, want)) << "input " << to_text(e) << "\n got  " << to_text(got)
                                            << "\n want " << to_text(want);
    EXPECT_EQ(stable_hash(got), stable_hash(want));
  }
}

TEST(NormalizeReference, LongChainsWithMixedOperandsMatch) {
  std::mt19937 rng(777);
  for (int round = 0; round < 40; ++round) {
    Expression e = random_tree(rng, 3);
    for (int i = 0; i < 60; ++i) {
      Expression operand = random_tree(rng, 3);
      BinaryOp op = round % 2 ? BinaryOp::And : BinaryOp::Or;
      e = (i % 3 == 0) ? bin(op, std::move(operand), std::move(e)) : bin(op, std::move(e), std::move(operand));
    }
    Expression want = reference(e);
    Expression got = normalize_expression(e);
    ASSERT_TRUE(Expression::eq(got, want)) << "got  " << to_text(got) << "\n want " << to_text(want);
  }
}

// Shallow operands over four names absorb one another often, from either
// side of the operand that joins the chain.
TEST(NormalizeReference, LongChainsOfShallowOperandsMatch) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 200; ++round) {
    BinaryOp op = round % 2 ? BinaryOp::And : BinaryOp::Or;
    Expression e = random_tree(rng, 1);
    for (int i = 0; i < 10 + round % 90; ++i) {
      Expression operand = random_tree(rng, 1 + i % 2);
      e = (i % 4 == 0) ? bin(op, std::move(operand), std::move(e)) : bin(op, std::move(e), std::move(operand));
    }
    Expression want = reference(e);
    Expression got = normalize_expression(e);
    ASSERT_TRUE(Expression::eq(got, want)) << "got  " << to_text(got) << "\n want " << to_text(want);
  }
}

// Absorption can leave two equal operands side by side when the operand
// between them goes (equal decimals that differ in scale print apart). The
// rules then drop the second one as soon as the chain is flattened again.
TEST(NormalizeReference, NeighboursLeftByAbsorptionAreDroppedOnTheNextFlatten) {
  auto a = [] { return OR(v("p"), dec("1.0", "kg")); };
  auto a2 = [] { return OR(v("p"), dec("1.00", "kg")); };
  auto z = [] { return OR(v("p"), dec("1.0", "lb")); };
  for (BinaryOp op : {BinaryOp::And, BinaryOp::Or}) {
    auto join = [op](Expression l, Expression r) { return bin(op, std::move(l), std::move(r)); };
    auto dual = [op](Expression (*make)()) {
      Expression e = make();
      if (op == BinaryOp::Or) e.as<expr::Binary>()->op = BinaryOp::And;
      return e;
    };
    Expression e = join(join(join(join(dual(a), dual(z)), dual(a2)), dec("1.0", "lb")), v("z"));
    Expression want = reference(e);
    Expression got = normalize_expression(e);
    EXPECT_TRUE(Expression::eq(got, want)) << "got  " << to_text(got) << "\n want " << to_text(want);
  }
}

// Operands over few names whose decimals are equal in value but spelled at
// different scales (and float zeros of either sign), so that an operand and
// the one it absorbs, or is absorbed by, print apart: the normaliser's
// indexes must find them by value, on either side of the new operand.
Expression scaled_leaf(std::mt19937& rng) {
  static const char* values[] = {"1", "1.0", "1.00", "1.000", "2.0", "2.00", "0", "0.0", "-0.0"};
  static const char* units[] = {"kg", "lb"};
  std::uniform_int_distribution<int> pick(0, 99);
  int p = pick(rng);
  if (p < 30) return Expression::variable(p % 2 ? "a" : "b");
  if (p < 40) return lit(p % 2 ? 0.0 : -0.0);
  if (p < 44) return lit(json::Array{json::Value(p % 2 ? 0.0 : -0.0), json::Value("t")});
  return dec(values[pick(rng) % 9], units[pick(rng) % 2]);
}

Expression scaled_operand(std::mt19937& rng, BinaryOp dual, int depth) {
  std::uniform_int_distribution<int> pick(0, 99);
  if (depth == 0 || pick(rng) < 35) return scaled_leaf(rng);
  if (pick(rng) < 15) return bin(BinaryOp::Equal, v("x"), scaled_leaf(rng));
  return bin(dual, scaled_operand(rng, dual, depth - 1), scaled_operand(rng, dual, depth - 1));
}

TEST(NormalizeReference, ChainsOfDecimalsSpelledAtOtherScalesMatch) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 400; ++round) {
    BinaryOp op = round % 2 ? BinaryOp::And : BinaryOp::Or;
    BinaryOp dual = round % 2 ? BinaryOp::Or : BinaryOp::And;
    Expression e = scaled_operand(rng, dual, 2);
    for (int i = 0; i < 5 + round % 60; ++i) {
      Expression operand = scaled_operand(rng, dual, 1 + i % 3);
      e = (i % 3 == 0) ? bin(op, std::move(operand), std::move(e)) : bin(op, std::move(e), std::move(operand));
    }
    Expression want = reference(e);
    Expression got = normalize_expression(e);
    ASSERT_TRUE(Expression::eq(got, want)) << "input " << to_text(e) << "\n got  " << to_text(got)
                                            << "\n want " << to_text(want);
    EXPECT_EQ(canonical_text(got), canonical_text(want));
    EXPECT_EQ(stable_hash(got), stable_hash(want));
  }
}

// An operand X before the new one r by text, which r contains, and
// operands Y after r, which contain r: X removes r first, so every Y stays.
// Each spells its decimal at another scale; every order of joining.
TEST(NormalizeReference, OperandsOnBothSidesOfTheNewOneMatch) {
  auto eq = [](const char* value) { return bin(BinaryOp::Equal, v("x"), dec(value, "kg")); };
  for (BinaryOp op : {BinaryOp::And, BinaryOp::Or}) {
    BinaryOp dual = op == BinaryOp::And ? BinaryOp::Or : BinaryOp::And;
    std::vector<Expression> operands{
        eq("1.0"),                                               // X
        bin(dual, eq("1.000"), v("a")),                          // r
        bin(dual, bin(dual, eq("1.00"), v("a")), v("b")),        // Y
        bin(dual, bin(dual, eq("1"), v("a")), v("c")),           // Y
        v("z")};
    std::vector<int> order{0, 1, 2, 3, 4};
    do {
      for (bool left_deep : {true, false}) {
        Expression e = operands[order[0]].clone();
        for (size_t i = 1; i < order.size(); ++i)
          e = left_deep ? bin(op, std::move(e), operands[order[i]].clone())
                        : bin(op, operands[order[i]].clone(), std::move(e));
        Expression want = reference(e);
        Expression got = normalize_expression(e);
        ASSERT_TRUE(Expression::eq(got, want)) << "input " << to_text(e) << "\n got  " << to_text(got)
                                                << "\n want " << to_text(want);
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST(NormalizeReference, EqualityTextsAgreeWithEquality) {
  std::mt19937 rng(99);
  std::vector<Expression> trees;
  for (int i = 0; i < 300; ++i) trees.push_back(scaled_operand(rng, BinaryOp::Or, 2));
  for (const auto& a : trees)
    for (const auto& b : trees)
      if (Expression::eq(a, b)) ASSERT_EQ(equality_text(a), equality_text(b)) << to_text(a) << " / " << to_text(b);
  // Texts and kinds apart: a text "1" is no number 1, and U64 1 no I64 1.
  EXPECT_NE(equality_text(lit(json::Value("1"))), equality_text(lit(json::Value(uint64_t{1}))));
  EXPECT_NE(equality_text(lit(json::Value(1.5))), equality_text(lit(json::Value(uint64_t{1}))));
  EXPECT_NE(equality_text(dec("1.5", "kg")), equality_text(dec("1.50", "lb")));
}

// The comparisons a chain of n operands costs, each holding a decimal that
// could print at another scale: `(x = 0.0 kg or c0) and (x = 1.0 kg or c1)
// and ...`, every other one followed by `x = i.00 kg`, which absorbs it
// though it prints apart. The chain's indexes keep it near n; scanning the
// chain for every such operand made it n^2.
uint64_t candidates_for_chain(int n) {
  Expression e = v("c");
  for (int i = 0; i < n; ++i) {
    std::string value = std::to_string(i) + ".0";
    std::string name = "c" + std::to_string(i);
    Expression operand = OR(bin(BinaryOp::Equal, v("x"), dec(value.c_str(), "kg")), v(name.c_str()));
    e = AND(std::move(e), std::move(operand));
    if (i % 2) e = AND(std::move(e), bin(BinaryOp::Equal, v("x"), dec((value + "0").c_str(), "kg")));
  }
  WorkTally work;
  {
    WorkTally::Tally tally(work);
    (void)normalize_expression(e);
  }
  return work.candidates;
}

TEST(NormalizeWork, DecimalOperandsJoinAChainByIndex) {
  const uint64_t small = candidates_for_chain(500);
  const uint64_t large = candidates_for_chain(2000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(static_cast<double>(large), 4.5 * static_cast<double>(small)) << small << " -> " << large;
}

}  // namespace
}  // namespace mq
