// The names bound around an expression, held to substitution: each case
// binds its names (outermost first) to quantifiers over one marker each,
// and the use must be found at the binding and member that the expansion
// puts in its place, whatever hides what.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/bound_evaluate.h"
#include "evaluation/bound_names.h"
#include "evaluation/reference/evaluate.h"
#include "evaluation/reference/expand.h"
#include "fixture.h"

namespace mq {
namespace {

using namespace mq::test;

// The item binding i holds: its number as "m", its name as "id".
json::Value marker(size_t i) {
  json::Object o;
  o.insert_or_assign("m", json::Value(static_cast<uint64_t>(i)));
  o.insert_or_assign("id", json::Value("M" + std::to_string(i)));
  return json::Value(std::move(o));
}

TEST(BoundNames, EachUseIsTheBindingSubstitutionGivesItTo) {
  struct Case {
    std::vector<std::string_view> names;
    Expression use;
    std::optional<size_t> binding;   // none: no binding takes it
    std::optional<std::string> member;
  };
  const std::vector<Case> cases = {
      {{"a"}, v("a"), 0, std::nullopt},
      {{"a"}, v("a.m"), 0, "m"},
      {{"a"}, mem("a", "m"), 0, "m"},
      {{"a", "a"}, v("a"), 1, std::nullopt},                    // the inner binding hides the outer
      {{"a", "b", "a"}, mem("a", "m"), 2, "m"},
      {{"a", "b"}, v("a.id"), 0, "id"},
      {{"a", "a.m"}, v("a.m"), 0, "m"},                         // the outer binding's member first
      {{"a.m", "a"}, v("a.m"), 0, std::nullopt},                // the binding of the whole dotted name
      {{"a", "a.m", "a"}, v("a.m"), 1, std::nullopt},           // the outer a hidden, a.m takes it
      {{"a.m", "a"}, mem("a", "m"), 1, "m"},                 // a member access names its object only
      {{"b"}, v("a"), std::nullopt, std::nullopt},
      {{"ab"}, v("a"), std::nullopt, std::nullopt},
      {{"a"}, v("ab"), std::nullopt, std::nullopt},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    const Case& k = cases[c];
    auto use = bound_use(k.use, k.names);
    ASSERT_EQ(use.has_value(), k.binding.has_value()) << c;
    if (!use) continue;
    EXPECT_EQ(use->binding, *k.binding) << c;
    EXPECT_EQ(use->member, k.member) << c;

    // The value the found binding's marker holds there.
    json::Value expected = marker(*k.binding);
    if (k.member) expected = *expected.find(*k.member);
    Expression e = eq(Expression(k.use), lit(expected));
    for (size_t i = k.names.size(); i-- > 0;) {
      json::Array one;
      one.push_back(marker(i));
      e = q(Quantifier::ForAll, std::string(k.names[i]).c_str(), arr(std::move(one)), std::move(e));
    }
    Graph g;
    auto policy = Policy::from_json(R"({"id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "P",
        "namespace": "default", "version": {"major": 1, "minor": 0, "patch": 0}, "expression": {"Literal": true},
        "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": []})");
    ASSERT_TRUE(policy);
    auto expanded = expand_expression(e, g);
    ASSERT_TRUE(expanded) << c;
    auto reference = evaluate_three_valued(*policy, *expanded, g);
    ASSERT_TRUE(reference) << c;
    EXPECT_EQ(*reference, TriState::True) << c;
    // The bound walk reads the same.
    auto bound = evaluate_with_bindings(*policy, e, g);
    ASSERT_TRUE(bound) << c;
    EXPECT_EQ(*bound, TriState::True) << c;
  }
}

}  // namespace
}  // namespace mq
