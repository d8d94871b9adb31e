/*
 * Tests the semantic closure, which turns each declaration in a resolved closure into a canonical
 * JSON envelope with an identity. Next to these envelopes the closure holds resolved references,
 * namespace bindings, the import graph and per-module content hashes. semantic_closure_of runs the
 * steps in order: closure_of, build_resolution_context, build_application_contract,
 * build_semantic_closure. The tests cover declaration order by kind, the canonical data shape of
 * each kind, how unresolved references are kept, and duplicate indexes for equal content. They
 * also cover the built-in std module, hashes that survive layout changes, and a very deep policy
 * through resolve_application_contract.
 */
#include "module/semantic_closure/semantic_closure.h"

#include <gtest/gtest.h>

#include "identity/concept_id.h"
#include "json_member.h"
#include "module/contract_pipeline/content_hashes.h"
#include "module/contract_pipeline/resolve_contract.h"
#include "module/semantic_closure/canonical_declaration.h"
#include "support/content_hash.h"
#include "support/digests.h"
#include "support/json_read.h"
#include "support/json_write.h"
#include "test_sources.h"

namespace mq::modules {
namespace {

using test::json_member;
using testing::closure_of;

// Runs the whole pipeline on in-memory sources. A failed contract fails the test and prints its
// diagnostics, and the closure is then built from an empty ApplicationContract so the test can go
// on.
SemanticClosure semantic_closure_of(const std::vector<std::pair<std::string, std::string>>& modules,
                                    const std::string& entry = "main.qel") {
  auto closure = closure_of(modules, entry);
  auto ctx = build_resolution_context(closure);
  auto contract = build_application_contract(ctx);
  EXPECT_TRUE(contract) << (contract ? "" : diagnostics_json(contract.error()));
  return build_semantic_closure(closure, contract ? *contract : ApplicationContract{});
}

// The kind is a string member of each declaration's JSON envelope.
std::string kind_of(const SemanticDeclaration& d) { return json_member(d.declaration, "kind").as_string(); }

std::string compact(const json::Value& v) { return json::to_compact(v); }

// Expected compact text of a reference target: a declaration envelope wrapping a concept envelope
// whose id is the text form of concept_id(ns, name), with "data" before "kind" as in the canonical
// output.
std::string target_text(std::string_view ns, std::string_view name) {
  return "{\"data\":{\"id\":{\"data\":{\"id\":\"" + concept_id(ns, name).to_string() +
         "\"},\"kind\":\"concept\"}},\"kind\":\"declaration\"}";
}

// Linear scan for the first declaration of the kind whose data.name equals name. An empty name
// matches the first of that kind even when it has no name, as the role binding lookup relies on.
// Returns null when nothing matches.
const SemanticDeclaration* find_declaration(const SemanticClosure& c, std::string_view kind, std::string_view name) {
  for (const auto& d : c.semantic_declarations) {
    const json::Value* data = d.declaration.find("data");
    const json::Value* n = data ? data->find("name") : nullptr;
    if (kind_of(d) == kind && (name.empty() || (n && n->as_string() == name))) return &d;
  }
  return nullptr;
}

// The declaration find_declaration finds; none fails the test and reads as an
// empty one.
const SemanticDeclaration& declaration(const SemanticClosure& c, std::string_view kind, std::string_view name) {
  if (const SemanticDeclaration* d = find_declaration(c, kind, name)) return *d;
  ADD_FAILURE() << "no " << kind << " named " << name;
  // A function-local static gives the returned reference storage that outlives the call.
  static const SemanticDeclaration none;
  return none;
}

// A read operation and what it needs, in namespace n.
constexpr const char* kReadOperation =
    "role \"Clerk\"\n"
    "entity \"Account\" { key id: string\n balance: int }\n"
    "record AccountKey { id: string }\n"
    "record View { id: string\n balance: int }\n"
    "policy Known per Constraint Obligation priority 1 as: actor.role = role<Clerk>\n"
    "policy Open per Constraint Obligation priority 1 as: input.id != \"\"\n"
    "operation Get {\n intent \"Read\"\n direction inbound\n actor Clerk\n"
    " access policy_governed by Known at precondition fails with denied, Open at precondition fails with denied\n"
    " input AccountKey\n output View\n state Account\n effect reads Account\n transaction read_only\n"
    " failure missing for missing_state \"no account\"\n failure denied for policy \"not allowed\"\n"
    " idempotency inherent\n concurrency read_snapshot\n evidence operation_trace\n"
    " lifecycle synchronous_request_response\n}\n";

// Canonical decimals drop trailing fractional zeros and a bare point, and negative zero becomes
// "0". For example "-0.0" gives "0" and "3600000.0" gives "3600000", while the integer zeros in
// "100" stay.
TEST(CanonicalDeclaration, DecimalText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"1.50", "1.5"}, {"0.000", "0"}, {"10.00", "10"}, {"0.001", "0.001"}, {"-2.50", "-2.5"},
               {"-0.0", "0"},   {"7", "7"},     {"100", "100"},   {"3600000.0", "3600000"}};
  // The parse result is dereferenced directly, so every input here must parse.
  for (const auto& c : cases) EXPECT_EQ(canonical_decimal_text(*Decimal::parse(c.in)), c.out) << c.in;
}

// One module holding one or two declarations of many kinds, to fix the order of kinds and the
// canonical data of each.
TEST(SemanticClosure, RankOrderAndRecordForms) {
  auto c = semantic_closure_of({{"main.qel",
                                 "@namespace \"n\"\n"
                                 "metric \"m\" as: sum(flows.quantity) @unit \"kg\" @window 2 \"hours\"\n"
                                 "ConceptChange \"C\" @from_version v1.0.0 @to_version v2.0.0 "
                                 "@migration_policy auto @breaking_change TRUE\n"
                                 "role_binding \"Clerk\" for \"Account\"\n"
                                 "instance a1 of \"Account\" { id: \"a\", balance: 3 }\n"
                                 "relation \"Rel\" subject: \"Nobody\" predicate: \"p\" object: \"Clerk\"\n"
                                 "pattern \"Sku\" matches \"^[A-Z]+$\"\n"
                                 "flow \"Steel\" from \"Account\" to \"Account\" quantity 10.00\n"
                                 "resource \"Steel\" kWh in materials\n"
                                 "entity \"Plain\"\n"
                                 "enum Status { Open = \"open\" }\n" +
                                     std::string(kReadOperation) +
                                     "unit \"kWh\" of \"Energy\" factor 0.0010 base \"J\"\n"
                                     "dimension \"Energy\"\n"
                                     "Mapping \"toCalm\" for CALM { Entity \"Plain\" -> node { label: \"W\" } }\n"}});
  std::vector<std::string> kinds;
  for (const auto& d : c.semantic_declarations) kinds.push_back(kind_of(d));
  // The expected list fixes the rank of each kind. Same-kind declarations sit together: two
  // records, two entities and two policies. The Mapping adds no entry.
  EXPECT_EQ(kinds, (std::vector<std::string>{"dimension", "unit", "record", "record", "enum", "operation", "entity",
                                             "entity", "resource", "flow", "pattern", "role", "relation", "instance",
                                             "policy", "policy", "concept_change", "metric", "role_binding"}));
  // Within one kind, by the canonical text of the identity.
  ASSERT_GT(c.semantic_declarations.size(), 7u);
  // Indexes 6 and 7 are the two entities, so this checks order within a kind.
  EXPECT_LT(declaration_id_canonical_text(c.semantic_declarations[6].id),
            declaration_id_canonical_text(c.semantic_declarations[7].id));

  // Compact text of a declaration's data. When the declaration is missing, the test fails and the
  // text is empty.
  auto data = [&](std::string_view kind, std::string_view name = {}) {
    const SemanticDeclaration* d = find_declaration(c, kind, name);
    EXPECT_NE(d, nullptr) << kind;
    return d ? compact(json_member(d->declaration, "data")) : std::string();
  };
  EXPECT_EQ(data("role"), "{\"name\":\"Clerk\"}");
  // An entity with no annotations still carries an empty annotations object.
  EXPECT_EQ(data("entity", "Plain"), "{\"annotations\":{},\"name\":\"Plain\"}");
  EXPECT_NE(data("entity", "Account").find("\"contract\":{\"concept_id\":"), std::string::npos);
  EXPECT_EQ(data("relation"), "{\"name\":\"Rel\",\"object_role\":" + target_text("n", "Clerk") +
                                  ",\"predicate\":\"p\",\"subject_role\":" + target_text("n", "Nobody") + "}");
  // The factor 0.0010 becomes "0.001", and the dimension name becomes a reference target in
  // namespace n.
  EXPECT_EQ(data("unit"), "{\"base_unit\":\"J\",\"dimension\":" + target_text("n", "Energy") +
                              ",\"factor\":\"0.001\",\"symbol\":\"kWh\"}");
  EXPECT_EQ(data("resource"), "{\"annotations\":{},\"domain\":\"materials\",\"name\":\"Steel\",\"unit\":" +
                                  target_text("n", "kWh") + "}");
  // The quantity 10.00 is kept as decimal text "10", not as a JSON number.
  EXPECT_NE(data("flow").find("\"quantity\":\"10\""), std::string::npos);
  const json::Value& metric = json_member(declaration(c, "metric", "m").declaration, "data");
  // The window of 2 hours becomes an ISO 8601 duration in seconds: 2 × 3600 = 7200, so "PT7200S".
  EXPECT_EQ(compact(json_member(metric, "metadata")), "{\"unit\":\"kg\",\"window\":\"PT7200S\"}");
  // The integer field value 3 appears as the literal 3.0, and fields are keyed in sorted order:
  // balance before id.
  EXPECT_EQ(data("instance"), "{\"entity_type\":" + target_text("n", "Account") +
                                  ",\"fields\":{\"balance\":{\"type\":\"Literal\",\"value\":3.0},\"id\":{\"type\":"
                                  "\"Literal\",\"value\":\"a\"}},\"name\":\"a1\"}");
  // An instance's concept id joins its entity and instance names, so a1 of Account gives
  // "Account:a1" in namespace n.
  EXPECT_EQ(declaration(c, "instance", "a1").id.concept_id, concept_id("n", "Account:a1"));

  // Policies: metadata as present, role references rewritten to the role's id.
  const json::Value& known = json_member(declaration(c, "policy", "Known").declaration, "data");
  EXPECT_EQ(compact(json_member(known, "metadata")),
            "{\"kind\":\"Constraint\",\"modality\":\"Obligation\",\"priority\":1}");
  // role<Clerk> resolves, so the expression holds Clerk's concept id text instead of the bare
  // name.
  EXPECT_NE(compact(json_member(known, "expression")).find("\"role\":\"" + concept_id("n", "Clerk").to_string() + "\""),
            std::string::npos);

  // Role binding identity.
  const SemanticDeclaration* binding = find_declaration(c, "role_binding", "");
  ASSERT_NE(binding, nullptr);
  // A role binding has no name, so its concept id is built from a JSON array of its role and
  // entity names.
  EXPECT_EQ(binding->id.concept_id, concept_id("n", "role_binding:[\"Clerk\",\"Account\"]"));
  EXPECT_EQ(compact(json_member(binding->declaration, "data")),
            "{\"entity\":" + target_text("n", "Account") + ",\"role\":" + target_text("n", "Clerk") + "}");

  // The operation's six references, in field-path order.
  std::vector<std::string> paths;
  // Keeps only references whose source is the operation Get.
  for (const auto& r : c.resolved_references)
    if (r.source.kind == DeclarationId::Kind::Application && r.source.id == "n.operation.Get")
      paths.push_back(r.field_path);
  // The six paths come in sorted order, with the two access bindings numbered by their position.
  EXPECT_EQ(paths, (std::vector<std::string>{"access.bindings.0.policy", "access.bindings.1.policy", "actor.role",
                                             "input", "output", "state"}));
  ASSERT_EQ(c.namespace_bindings.size(), 1u);
  EXPECT_EQ(c.namespace_bindings[0].ns, "n");

  // The hash from the kept texts is the hash of the closure document's value.
  const std::string contract_text = json::canonical_json_string(c.application_contract.to_json_value());
  const std::string from_texts = semantic_closure_hash(c, contract_text);
  SemanticClosure copy = c;
  EXPECT_EQ(from_texts, canonical_json_hash(std::move(copy).to_json_value()));
}

TEST(SemanticClosure, PolicyRoleReferencesThatDoNotResolveStay) {
  // Ghost names no role, so the reference keeps its bare text, and a policy with no annotations
  // gets empty metadata.
  auto c = semantic_closure_of({{"main.qel", "policy P as: role<Ghost> has_role \"x\"\n"}});
  const json::Value& p = json_member(declaration(c, "policy", "P").declaration, "data");
  EXPECT_EQ(compact(json_member(p, "metadata")), "{}");
  EXPECT_NE(compact(json_member(p, "expression")).find("{\"role\":\"Ghost\",\"type\":\"RoleReference\"}"),
            std::string::npos);
  // Without a namespace annotation the module's namespace is its logical id.
  ASSERT_FALSE(c.modules.empty());
  EXPECT_EQ(c.modules[0].ns, "main.qel");
  ASSERT_FALSE(c.namespace_bindings.empty());
  EXPECT_EQ(c.namespace_bindings[0].ns, "main.qel");
}

// Two modules each declare an equal flow; the quantities "5.0" and "5" canonicalise alike.
TEST(SemanticClosure, EqualFlowsAcrossModulesGetDuplicateIndexes) {
  auto c = semantic_closure_of({{"a.qel", "@namespace \"a\"\nexport entity \"A\"\nexport entity \"B\"\n"
                                          "export resource \"R\"\nflow \"R\" from \"A\" to \"B\" quantity 5.0\n"},
                                {"b.qel", "@namespace \"b\"\nimport { A, B, R } from \"./a.qel\"\n"
                                          "flow \"R\" from \"A\" to \"B\" quantity 5\n"}},
                               "b.qel");
  std::vector<const SemanticDeclaration*> flows;
  for (const auto& d : c.semantic_declarations)
    if (kind_of(d) == "flow") flows.push_back(&d);
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(flows[0]->logical_module_id, "a.qel");
  // Equal content hashes are numbered in closure order, so a.qel's flow is index 0 and b.qel's is
  // index 1.
  EXPECT_EQ(flows[0]->id.duplicate_index, 0u);
  EXPECT_EQ(flows[1]->logical_module_id, "b.qel");
  EXPECT_EQ(flows[1]->id.duplicate_index, 1u);
  EXPECT_EQ(flows[0]->id.content_hash, flows[1]->id.content_hash);
  EXPECT_EQ(flows[0]->id.content_hash, canonical_json_hash(flows[0]->declaration));
  // An occurrence identity holds the content hash, the duplicate index and the kind.
  EXPECT_EQ(compact(flows[1]->id.to_json_value()),
            "{\"data\":{\"content_hash\":\"" + flows[0]->id.content_hash +
                "\",\"duplicate_index\":1,\"kind\":\"flow\"},\"kind\":\"occurrence\"}");
  ASSERT_EQ(c.import_graph.size(), 1u);
  // The single edge runs from the importing module to the imported one.
  EXPECT_EQ(c.import_graph[0], (ImportEdge{"b.qel", "a.qel"}));
}

// A wildcard reference that does not resolve keeps its whole dotted text, alias included, as a
// target in the referencing module's namespace.
TEST(SemanticClosure, UnresolvedWildcardReferencesUseTheWholeText) {
  auto c = semantic_closure_of({{"main.qel", "@namespace \"m\"\nimport * as lib from \"./lib.qel\"\n"
                                             "relation \"R\" subject: \"lib.Hidden\" predicate: \"p\" object: "
                                             "\"zz.Ghost\"\n"
                                             "relation \"S\" subject: \"lib.Shown\" predicate: \"p\" object: \"x\"\n"},
                                {"lib.qel", "@namespace \"l\"\nrole \"Hidden\"\nexport role \"Shown\"\n"}});
  const json::Value& r = json_member(declaration(c, "relation", "R").declaration, "data");
  EXPECT_EQ(compact(json_member(r, "subject_role")), target_text("m", "lib.Hidden"));  // not exported
  EXPECT_EQ(compact(json_member(r, "object_role")), target_text("m", "zz.Ghost"));     // unknown alias
  const json::Value& s = json_member(declaration(c, "relation", "S").declaration, "data");
  // The exported role resolves to its own module's namespace l, not to the referencing module's m.
  EXPECT_EQ(compact(json_member(s, "subject_role")), target_text("l", "Shown"));
}

TEST(SemanticClosure, BuiltInModuleGetsEnvelopes) {
  // Importing std:core adds it as a second module in namespace std, with three declarations and
  // std concept ids.
  auto c = semantic_closure_of({{"main.qel", "import * as core from \"std:core\"\nentity \"Mine\"\n"}});
  ASSERT_EQ(c.modules.size(), 2u);
  EXPECT_EQ(c.modules[1].logical_id, "std:core");
  EXPECT_EQ(c.modules[1].ns, "std");
  std::vector<std::string> names;
  for (const auto& d : c.semantic_declarations)
    if (d.logical_module_id == "std:core")
      names.push_back(json_member(json_member(d.declaration, "data"), "name").as_string());
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(declaration(c, "entity", "User").id.concept_id, concept_id("std", "User"));
}

TEST(SemanticClosure, ModuleHashIgnoresOrderAndLayoutButNotMeaning) {
  // Returns the module's semantic content hash, or an empty string after a failure when no module
  // was built.
  auto hash = [](const std::string& text) {
    const SemanticClosure c = semantic_closure_of({{"main.qel", text}});
    if (c.modules.empty()) {
      ADD_FAILURE() << "no module for " << text;
      return std::string();
    }
    return c.modules[0].semantic_content_hash;
  };
  const std::string base = "entity \"A\"\nrole \"R\"\nflow \"X\" from \"A\" to \"A\" quantity 5\n";
  // Comments, extra spaces, blank lines, declaration order and the quantity 5.00 against 5 all
  // leave the hash unchanged.
  EXPECT_EQ(hash(base), hash("// c\nflow \"X\"   from \"A\" to \"A\" quantity 5.00\n\nrole \"R\"\nentity \"A\"\n"));
  // A Mapping adds no declaration, so the hash is unchanged, while an extra role changes it.
  EXPECT_EQ(hash(base), hash(base + "Mapping \"toCalm\" for CALM { Entity \"A\" -> node { label: \"W\" } }\n"));
  EXPECT_NE(hash(base), hash(base + "role \"Q\"\n"));
  // A module with no declarations hashes as the tagged hash of the empty JSON array.
  EXPECT_EQ(hash(""), sha256_tagged_hex("[]"));
}

// A policy whose expression is a left spine as deep as the budget allows
// goes through the whole road: rewrite, canonical text, hashing, drop.
TEST(SemanticClosure, DeepPolicyExpression) {
  // Builds 100001 "x = 1" comparisons joined by 100000 ors; the source adds one more "or" for the
  // role comparison.
  std::string expression = "x = 1";
  for (int i = 0; i < 100000; ++i) expression += " or x = 1";
  // The source map is passed as JSON text, so the quotes and newline in the module text are
  // escaped twice.
  auto doc = resolve_application_contract(
      "main.qel", "{\"main.qel\": \"role \\\"A\\\"\\npolicy P as: " + expression + " or actor = role<A>\\n\"}");
  ASSERT_TRUE(doc) << diagnostics_json(doc.error());
  EXPECT_TRUE(doc->semantic_closure_hash.starts_with("sha256:"));
}

}  // namespace
}  // namespace mq::modules
