/*
 * Checks the normal form of policy expressions. One table gives input trees with the exact text
 * each must normalize to. Another gives pairs that is_equivalent and NormalizedExpression hashes
 * must treat alike or apart. Byte-level checks fix the stable hash stream and the canonical text
 * of each variant. NormalizedExpression::make pairs a normalized tree with its stable_hash, and eq
 * needs both to match. Further tests check that normalizing leaves its input unchanged, that
 * left-deep and right-deep chains of 200 operands agree, and that chains 100000 deep normalise and
 * hash.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_builders.h"
#include "policy/expression_children.h"
#include "policy/expression_text.h"
#include "policy/normalize/normalized_expression.h"
#include "support/digests.h"

namespace mq {
namespace {

using namespace mq::test;

// Shorthands for bin with a fixed operator, so table rows read close to infix; each moves both
// operands into the new node.
Expression gt(Expression a, Expression b) { return bin(BinaryOp::GreaterThan, std::move(a), std::move(b)); }
Expression lt(Expression a, Expression b) { return bin(BinaryOp::LessThan, std::move(a), std::move(b)); }
Expression eqx(Expression a, Expression b) { return bin(BinaryOp::Equal, std::move(a), std::move(b)); }
Expression plus(Expression a, Expression b) { return bin(BinaryOp::Plus, std::move(a), std::move(b)); }
Expression times(Expression a, Expression b) { return bin(BinaryOp::Multiply, std::move(a), std::move(b)); }
Expression minus(Expression a, Expression b) { return bin(BinaryOp::Minus, std::move(a), std::move(b)); }

// One row of the normal-form table: make builds a fresh input on every call, so each check starts
// from its own tree, and normal_text is the to_text of the expected result.
struct NormCase {
  const char* name;
  Expression (*make)();
  const char* normal_text;
};

// Rows fix the rules the normalizer applies: AND and OR operands are sorted and re-nested
// left-deep, so AND(a, AND(c, b)) gives ((a AND b) AND c). Literal true and false act as identity
// or absorbing, duplicate and absorbed operands are dropped, negated comparisons become their
// complement, and double NOT goes. Other rows fix what stays: the text "true", duplicates under +,
// the order of Minus, NOT over AND or CONTAINS, and double arithmetic negation.
const NormCase kNormalForms[] = {
    {"sorted_and", [] { return AND(v("b"), v("a")); }, "(a AND b)"},
    {"reassociated", [] { return AND(v("a"), AND(v("c"), v("b"))); }, "((a AND b) AND c)"},
    {"and_true", [] { return AND(v("x"), lit(true)); }, "x"},
    {"true_and", [] { return AND(lit(true), v("x")); }, "x"},
    {"or_true", [] { return OR(v("x"), lit(true)); }, "true"},
    {"false_and", [] { return AND(lit(false), v("x")); }, "false"},
    {"or_false", [] { return OR(v("x"), lit(false)); }, "x"},
    {"text_true_is_no_identity", [] { return AND(v("x"), lit("true")); }, R"(("true" AND x))"},
    {"idempotent", [] { return AND(v("x"), v("x")); }, "x"},
    {"absorb_left", [] { return AND(v("x"), OR(v("x"), v("y"))); }, "x"},
    {"absorb_right_operand", [] { return AND(v("x"), OR(v("y"), v("x"))); }, "x"},
    {"absorb_reversed", [] { return AND(OR(v("x"), v("y")), v("x")); }, "x"},
    {"absorb_or", [] { return OR(v("x"), AND(v("y"), v("x"))); }, "x"},
    {"absorb_in_list", [] { return AND(AND(v("a"), v("b")), OR(v("a"), v("c"))); }, "(a AND b)"},
    {"dedup_in_list", [] { return AND(AND(v("b"), v("a")), AND(v("c"), v("a"))); }, "((a AND b) AND c)"},
    {"plus_keeps_duplicates", [] { return plus(v("x"), v("x")); }, "(x + x)"},
    {"times_flattened_sorted", [] { return times(lit(2), times(v("x"), lit(3))); }, "((2 * 3) * x)"},
    {"minus_kept", [] { return minus(v("y"), v("x")); }, "(y - x)"},
    {"not_gt", [] { return NOT(gt(v("a"), v("b"))); }, "(a <= b)"},
    {"not_eq", [] { return NOT(eqx(v("a"), v("b"))); }, "(a != b)"},
    {"not_ge", [] { return NOT(bin(BinaryOp::GreaterThanOrEqual, v("a"), v("b"))); }, "(a < b)"},
    {"not_le", [] { return NOT(bin(BinaryOp::LessThanOrEqual, v("a"), v("b"))); }, "(a > b)"},
    {"not_lt", [] { return NOT(lt(v("a"), v("b"))); }, "(a >= b)"},
    {"not_ne", [] { return NOT(bin(BinaryOp::NotEqual, v("b"), v("a"))); }, "(a == b)"},
    {"double_not", [] { return NOT(NOT(v("x"))); }, "x"},
    {"double_not_comparison", [] { return NOT(NOT(lt(v("a"), v("b")))); }, "(a < b)"},
    {"not_and_stays", [] { return NOT(AND(v("b"), v("a"))); }, "NOT (a AND b)"},
    {"not_contains_stays", [] { return NOT(bin(BinaryOp::Contains, v("a"), v("b"))); }, "NOT (a CONTAINS b)"},
    {"double_negate_stays", [] { return NEG(NEG(v("x"))); }, "- - x"},
    {"inside_quantifier",
     [] { return Expression::quantifier(Quantifier::ForAll, "x", v("xs"), AND(v("q"), v("p"))); },
     "ForAll(x in xs: (p AND q))"},
    {"inside_aggregation_filter",
     [] { return Expression::aggregation(AggregateFunction::Count, v("xs"), std::nullopt, NOT(NOT(v("f")))); },
     "COUNT(xs WHERE f)"},
    {"bin_sorts_before_var", [] { return AND(v("z"), gt(v("a"), lit(1))); }, "((a > 1) AND z)"},
    {"negated_equal_chain_not_resorted",
     [] { return NOT(eqx(v("c"), eqx(v("b"), v("a")))); }, "((a == b) != c)"},
};

// Three checks per row: the expected text, that normalize_expression leaves its argument equal to
// a clone taken beforehand, and that normalizing the result again yields the same text.
TEST(Normalize, NormalFormsTable) {
  for (const auto& c : kNormalForms) {
    SCOPED_TRACE(c.name);
    Expression e = c.make();
    Expression before = e.clone();
    Expression n = normalize_expression(e);
    EXPECT_EQ(to_text(n), c.normal_text);
    EXPECT_TRUE(Expression::eq(e, before));  // input untouched
    EXPECT_EQ(to_text(normalize_expression(n)), c.normal_text);  // a normal form is stable
  }
}

// Two builders and whether their trees must count as the same after normalization.
struct EquivCase {
  const char* name;
  Expression (*a)();
  Expression (*b)();
  bool equivalent;
};

// Rows show that int 1 and float 1.0 stay different, that Minus is not commuted, that De Morgan is
// not applied, and that quantity units are compared case-sensitively.
const EquivCase kEquivalences[] = {
    {"commuted_and", [] { return AND(v("a"), v("b")); }, [] { return AND(v("b"), v("a")); }, true},
    {"reassociated",
     [] { return AND(AND(v("a"), v("b")), v("c")); }, [] { return AND(v("a"), AND(v("c"), v("b"))); }, true},
    {"not_gt_vs_le", [] { return NOT(gt(v("a"), v("b"))); },
     [] { return bin(BinaryOp::LessThanOrEqual, v("a"), v("b")); }, true},
    {"commuted_equal", [] { return eqx(v("x"), lit(1)); }, [] { return eqx(lit(1), v("x")); }, true},
    {"int_vs_float", [] { return eqx(v("x"), lit(1)); }, [] { return eqx(v("x"), lit(1.0)); }, false},
    {"minus_not_commutative", [] { return minus(v("x"), v("y")); }, [] { return minus(v("y"), v("x")); }, false},
    {"and_vs_or", [] { return AND(v("a"), v("b")); }, [] { return OR(v("a"), v("b")); }, false},
    {"double_negate_not_removed", [] { return NEG(NEG(v("x"))); }, [] { return v("x"); }, false},
    {"no_de_morgan", [] { return NOT(AND(v("a"), v("b"))); }, [] { return OR(NOT(v("a")), NOT(v("b"))); }, false},
    {"unit_case_matters", [] { return dec("12.5", "kg"); }, [] { return dec("12.5", "KG"); }, false},
};

// Hash equality must follow the row in both directions: equivalent pairs must hash alike, and
// every non-equivalent pair here must hash apart.
TEST(Normalize, EquivalenceTable) {
  for (const auto& c : kEquivalences) {
    SCOPED_TRACE(c.name);
    Expression a = c.a();
    Expression b = c.b();
    EXPECT_EQ(is_equivalent(a, b), c.equivalent);
    auto na = NormalizedExpression::make(a);
    auto nb = NormalizedExpression::make(b);
    EXPECT_EQ(na.stable_hash == nb.stable_hash, c.equivalent);
  }
}

// b has a's tree but a stored hash one higher, so NormalizedExpression::eq compares the stored
// hash as well as the tree.
TEST(Normalize, EqualityNeedsEqualHashAndTree) {
  NormalizedExpression a = NormalizedExpression::make(v("x"));
  NormalizedExpression b{v("x"), a.stable_hash + 1};
  EXPECT_FALSE(NormalizedExpression::eq(a, b));
  EXPECT_TRUE(NormalizedExpression::eq(a, NormalizedExpression::make(v("x"))));
  // 12.5 and 12.50 are equal trees but print differently, so they hash apart.
  EXPECT_TRUE(Expression::eq(dec("12.5", "kg"), dec("12.50", "kg")));
  EXPECT_NE(stable_hash(dec("12.5", "kg")), stable_hash(dec("12.50", "kg")));
}

TEST(Normalize, ScaleVariantsStayWhenNotNeighbours) {
  // 1.0 kg and 1.00 kg are equal, but "Quant(1.0, \"kh\")" sorts between
  // their texts, so neighbour deduplication keeps both.
  Expression e = AND(AND(dec("1.0", "kg"), dec("1.0", "kh")), dec("1.00", "kg"));
  EXPECT_EQ(to_text(normalize_expression(e)), "((1.0 kg AND 1.0 kh) AND 1.00 kg)");
  // Adjacent after sorting: deduplicated.
  Expression f = AND(AND(dec("1.0", "kg"), v("z")), dec("1.00", "kg"));
  // "Quant(1.0, ..." sorts before "Quant(1.00, ..." because ',' comes before '0'. With z after
  // both, the two kg quantities meet, 1.0 kg is kept and its equal neighbour 1.00 kg is dropped.
  EXPECT_EQ(to_text(normalize_expression(f)), "(1.0 kg AND z)");
}

// Writes v as eight bytes, lowest byte first. For example, idx(6) is the byte 6 followed by seven
// zero bytes.
std::string idx(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
// In the stream, a text is its bytes followed by a single 0xFF byte.
std::string txt(std::string_view t) { return std::string(t) + "\xFF"; }

// hash_stream is the byte sequence that stable_hash passes to xxh64 with seed 0. Writing it out by
// hand fixes the order and form of every field, so any change to the stream fails here.
TEST(StableHash, StreamsWrittenOutByHand) {
  EXPECT_EQ(hash_stream(v("x")), std::string("\x04\0\0\0\0\0\0\0x\xFF", 10));
  EXPECT_EQ(stable_hash(v("x")), xxh64(std::string("\x04\0\0\0\0\0\0\0x\xFF", 10), 0));

  // (a AND b) with a quantity and a literal.
  Expression e = AND(dec("12.50", "kg"), lit(json::Array{json::Value(1), json::Value("s")}));
  // The quantity's value goes in as the text written, 12.50 and not 12.5, and the array literal as
  // its compact JSON text.
  std::string want = idx(6) + idx(0) + idx(1) + txt("12.50") + txt("kg") + idx(0) + txt(R"([1,"s"])");
  EXPECT_EQ(hash_stream(e), want);
  EXPECT_EQ(stable_hash(e), xxh64(want, 0));

  // Optional parts: an index for the field, one flag byte for the filter.
  Expression agg = Expression::aggregation(AggregateFunction::Sum, v("xs"), std::nullopt, std::nullopt);
  EXPECT_EQ(hash_stream(agg), idx(11) + idx(1) + idx(4) + txt("xs") + idx(0) + std::string(1, '\0'));
  Expression agg2 = Expression::aggregation(AggregateFunction::Sum, v("xs"), std::string("f"), v("p"));
  // With both given, the field becomes idx(1) plus its text, and the filter becomes a 0x01 byte
  // followed by the filter's own stream.
  EXPECT_EQ(hash_stream(agg2), idx(11) + idx(1) + idx(4) + txt("xs") + idx(1) + txt("f") + "\x01" + idx(4) + txt("p"));

  Expression c = Expression::aggregation_comprehension(AggregateFunction::Avg, "x", v("xs"), WindowSpec{7, "days"},
                                                       lit(true), v("x"), std::string("USD"));
  // The present window is flagged 0x01 and followed by its duration as an eight-byte index and its
  // unit text. The target unit is written as idx(1) plus text, like an aggregation field.
  EXPECT_EQ(hash_stream(c), idx(12) + idx(4) + txt("x") + idx(4) + txt("xs") + "\x01" + idx(7) + txt("days") +
                                idx(0) + txt("true") + idx(4) + txt("x") + idx(1) + txt("USD"));
  Expression g = Expression::group_by("o", v("os"), std::nullopt, v("k"), v("c"));
  // The absent filter of a group takes the same single zero byte as an absent aggregation filter.
  EXPECT_EQ(hash_stream(g), idx(5) + txt("o") + idx(4) + txt("os") + std::string(1, '\0') + idx(4) + txt("k") +
                                idx(4) + txt("c"));
  Expression q = Expression::quantifier(Quantifier::ExistsUnique, "x", v("xs"), NOT(v("p")));
  EXPECT_EQ(hash_stream(q), idx(9) + idx(2) + txt("x") + idx(4) + txt("xs") + idx(7) + idx(0) + idx(4) + txt("p"));
  EXPECT_EQ(hash_stream(Expression::cast(mem("o", "m"), "kg")), idx(8) + idx(10) + txt("o") + txt("m") + txt("kg"));
  EXPECT_EQ(hash_stream(Expression::interval("s", "e")), idx(3) + txt("s") + txt("e"));
  EXPECT_EQ(hash_stream(Expression::time("t")), idx(2) + txt("t"));
  EXPECT_EQ(hash_stream(Expression::role_reference("r")), idx(13) + txt("r"));
}

// Each variant prints its name and its enum names. Absent optional parts print None, and quotes
// inside texts are escaped.
TEST(CanonicalText, PerVariant) {
  EXPECT_EQ(canonical_text(AND(v("a"), lit(1.0))), "Bin(And, Var(a), Lit(1.0))");
  EXPECT_EQ(canonical_text(dec("1.50", "k\"g")), R"(Quant(1.50, "k\"g"))");
  EXPECT_EQ(canonical_text(Expression::quantifier(Quantifier::ForAll, "x", v("xs"), v("p"))),
            "Quant(ForAll, x, Var(xs), Var(p))");
  EXPECT_EQ(canonical_text(Expression::aggregation(AggregateFunction::Count, v("xs"), std::nullopt, std::nullopt)),
            "Agg(Count, Var(xs), None, None)");
  EXPECT_EQ(canonical_text(Expression::aggregation_comprehension(AggregateFunction::Sum, "x", v("xs"),
                                                                 WindowSpec{5, "minutes"}, lit(true), v("x"),
                                                                 std::nullopt)),
            R"(AggComp(Sum, x, Var(xs), WindowSpec { duration: 5, unit: "minutes" }, Lit(true), Var(x), None))");
  EXPECT_EQ(canonical_text(Expression::group_by("o", v("os"), v("f"), v("k"), v("c"))),
            "Group(o, Var(os), Var(f), Var(k), Var(c))");
  EXPECT_EQ(canonical_text(NEG(Expression::cast(v("w"), "kg"))), R"(Un(Negate, Cast(Var(w), "kg")))");
  EXPECT_EQ(canonical_text(mem("o", "m")), "Mem(o, m)");
  EXPECT_EQ(canonical_text(Expression::interval("s", "e")), "Int(s, e)");
  EXPECT_EQ(canonical_text(Expression::time("t")), "Time(t)");
  EXPECT_EQ(canonical_text(Expression::role_reference("r")), "RoleRef(r)");
  // v("a") must order before v("ab").
  EXPECT_LT(compare_canonical_text(v("a"), v("ab")), 0);
}

// Pending chains must give exactly the plain rule's result; compare against
// building the same operands in many shapes.
// Renames every variable through mutable access, which unshares each node
// on the way down.
void rename_variables(Expression& root, const char* name) {
  // Uses an explicit stack instead of recursion. child_slots yields a pointer to each child slot,
  // and empty slots are skipped.
  std::vector<Expression*> stack{&root};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (auto* var = e->as<expr::Variable>()) var->name = name;
    for (ExprPtr* s : detail::child_slots(*e))
      if (*s) stack.push_back(s->get());
  }
}

// The normal form shares the input's leaves; a change to either side
// afterwards never shows in the other, and normalising leaves its input as
// it was.
TEST(Normalize, NormalFormAndItsInputStayIndependentValues) {
  for (const auto& c : kNormalForms) {
    SCOPED_TRACE(c.name);
    const Expression input = c.make();
    const std::string before = to_text(input);
    Expression normal = normalize_expression(input);
    EXPECT_EQ(to_text(input), before);
    rename_variables(normal, "changed");
    EXPECT_EQ(to_text(input), before);

    // A fresh input here, so renaming it after normalizing tests the opposite direction from the
    // first half.
    Expression changed_input = c.make();
    const Expression kept = normalize_expression(changed_input);
    rename_variables(changed_input, "changed");
    EXPECT_EQ(to_text(kept), c.normal_text);
  }
  // For AND(b, a), the sorted result's left operand must be the very node that was the input's
  // right operand, so leaves are shared by pointer rather than rebuilt.
  const Expression input = AND(v("b"), v("a"));
  const Expression normal = normalize_expression(input);
  ASSERT_NE(normal.as<expr::Binary>(), nullptr);
  EXPECT_EQ(normal.as<expr::Binary>()->left.get(), input.as<expr::Binary>()->right.get());
}

TEST(Normalize, ChainShapesAgree) {
  const int n = 200;
  // 7919 % 97 is 62, which is coprime to 97. So i from 0 to 199 hits every residue 0 to 96 at
  // least twice, and exactly 97 distinct names remain after deduplication.
  auto name = [](int i) { return "v" + std::to_string((i * 7919) % 97); };  // with duplicates
  Expression left = Expression::variable(name(0));
  for (int i = 1; i < n; ++i) left = AND(std::move(left), Expression::variable(name(i)));
  Expression right = Expression::variable(name(n - 1));
  for (int i = n - 2; i >= 0; --i) right = AND(Expression::variable(name(i)), std::move(right));
  auto a = NormalizedExpression::make(left);
  auto b = NormalizedExpression::make(right);
  EXPECT_TRUE(NormalizedExpression::eq(a, b));
  // A left-deep chain of 97 operands has 96 AND nodes, each opening a parenthesis at the front of
  // the text.
  EXPECT_EQ(to_text(a.inner_expression).substr(0, 12), "((((((((((((");
  // 97 distinct names, sorted, left-deep.
  int operands = 0;
  const Expression* e = &a.inner_expression;
  // Walks down left children counting binary nodes; n operands in a left-deep chain give n - 1 of
  // them.
  while (const auto* b2 = e->as<expr::Binary>()) { ++operands; e = b2->left.get(); }
  EXPECT_EQ(operands + 1, 97);
}

TEST(Normalize, AbsorptionInsideLongChains) {
  // ((((x1 AND x2) AND ...) AND (x3 OR y)): the disjunction is absorbed by x3.
  Expression e = v("x0");
  for (int i = 1; i < 50; ++i) e = AND(std::move(e), Expression::variable("x" + std::to_string(i)));
  Expression with = AND(e.clone(), OR(v("x3"), v("y")));
  EXPECT_TRUE(is_equivalent(with, e));
  // A disjunction first, its absorbing operand arriving later.
  Expression later = AND(AND(OR(v("y"), v("x7")), v("b")), v("x7"));
  // OR(y, x7) is absorbed once x7 joins the operand list, even though x7 comes after it; b and x7
  // then sort.
  EXPECT_EQ(to_text(normalize_expression(later)), "(b AND x7)");
  Expression orchain = OR(OR(AND(v("p"), v("q")), v("r")), v("q"));
  // In the dual case, AND(p, q) inside the OR list is absorbed by q, leaving q and r.
  EXPECT_EQ(to_text(normalize_expression(orchain)), "(q OR r)");
}

// Minus and Divide alternate, and the normal form must equal the input, so it is neither flattened
// nor reordered. Its hash must match stable_hash of the input tree. At 100000 levels, normalizing,
// hashing and canonical_text must also finish on this depth.
TEST(Normalize, HundredThousandDeepChainNormalisesAndHashes) {
  Expression e = v("x0");
  for (int i = 1; i < 100000; ++i)
    e = bin(i % 2 ? BinaryOp::Minus : BinaryOp::Divide, std::move(e), v("y"));
  auto n = NormalizedExpression::make(e);
  EXPECT_TRUE(Expression::eq(n.inner_expression, e));
  EXPECT_EQ(n.stable_hash, stable_hash(e));
  EXPECT_GT(canonical_text(e).size(), 100000u);

  Expression nots = v("x");
  for (int i = 0; i < 100000; ++i) nots = NOT(std::move(nots));
  // 100000 is even, so the NOTs cancel in pairs down to x.
  EXPECT_EQ(to_text(normalize_expression(nots)), "x");
}

}  // namespace
}  // namespace mq
