/*
 * Checks that each kind of ParseError renders a fixed text through message() and a structured form
 * through debug(), and that an Expected<void, ParseError> can carry one as its failure. Each test
 * is a table of errors with the exact text they must produce.
 */
#include <gtest/gtest.h>

#include "parser/parse_error.h"
#include "support/expected.h"

namespace mq {
namespace {

using PE = ParseError;

// Optional fields add a suffix only when they are set: no span, no suggestion or an empty export
// list leaves the base text. The undefined_entity and undefined_resource helpers report position
// 0:0, and an empty cycle still prints the prefix.
TEST(ParseError, MessageTable) {
  struct Row { ParseError error; const char* message; };
  const Row rows[] = {
      {PE::SyntaxError{"m", 3, 7}, "Syntax error at 3:7: m"},
      {PE::UnsupportedExpression{"Binary", std::nullopt}, "Unsupported expression 'Binary'"},
      {PE::UnsupportedExpression{"Binary", "1:2"}, "Unsupported expression 'Binary' at 1:2"},
      {PE::GrammarError{"bad"}, "Grammar error: bad"},
      {PE::undefined_entity("Warehouse"), "Undefined entity: Warehouse at 0:0"},
      {PE::undefined_resource("Cash"), "Undefined resource: Cash at 0:0"},
      {PE::UndefinedVariable{"x", 1, 2}, "Undefined variable: x at 1:2"},
      {PE::DuplicateDeclaration{"Entity 'A' already declared", 0, 0},
       "Duplicate declaration: Entity 'A' already declared at 0:0"},
      {PE::TypeError{"msg", "loc"}, "Type error at loc: msg"},
      {PE::InvalidExpression{"e"}, "Invalid expression: e"},
      {PE::InvalidQuantity{"q"}, "Invalid quantity: q"},
      {PE::Validation{"v"}, "Validation error: v"},
      {PE::NamespaceNotFound{"shop", 4, 5, std::nullopt}, "Namespace 'shop' not found at 4:5"},
      {PE::NamespaceNotFound{"shop", 4, 5, "shops"}, "Namespace 'shop' not found at 4:5. Did you mean 'shops'?"},
      {PE::ModuleNotFound{"lib/x", 2, 1}, "Module 'lib/x' not found at 2:1"},
      {PE::SymbolNotExported{"S", "m", 1, 1, {}}, "Symbol 'S' is not exported by module 'm' at 1:1"},
      {PE::SymbolNotExported{"S", "m", 1, 1, {"a", "b"}},
       "Symbol 'S' is not exported by module 'm' at 1:1. Available exports: a, b"},
      {PE::CircularDependency{{"a", "b", "a"}}, "Circular dependency detected: a -> b -> a"},
      {PE::CircularDependency{{}}, "Circular dependency detected: "},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so every mismatching row is reported, not just the first one.
  for (const Row& r : rows) EXPECT_EQ(r.error.message(), r.message);
}

TEST(ParseError, CarriedByExpected) {
  // A default-constructed Expected<void, ...> holds success and converts to true.
  Expected<void, ParseError> ok;
  EXPECT_TRUE(ok);
  // grammar() builds a GrammarError, so the message gains the "Grammar error: " prefix seen in
  // MessageTable.
  Expected<void, ParseError> failed = unexpected(ParseError::grammar("Failed to add flow: Resource not found"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Grammar error: Failed to add flow: Resource not found");
}

TEST(ParseError, DebugForm) {
  struct Row { ParseError error; const char* debug; };
  const Row rows[] = {
      {PE::SyntaxError{"m", 3, 7}, R"(SyntaxError { message: "m", line: 3, column: 7 })"},
      {PE::GrammarError{"say \"hi\"\n"}, R"(GrammarError("say \"hi\"\n"))"},
      {PE::UnsupportedExpression{"k", std::nullopt}, R"(UnsupportedExpression { kind: "k", span: None })"},
      {PE::NamespaceNotFound{"n", 1, 2, "s"},
       R"(NamespaceNotFound { namespace: "n", line: 1, column: 2, suggestion: Some("s") })"},
      {PE::SymbolNotExported{"S", "m", 1, 1, {"a"}},
       R"(SymbolNotExported { symbol: "S", module: "m", line: 1, column: 1, available_exports: ["a"] })"},
      {PE::CircularDependency{{"a", "b"}}, R"(CircularDependency { cycle: ["a", "b"] })"},
      {PE::Validation{"caf\xC3\xA9\x01"}, R"(Validation("café\u{1}"))"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.error.debug(), r.debug);
}

}  // namespace
}  // namespace mq
