/*
 * Checks how arbitrary names become Lean identifiers and how a list of names is made unique within
 * an identifier kind. It also checks the escaping that stops text from opening or closing a Lean
 * block comment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "projection/lean/identifiers.h"

namespace mq::projection::lean {
namespace {

TEST(LeanIdentifier, MapsNamesToLeanIdentifiers) {
  struct Row { std::string name, expected; };
  // Characters outside the identifier set become '_' one each ("日本" gives two), and a leading
  // digit or an empty name gets an "X" prefix. Reserved words such as end, at, theorem, Type and
  // Prop gain a trailing '_', while "type" is left alone.
  const std::vector<Row> rows = {
      {"2nd-step", "X2nd_step"}, {"", "X"},          {"end", "end_"},       {"Café", "Caf_"},
      {"!", "X_"},               {"Type", "Type_"},  {"Order", "Order"},    {"order line", "order_line"},
      {"at", "at_"},             {"suffices", "suffices_"}, {"Prop", "Prop_"}, {"type", "type"},
      {"__", "__"},              {"日本", "__"},     {"theorem", "theorem_"},
  };
  for (const Row& r : rows) EXPECT_EQ(lean_identifier(r.name), r.expected) << r.name;
}

std::vector<std::string> unique(std::vector<std::string_view> names, IdentifierKind kind = IdentifierKind::Domain) {
  return unique_lean_identifiers(names, kind);
}

TEST(LeanIdentifier, SuffixesWithinAKindUntilUnused) {
  struct Row {
    std::vector<std::string_view> names;
    std::vector<std::string> expected;
  };
  // A repeat takes the first suffix _2, _3 and so on whose result is not yet issued, and a later
  // name that equals an issued suffix is suffixed in turn ("A_2" becomes "A_2_2"). Case
  // differences do not collide.
  const std::vector<Row> rows = {
      {{"Order", "Order", "order"}, {"Order", "Order_2", "order"}},
      {{"A", "A", "A_2"}, {"A", "A_2", "A_2_2"}},
      {{"A", "A", "A", "A_2"}, {"A", "A_2", "A_3", "A_2_2"}},
      // "A!" and "A?" share the base "A_"; the suffixed "A__2" does not
      // collide with anything.
      {{"A!", "A?", "A__2"}, {"A_", "A__2", "A__2_2"}},
      {{"end", "end"}, {"end_", "end__2"}},
  };
  for (const Row& r : rows) EXPECT_EQ(unique(r.names), r.expected);
}

TEST(LeanIdentifier, PolicyIdsAvoidEarlierTheoremNames) {
  // Policy ids also reserve the _holds and _violated theorem names of other ids, whichever of the
  // two comes first.
  EXPECT_EQ(unique({"N", "N"}, IdentifierKind::Policy), (std::vector<std::string>{"N", "N_2"}));
  // "P_holds" would declare policy_P_holds, the theorem of policy_P.
  EXPECT_EQ(unique({"P", "P_holds", "P_violated"}, IdentifierKind::Policy),
            (std::vector<std::string>{"P", "P_holds_2", "P_violated_2"}));
  // A later id whose own theorems would clash with an earlier policy.
  EXPECT_EQ(unique({"A__holds", "A~"}, IdentifierKind::Policy), (std::vector<std::string>{"A__holds", "A__2"}));
  // Domain kinds do not reserve theorem names.
  EXPECT_EQ(unique({"P", "P_holds"}), (std::vector<std::string>{"P", "P_holds"}));
}

TEST(LeanCommentSafe, SeparatesEveryDashSlashPair) {
  struct Row { std::string in, out; };
  // A space goes between each adjacent '-' and '/', in either order, so no "-/" or "/-" survives
  // inside a Lean comment; runs of only dashes or only slashes are kept.
  const std::vector<Row> rows = {
      {"-/", "- /"}, {"/-", "/ -"}, {"-/-/", "- / - /"}, {"a -/ b", "a - / b"}, {"/--", "/ --"},
      {"--", "--"},  {"//", "//"},  {"plain", "plain"},  {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(lean_comment_safe(r.in), r.out) << r.in;
}

}  // namespace
}  // namespace mq::projection::lean
