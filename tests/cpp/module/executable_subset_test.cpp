/*
 * Tests `check_executable_subset`, which walks one parsed policy expression against an
 * `ExecutableScope` and returns the reasons it cannot be executed. The scope holds the input
 * fields, the optional state fields and the resolution context, and an empty result means the
 * expression is accepted. `reasons` parses the expression inside a one-policy module and builds
 * that scope.
 */
#include "module/executable_subset.h"

#include <gtest/gtest.h>

#include "module/declaration_names.h"
#include "test_sources.h"

namespace mq::modules {
namespace {

using testing::closure_of;

// The reasons for policy P's expression, with input fields amount and note,
// state fields balance (when `with_state`), and roles Admin (declared) and
// Ghost (not); Admin2 names an entity, so it is found as one first.
std::vector<std::string> reasons(const std::string& expression, bool with_state = true) {
  auto closure = closure_of({{"main.qel", "@namespace \"n\"\nrole \"Admin\"\nentity \"Admin2\"\n"
                                          "policy P per Constraint Obligation priority 1 as: " +
                                              expression + "\n"}});
  auto ctx = build_resolution_context(closure);
  const Expression* e = nullptr;
  if (!closure.modules.empty())  // empty when closure_of has failed the test
    for (const auto& d : closure.modules[0].ast.declarations)
      if (const auto* p = declaration_as<ast::PolicyDecl>(d.node)) e = &p->expression;
  // EXPECT rather than ASSERT, because the helper returns a value. A missing policy yields an
  // empty list, and the caller's comparison then fails as well.
  EXPECT_NE(e, nullptr) << expression;
  if (!e) return {};
  // The inputs are "amount" and "memo". state_fields stays nullopt unless `with_state` is set, so
  // any `state.` access fails without it.
  ExecutableScope scope{{"amount", "memo"}, std::nullopt, ctx, 0};
  if (with_state) scope.state_fields = TextViewSet{"balance"};
  return check_executable_subset(*e, scope);
}

TEST(ExecutableSubset, ReasonsInDepthFirstOrder) {
  struct Case {
    std::string expression;
    std::vector<std::string> reasons;
    bool with_state = true;
  } cases[] = {
      {"input.amount > 0", {}},
      {"input.total > 0", {"'input.total' does not resolve to a declared input field"}},
      {"amount > 0 and actor = actor", {}},
      {"total > 0", {"'total' does not resolve to a declared input field"}},
      {"state.balance >= input.amount", {}},
      {"state.balance >= input.amount", {"'state.balance' does not resolve to a declared state field"}, false},
      {"state.limit > 0", {"'state.limit' does not resolve to a declared state field"}},
      {"order.total > 5", {"member access 'order.total' is outside the executable subset"}},
      {"actor.name = \"x\"", {"member access 'actor.name' is outside the executable subset"}},
      // The operator's reason comes first, then both operands are still walked.
      {"total contains input.zip",
       {"operator CONTAINS is outside the executable subset", "'total' does not resolve to a declared input field",
        "'input.zip' does not resolve to a declared input field"}},
      {"role<Admin> = actor.role", {}},
      {"actor = role<Admin>", {}},
      {"actor.role != role<Admin>", {}},
      {"role<Admin> and true", {"role<Admin> is legal only opposite actor.role in an equality comparison"}},
      {"role<Admin> = amount", {"role<Admin> is legal only opposite actor.role in an equality comparison"}},
      {"role<Admin> > actor.role", {"role<Admin> is legal only opposite actor.role in an equality comparison"}},
      {"role<Ghost> = actor.role", {"role<Ghost> does not resolve to a declared role"}},
      {"role<Admin2> = actor.role", {"role<Admin2> does not resolve to a declared role"}},
      {"not role<Admin>", {"role<Admin> is legal only opposite actor.role in an equality comparison"}},
      {"input.amount > 5 \"kg\"",
       {"quantity literal with unit 'kg' is not evaluable from the typed context; compare a bare number in the "
        "field's declared unit"}},
      {"input.memo = [1, 2]", {"literal is not a scalar"}},
      {"-input.amount < 3.5 and not (memo = \"x\")", {}},
      {"count(flows) > 1", {"expression node COUNT(flows) is outside the executable subset"}},
      // Left subtree before right: the nested left reasons come first.
      {"(x = 1 or order.a = 2) and (y = 3)",
       {"'x' does not resolve to a declared input field",
        "member access 'order.a' is outside the executable subset", "'y' does not resolve to a declared input field"}},
  };
  // The full reason list is compared, so both the walk order and any duplicates matter.
  for (const auto& c : cases) EXPECT_EQ(reasons(c.expression, c.with_state), c.reasons) << c.expression;
}

TEST(ExecutableSubset, DisplayTextOfOtherNodes) {
  // A node kind with no reason of its own is shown as "expression node <text>". An unsupported
  // operator is named by its upper-case name.
  auto r = reasons("exists f in flows: (f.quantity > 0)");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].starts_with("expression node ")) << r[0];
  EXPECT_TRUE(r[0].ends_with(" is outside the executable subset")) << r[0];
  auto t = reasons("t before \"2024-01-01T00:00:00Z\"");
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t[0], "operator BEFORE is outside the executable subset");
}

TEST(ExecutableSubset, NullLiteral) {
  auto closure = closure_of({{"main.qel", "role \"Admin\"\n"}});
  auto ctx = build_resolution_context(closure);
  ExecutableScope scope{{"amount"}, std::nullopt, ctx, 0};
  // The null literal is built directly and is rejected as not a scalar, the same way a list
  // literal is.
  Expression e = Expression::binary(BinaryOp::Equal, Expression::variable("amount"), Expression::literal(nullptr));
  EXPECT_EQ(check_executable_subset(e, scope), std::vector<std::string>{"literal is not a scalar"});
}

// A chain far deeper than any call stack would allow.
TEST(ExecutableSubset, DeepChainIsWalkedWithoutRecursion) {
  auto closure = closure_of({{"main.qel", "role \"Admin\"\n"}});
  auto ctx = build_resolution_context(closure);
  Expression e = Expression::variable("amount");
  // Each step nests the previous tree as the left operand, so the "ghost" variable from i == 0
  // sits near the bottom of a tree 200000 levels deep and yields the single reason.
  for (int i = 0; i < 200000; ++i)
    e = Expression::binary(BinaryOp::Or, std::move(e), Expression::variable(i == 0 ? "ghost" : "amount"));
  ExecutableScope scope{{"amount"}, std::nullopt, ctx, 0};
  auto r = check_executable_subset(e, scope);
  EXPECT_EQ(r, std::vector<std::string>{"'ghost' does not resolve to a declared input field"});
}

}  // namespace
}  // namespace mq::modules
