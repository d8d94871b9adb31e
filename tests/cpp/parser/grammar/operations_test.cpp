// Operation declarations and their clauses.
#include <gtest/gtest.h>

#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

// Parses an operation declaration and returns the shapes of its clauses in source order, joined by
// blanks. The clause list is taken as the root's second child. Each clause's first child is
// printed, so the wrapper node around a clause never appears. A keyword-only clause such as
// lifecycle shows as its bare rule name. A failed parse returns "error: " plus the message,
// without the line and column, so a mismatch shows up directly in the EXPECT_EQ output.
std::string clauses(std::string_view text) {
  auto r = LanguageParser::parse(R::operation_decl, text);
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (ParseNode clause : child(r->root(), 1).children()) {
    ParseNode inner = child(clause, 0);
    // The blank goes only between entries, so a body with no clauses gives the empty string rather
    // than an error.
    out += (out.empty() ? "" : " ") + shape(inner);
  }
  return out;
}

TEST(Operation, EveryClause) {
  // An empty body still has the clause-list child; it just holds no clauses, so the result is "".
  EXPECT_EQ(clauses("operation Ping { }"), "");
  // Clauses may appear in any order and may repeat, as the two intents show. Each one is listed
  // where it occurs, and clauses whose values make no nodes print without parentheses.
  EXPECT_EQ(clauses("operation Op {\n"
                    "  lifecycle synchronous_request_response\n"
                    "  evidence operation_trace\n"
                    "  concurrency read_snapshot\n"
                    "  idempotency inherent\n"
                    "  failure OutOfStock for missing_state, policy \"no stock\"\n"
                    "  transaction read_only\n"
                    "  effect mutates sales.Order\n"
                    "  state Cart\n"
                    "  output Receipt\n"
                    "  input Order\n"
                    "  access public\n"
                    "  actor anonymous\n"
                    "  direction Outbound\n"
                    "  intent \"Place\" intent \"again\"\n"
                    "}"),
            "lifecycle_clause evidence_clause concurrency_clause idempotency_clause "
            "failure_clause(identifier failure_kind failure_kind string_literal) "
            "transaction_clause(transaction_kind) effect_clause(effect_kind symbol_ref(identifier identifier)) "
            "state_clause(symbol_ref(identifier)) output_clause(symbol_ref(identifier)) "
            "input_clause(symbol_ref(identifier)) access_clause actor_clause "
            "direction_clause(direction_kind) intent_clause(string_literal) intent_clause(string_literal)");
  // Clause keywords match in any case, and actor also takes a dotted symbol reference, here two
  // identifiers.
  EXPECT_EQ(clauses("operation Op { ACCESS PUBLIC actor sales.Clerk }"),
            "access_clause actor_clause(symbol_ref(identifier identifier))");
  // A single access clause holds both comma-separated policy bindings. The binding's symbol may be
  // one part or dotted.
  EXPECT_EQ(clauses("operation Op { access policy_governed by CanPlace at precondition fails with "
                    "NotAllowed, audit.Logged at postcondition fails with AuditFailed }"),
            "access_clause(policy_governed_clause(policy_binding(symbol_ref(identifier) enforcement_point "
            "identifier) policy_binding(symbol_ref(identifier identifier) enforcement_point identifier)))");
  // Repeated idempotency and concurrency clauses each make their own clause node instead of
  // merging.
  EXPECT_EQ(clauses("operation Op { idempotency keyed_by requestId idempotency not_applicable ( read_only , "
                    "\"pure\" ) concurrency unique_key orderId concurrency optimistic_version revision }"),
            "idempotency_clause(idempotency_keyed(identifier)) idempotency_clause(not_applicable_value("
            "na_reason string_literal)) concurrency_clause(concurrency_unique(identifier)) "
            "concurrency_clause(concurrency_optimistic(identifier))");
  // The multi-word keywords also match with no blank inside ("atprecondition", "failswith").
  // full_shape proves the whole text was consumed.
  EXPECT_EQ(full_shape(R::policy_binding, "CanPlace atprecondition failswith NotAllowed"),
            "policy_binding(symbol_ref(identifier) enforcement_point identifier)");
}

TEST(Operation, Rejections) {
  // Parsing from program turns a clause that stops early into a rejection rather than a "partial"
  // result. The last case is the accepted control.
  check_shapes({
      {R::program, "operation Op { failure F for missing_state, policy }", "reject"},
      {R::program, "operation Op { failure F for missing_state, \"m\" }", "reject"},
      {R::program, "operation Op { access policy_governed by }", "reject"},
      {R::program, "operation Op { actor anonymousUser }", "reject"},
      {R::program, "operation Op { idempotency not_applicable(read_only) }", "reject"},
      {R::program, "operation Op { idempotency not_applicable(write, \"x\") }", "reject"},
      {R::program, "operation Op { concurrency optimistic }", "reject"},
      {R::program, "operation Op { intent \"a\"; intent \"b\" }", "reject"},
      {R::program, "operation Op { intent \"a\", intent \"b\" }", "reject"},
      {R::program, "operation Op { effect creates }", "reject"},
      {R::program, "operation Op { direction sideways }", "reject"},
      {R::program, "operation Op { effect mutates sales.Order }", "ok"},
  });
}

}  // namespace
}  // namespace mq::parser::testing
