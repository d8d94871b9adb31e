/*
 * Checks operation validation through full application-contract resolution. Each case builds an
 * operation from ordered clause groups, appends it to a fixed module of roles, entities, records
 * and policies, and resolves that module as the entry. The EveryMessage table asserts that each
 * broken operation yields exactly one diagnostic with a given code and message, placed at the
 * operation's first line. Other tests cover reporting every reachable failure kind that lacks a
 * code, the lower_snake_case rule, failure-code uniqueness across two modules, and agreement
 * between an operation contract's streamed JSON and its value form.
 */
#include "module/operation_validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "json_member.h"
#include "module/contract_pipeline/resolve_contract.h"
#include "support/json_read.h"
#include "support/json_write.h"

namespace mq::modules {
namespace {

// Records, entities, roles and policies every operation below refers to.
constexpr const char* kTypes =
    "@namespace \"n\"\n"
    "role \"Clerk\"\n"
    "entity \"Plain\"\n"
    "entity \"Account\" { key id: string\n balance: int\n version: int\n note: string optional\n"
    " label: string default \"x\" }\n"
    "entity \"Other\" { key id: string }\n"
    "entity \"Ledger\" { key id: string\n version: decimal }\n"
    "record AccountKey { id: string }\n"
    "record NoKey { balance: int }\n"
    "record Open { id: string\n balance: int\n version: int\n label: string }\n"
    "record OpenOptional { id: string\n balance: int\n version: int optional }\n"
    "record OpenShort { id: string\n balance: int }\n"
    "record OpenText { id: string\n balance: string\n version: int }\n"
    "record Update { id: string\n balance: int\n version: int }\n"
    "record UpdateExtra { id: string\n version: int\n extra: string }\n"
    "record UpdateRev { id: string\n rev: int }\n"
    "record UpdateText { id: string\n balance: string\n version: int }\n"
    "record LedgerUpdate { id: string\n version: decimal }\n"
    "record Checked { id: string (min_length 1)\n version: int }\n"
    "record View { id: string\n balance: int }\n"
    "record BadView { id: string\n ghost: int }\n"
    "policy Positive per Constraint Obligation priority 1 as: input.balance > 0\n"
    "policy Limit per Constraint Obligation priority 1 as: state.limit > 0\n"
    "policy Derived per Derivation Obligation priority 1 as: true\n"
    "policy Bare as: true\n";

// Clause groups of an operation, in canonical order; a case replaces some.
using Clauses = std::vector<std::pair<std::string, std::string>>;

// A mutating operation used as the base of most cases. It has all fourteen groups in canonical
// order, three failures covering missing state, concurrency conflict and idempotency conflict,
// idempotency keyed by id, and optimistic concurrency on Update's int version field.
const Clauses kMutate = {
    {"intent", "intent \"Update the account\""},
    {"direction", "direction inbound"},
    {"actor", "actor Clerk"},
    {"access", "access public"},
    {"input", "input Update"},
    {"output", "output View"},
    {"state", "state Account"},
    {"effect", "effect mutates Account"},
    {"transaction", "transaction single_aggregate"},
    {"failure",
     "failure account_missing for missing_state \"no such account\"\n"
     "failure stale_version for concurrency_conflict \"stale\"\n"
     "failure duplicate_request for idempotency_conflict \"repeated\""},
    {"idempotency", "idempotency keyed_by id"},
    {"concurrency", "concurrency optimistic_version version"},
    {"evidence", "evidence operation_trace"},
    {"lifecycle", "lifecycle synchronous_request_response"},
};

// Returns a copy of base with the text of each named group replaced, keeping base's order. A
// change naming a group absent from base is ignored. Replacement text may hold several clauses or
// another group's clause, which is how the ordering and duplicate cases are built.
Clauses with(Clauses base, const std::map<std::string, std::string>& changes) {
  for (auto& [group, text] : base)
    if (auto it = changes.find(group); it != changes.end()) text = it->second;
  // An empty replacement text is kept here and dropped only when operation_text writes the block,
  // which removes that clause.
  return base;
}

// kCreate swaps in the Open record, a creates effect, unique-key concurrency on id and failures
// that match it; the writer test below requires it to resolve without error.
const Clauses kCreate = with(kMutate, {{"input", "input Open"},
                                       {"effect", "effect creates Account"},
                                       {"failure",
                                        "failure account_exists for concurrency_conflict \"exists\"\n"
                                        "failure duplicate_request for idempotency_conflict \"repeated\""},
                                       {"concurrency", "concurrency unique_key id"}});
// kRead is the read-only variant: AccountKey input, read_only transaction, inherent idempotency,
// snapshot concurrency and only the missing-state failure.
const Clauses kRead = with(kMutate, {{"input", "input AccountKey"},
                                     {"effect", "effect reads Account"},
                                     {"transaction", "transaction read_only"},
                                     {"failure", "failure account_missing for missing_state \"no such account\""},
                                     {"idempotency", "idempotency inherent"},
                                     {"concurrency", "concurrency read_snapshot"}});

// Each non-empty group becomes one indented line inside the operation block; a group text with
// embedded newlines puts its later clauses on following lines without indentation.
std::string operation_text(const std::string& name, const Clauses& clauses) {
  std::string s = "operation " + name + " {\n";
  for (const auto& [group, text] : clauses)
    if (!text.empty()) s += "  " + text + "\n";
  return s + "}\n";
}

// Builds the JSON object from module name to source text that resolve_application_contract reads,
// members in the given order.
std::string sources(const std::vector<std::pair<std::string, std::string>>& modules) {
  json::Writer w;
  w.begin_object();
  for (const auto& [k, v] : modules) w.key(k).string(v);
  w.end_object();
  return w.take();
}

// Every case uses the operation name X, appended after kTypes in the single entry module main.qel,
// so diagnostics name 'X' and main.qel.
Expected<ApplicationContractDocument, Diagnostics> resolve_operation(const Clauses& clauses) {
  return resolve_application_contract("main.qel", sources({{"main.qel", std::string(kTypes) + operation_text("X", clauses)}}));
}

// Each case must fail with exactly one diagnostic. Phase-one cases show several readiness reasons
// joined with "; " into one APP001 message. Phase-two cases each break a single rule on an
// otherwise valid base.
TEST(OperationValidation, EveryMessage) {
  struct Case {
    Clauses clauses;
    const char* code;
    std::string message;
  } cases[] = {
      // Phase one: one diagnostic with every reason.
      {with(kMutate, {{"intent", "intent \"a\" intent \"b\""}, {"lifecycle", ""}}), "APP001",
       "operation 'X' is not generation-ready: duplicate intent clause; missing lifecycle clause"},
      {with(kMutate, {{"input", "state Account input Update"}, {"state", ""}}), "APP001",
       "operation 'X' is not generation-ready: clauses out of canonical order"},
      {with(kMutate, {{"failure", ""}}), "APP001", "operation 'X' is not generation-ready: missing failure clause"},
      {with(kMutate, {{"intent", "intent \" \u00a0\u2003\""}}), "APP001",
       "operation 'X' is not generation-ready: intent text is empty"},
      {with(kMutate, {{"direction", "direction outbound"}}), "APP001",
       "operation 'X' is not generation-ready: direction 'outbound' is unsupported in v0.1"},
      {with(kMutate, {{"actor", "actor anonymous"},
                      {"access", "access policy_governed by Positive at precondition fails with account_missing"}}),
       "APP001", "operation 'X' is not generation-ready: actor anonymous is legal only with access public"},
      {with(kRead, {{"transaction", "transaction single_aggregate"}}), "APP001",
       "operation 'X' is not generation-ready: transaction 'single_aggregate' does not pair with effect reads; "
       "read_only is required"},
      {with(kCreate, {{"transaction", "transaction read_only"}}), "APP001",
       "operation 'X' is not generation-ready: transaction 'read_only' does not pair with a write effect; "
       "single_aggregate is required"},
      // Phase two.
      {with(kRead, {{"failure", "failure account_missing for missing_state, POLICY \"gone\""}}), "APP008",
       "failure 'account_missing' of operation 'X' names unknown kind 'POLICY'"},
      {with(kMutate, {{"effect", "effect MUTATES Account"}}), "APP001", "effect 'MUTATES' of operation 'X' is unsupported"},
      {with(kRead, {{"actor", "actor Ghost"}}), "APP002", "actor 'Ghost' of operation 'X' does not resolve to a role"},
      {with(kRead, {{"input", "input Nope"}}), "APP002", "input 'Nope' of operation 'X' does not resolve in the symbol table"},
      {with(kRead, {{"output", "output Account"}}), "APP006",
       "output 'Account' of operation 'X' resolves to entity; a record is required"},
      {with(kRead, {{"state", "state Plain"}}), "APP011", "state 'Plain' of operation 'X' lacks a typed body"},
      {with(kRead, {{"state", "state View"}}), "APP002", "state 'View' of operation 'X' does not resolve to an entity"},
      {with(kRead, {{"effect", "effect reads View"}}), "APP002",
       "effect target 'View' of operation 'X' does not resolve to an entity"},
      {with(kRead, {{"effect", "effect reads Other"}}), "APP011",
       "effect target 'Other' of operation 'X' differs from state 'Account'"},
      {with(kRead, {{"failure", "failure CARD_declined for missing_state \"x\""}}), "APP008",
       "failure code 'CARD_declined' in operation 'X' is not lower_snake_case"},
      {with(kRead, {{"failure", "failure card__declined for missing_state \"x\""}}), "APP008",
       "failure code 'card__declined' in operation 'X' is not lower_snake_case"},
      {with(kRead, {{"failure", "failure _declined for missing_state \"x\""}}), "APP008",
       "failure code '_declined' in operation 'X' is not lower_snake_case"},
      {with(kRead, {{"failure", "failure gone for missing_state \"x\"\nfailure gone for policy \"y\""}}), "APP008",
       "failure code 'gone' is not unique in the resolved closure"},
      {with(kRead, {{"failure", "failure gone for missing_state \"  \""}}), "APP008",
       "failure 'gone' in operation 'X' has an empty meaning"},
      {with(kRead, {{"failure", "failure gone for missing_state \"x\"\nfailure lost for missing_state \"y\""}}),
       "APP008", "failure kind MissingState appears on more than one failure of operation 'X'"},
      {with(kRead, {{"failure", "failure other for policy \"x\""}}), "APP008",
       "operation 'X' has a reachable MissingState path with no declared failure code"},
      {with(kMutate, {{"idempotency", "idempotency keyed_by nope"}}), "APP009",
       "strategy field 'nope' of operation 'X' must be a required scalar input field"},
      {with(kMutate, {{"input", "input LedgerUpdate"}, {"output", "output AccountKey"}, {"state", "state Ledger"},
                      {"effect", "effect mutates Ledger"}}),
       "APP009", "strategy field 'version' of operation 'X' must be a required int"},
      {with(kMutate, {{"input", "input UpdateRev"}, {"concurrency", "concurrency optimistic_version rev"}}), "APP009",
       "strategy field 'rev' of operation 'X' has no compatible required state field"},
      {with(kRead, {{"idempotency", "idempotency keyed_by id"},
                    {"failure",
                     "failure account_missing for missing_state \"x\"\nfailure again for idempotency_conflict \"y\""}}),
       "APP009", "idempotency strategy of operation 'X' falls outside the \xC2\xA7" "4 strategy/effect pairing"},
      {with(kMutate, {{"concurrency", "concurrency read_snapshot"}}), "APP009",
       "concurrency strategy of operation 'X' falls outside the \xC2\xA7" "4 strategy/effect pairing"},
      {with(kRead, {{"idempotency", "idempotency not_applicable(READ_ONLY, \"pure\")"}}), "APP010",
       "not_applicable reason 'READ_ONLY' on operation 'X' is not proven by its effect"},
      {with(kMutate, {{"idempotency", "idempotency not_applicable(read_only, \"pure\")"}}), "APP010",
       "not_applicable idempotency on write operation 'X' has no reachable proof"},
      {with(kRead, {{"input", "input NoKey"}}), "APP011",
       "operation 'X' has no required input field matching entity key 'id'"},
      {with(kCreate, {{"input", "input OpenText"}}), "APP011",
       "input field 'balance' of operation 'X' is not compatible with its state field"},
      {with(kCreate, {{"input", "input OpenOptional"}}), "APP011",
       "optional input field 'version' sources required state field of operation 'X' with no default"},
      {with(kCreate, {{"input", "input OpenShort"}}), "APP011",
       "create of operation 'X' cannot construct required state field 'version'"},
      {with(kMutate, {{"input", "input UpdateExtra"}}), "APP011",
       "mutate of operation 'X' contains unmapped input field 'extra'"},
      {with(kMutate, {{"input", "input UpdateText"}}), "APP011",
       "input field 'balance' of operation 'X' is not compatible with its state field"},
      {with(kRead, {{"output", "output BadView"}}), "APP011",
       "output field 'ghost' of operation 'X' cannot project a same-named compatible state field"},
      {with(kMutate, {{"access", "access policy_governed by Positive at postcondition fails with account_missing"}}),
       "APP007", "enforcement point 'postcondition' on operation 'X' is reserved; only precondition is executable"},
      {with(kMutate, {{"access", "access policy_governed by Nope at precondition fails with account_missing"}}),
       "APP007", "policy 'Nope' bound by operation 'X' does not resolve"},
      {with(kMutate, {{"access", "access policy_governed by Derived at precondition fails with account_missing"}}),
       "APP007", "policy 'Derived' bound by operation 'X' is not a constraint policy"},
      {with(kMutate, {{"access", "access policy_governed by Bare at precondition fails with account_missing"}}),
       "APP007", "policy 'Bare' bound by operation 'X' is not a constraint policy"},
      {with(kMutate, {{"access", "access policy_governed by Limit at precondition fails with account_missing"}}),
       "APP007",
       "policy 'Limit' bound by operation 'X' is not evaluable: 'state.limit' does not resolve to a declared state "
       "field"},
      {with(kMutate, {{"access", "access policy_governed by Positive at precondition fails with nope_code"}}),
       "APP008", "policy binding of operation 'X' names undeclared failure code 'nope_code'"},
  };
  // kTypes ends with a newline, so its newline count N is also its line count and the operation
  // header sits on line N + 1. Every diagnostic here is expected at that line, column 1, whichever
  // clause caused it.
  const uint64_t operation_line = static_cast<uint64_t>(std::count(kTypes, kTypes + std::strlen(kTypes), '\n')) + 1;
  for (const auto& c : cases) {
    auto r = resolve_operation(c.clauses);
    const std::string text = operation_text("X", c.clauses);
    ASSERT_FALSE(r) << text;
    // On failure the full diagnostics JSON is printed, so any extra diagnostics can be seen.
    ASSERT_EQ(r.error().size(), 1u) << text << diagnostics_json(r.error());
    const auto& d = r.error()[0];
    EXPECT_EQ(d.code(), c.code) << text;
    EXPECT_EQ(d.message, c.message) << text;
    EXPECT_EQ(d.logical_module_id, "main.qel");
    EXPECT_EQ(d.line, operation_line) << "the operation's own line";
    EXPECT_EQ(d.column, 1u);
  }
}

// Checked gives id a min_length constraint, which makes input validation reachable, and the
// failure list drops account_missing, so two kinds stay uncovered. Both are reported as separate
// diagnostics, input validation first.
TEST(OperationValidation, ReachableFailureKindsAreAllReported) {
  // A mutates operation whose input has a constrained field and that
  // declares neither input_validation nor missing_state.
  auto r = resolve_operation(with(kMutate, {{"input", "input Checked"},
                                            {"failure",
                                             "failure stale_version for concurrency_conflict \"stale\"\n"
                                             "failure duplicate_request for idempotency_conflict \"repeated\""}}));
  ASSERT_FALSE(r);
  std::vector<std::string> messages;
  for (const auto& d : r.error()) messages.push_back(d.message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "operation 'X' has a reachable InputValidation path with no declared failure code",
                          "operation 'X' has a reachable MissingState path with no declared failure code"}));
}

// Digits may lead and a single letter suffices. Upper case, a doubled, leading or trailing
// underscore, the empty string, non-ASCII bytes and a hyphen are all refused.
TEST(OperationValidation, LowerSnakeCase) {
  for (const char* ok : {"card_declined_2", "2fa", "a", "not_found"}) EXPECT_TRUE(is_lower_snake_case(ok)) << ok;
  for (const char* bad : {"CARD_declined", "card__declined", "_declined", "declined_", "", "caf\xC3\xA9", "a-b"})
    EXPECT_FALSE(is_lower_snake_case(bad)) << bad;
}

// Two modules declare the same failure code; uniqueness spans the whole closure, and the single
// diagnostic lands on the module indexed second.
TEST(OperationValidation, FailureCodesAreSharedAcrossModulesInIndexOrder) {
  const std::string a = std::string(kTypes) +
                        operation_text("X", with(kRead, {{"failure", "failure not_found for missing_state \"x\""}}));
  const std::string b = "@namespace \"m\"\nimport { Account, AccountKey, View, Clerk } from \"./main.qel\"\n" +
                        operation_text("Y", with(kRead, {{"failure", "failure not_found for missing_state \"y\""}}));
  // Each declaration text is found at its first occurrence, which for all four is the declaration
  // itself, and is prefixed with export.
  std::string patched = a;
  // Account, AccountKey, View and Clerk are imported by name, so export them.
  for (std::string decl : {"role \"Clerk\"", "entity \"Account\"", "record AccountKey", "record View"})
    patched.replace(patched.find(decl), decl.size(), "export " + decl);
  // b.qel is the entry and imports main.qel; b.qel is indexed first.
  auto r = resolve_application_contract("b.qel", sources({{"main.qel", patched}, {"b.qel", b}}));
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().size(), 1u) << diagnostics_json(r.error());
  EXPECT_EQ(r.error()[0].message, "failure code 'not_found' is not unique in the resolved closure");
  // main.qel is indexed after b.qel, so the duplicate is reported there even though main.qel comes
  // first in the sources JSON.
  EXPECT_EQ(r.error()[0].logical_module_id, "main.qel");
}

// Every variant of the tagged members, written by the streaming writer and
// by to_json_value: the same content.
TEST(OperationContract, WriterAndValueAgree) {
  // Across these variants, each of the four tagged members takes every kind in the expected set
  // below. That means anonymous and role actors, public and policy-governed access, three
  // idempotency kinds and three concurrency kinds.
  std::vector<Clauses> variants = {
      kMutate,
      kCreate,
      kRead,
      with(kRead, {{"actor", "actor anonymous"}, {"idempotency", "idempotency not_applicable(read_only, \"pure\")"}}),
      with(kMutate, {{"access",
                      "access policy_governed by Positive at precondition fails with account_missing, Positive at "
                      "precondition fails with stale_version"}}),
  };
  // Each tag is stored as compact JSON, so string tags keep their quotes, as the expected set
  // shows.
  std::set<std::string> kinds;
  for (const auto& v : variants) {
    auto r = resolve_operation(v);
    ASSERT_TRUE(r) << operation_text("X", v) << diagnostics_json(r.error());
    ASSERT_EQ(r->contract.operations.size(), 1u);
    const OperationContract& op = r->contract.operations[0];
    json::Writer w;
    op.write_json(w);
    // Parsing the streamed text back allows comparison with to_json_value as values rather than as
    // text. The prefix and suffix checks below then pin the streamed key order at both ends.
    auto streamed = json::parse(w.str());
    ASSERT_TRUE(streamed);
    EXPECT_EQ(*streamed, op.to_json_value()) << w.str();
    EXPECT_TRUE(w.str().starts_with("{\"id\":\"n.operation.X\",\"name\":\"X\",\"intent\":")) << w.str();
    EXPECT_TRUE(w.str().ends_with(
        ",\"evidence\":\"operation_trace\",\"lifecycle\":\"synchronous_request_response\"}"))
        << w.str();
    // Each tagged member is an object whose kind field names its variant.
    for (const char* key : {"actor", "access", "idempotency", "concurrency"})
      kinds.insert(json::to_compact(test::json_member(test::json_member(*streamed, key), "kind")));
  }
  // Every variant of the four tagged members came up.
  EXPECT_EQ(kinds, (std::set<std::string>{"\"anonymous\"", "\"role\"", "\"public\"", "\"policy_governed\"",
                                          "\"keyed_by\"", "\"inherent\"", "\"not_applicable\"", "\"unique_key\"",
                                          "\"optimistic_version\"", "\"read_snapshot\""}));

  // This line runs only if the loop's ASSERT_TRUE passed for the same variant, so the result is
  // not checked again.
  auto anonymous = resolve_operation(variants[3]);
  json::Writer w;
  anonymous->contract.operations[0].write_json(w);
  // An anonymous actor carries only its kind, with no data member, and public access follows it
  // directly. The not_applicable data holds only the explanation text.
  EXPECT_NE(w.str().find("\"actor\":{\"kind\":\"anonymous\"},\"access\":{\"kind\":\"public\"},"), std::string::npos);
  EXPECT_NE(w.str().find("\"idempotency\":{\"kind\":\"not_applicable\",\"data\":{\"explanation\":\"pure\"}}"),
            std::string::npos);
  auto governed = resolve_operation(variants[4]);
  // Two bindings to the same policy at the same point are both kept, in declaration order, each
  // with its own failure code.
  const auto& bindings = governed->contract.operations[0].access.bindings;
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[0].failure_code, "account_missing");
  EXPECT_EQ(bindings[1].failure_code, "stale_version");
}

}  // namespace
}  // namespace mq::modules
