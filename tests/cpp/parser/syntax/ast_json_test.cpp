// The syntax-tree JSON document written from hand-built trees.
#include <gtest/gtest.h>

#include "parser/syntax/ast_json.h"
#include "parser/syntax/ast_metric_dto.h"

namespace mq::ast {
namespace {

// Dereferences the result of Decimal::parse without checking it, so only well-formed decimal
// literals belong here.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Pairs a declaration with the line and column that the writer emits after its "node" member.
SpannedDeclaration at(Declaration d, uint64_t line, uint64_t column) {
  return SpannedDeclaration{std::move(d), line, column};
}

// Writes one declaration entry compactly at position 1:1. Expectations built with it are therefore
// the bare node JSON inside {"node":...,"line":1,"column":1}, with no whitespace anywhere.
std::string one(Declaration d) {
  json::Writer w;
  write_declaration_entry(w, at(std::move(d), 1, 1));
  return w.take();
}

// An empty Ast still writes both top-level members, metadata as {} and declarations as [],
// indented by two spaces and with no trailing newline.
TEST(AstJsonDocument, EmptySourceIsFourLines) {
  EXPECT_EQ(ast_to_json_document(Ast{}), "{\n  \"metadata\": {},\n  \"declarations\": []\n}");
}

// The namespace is written before the profile even though it is set second. Imports are nested
// inside metadata rather than placed beside it.
TEST(AstJsonDocument, HeaderInFixedOrderWithImportsInsideMetadata) {
  Ast ast;
  ast.metadata.profile = "cloud";
  ast.metadata.namespace_ = "acme";
  // A wildcard specifier with no items writes only its type and alias, with no items array.
  ImportDecl wildcard{ImportSpecifier{ImportSpecifier::Kind::Wildcard, {}, "ui"}, "lib/ui"};
  // The Named specifier's output carries no alias member. Item "a" has no alias and writes only
  // its name, while "b" writes alias "c".
  ImportDecl named{ImportSpecifier{ImportSpecifier::Kind::Named, {{"a", std::nullopt}, {"b", "c"}}, ""}, "lib/x"};
  ast.imports = {wildcard, named};
  EXPECT_EQ(ast_to_json_document(ast),
            R"({
  "metadata": {
    "namespace": "acme",
    "profile": "cloud",
    "imports": [
      {
        "specifier": {
          "type": "Wildcard",
          "alias": "ui"
        },
        "from_module": "lib/ui"
      },
      {
        "specifier": {
          "type": "Named",
          "items": [
            {
              "name": "a"
            },
            {
              "name": "b",
              "alias": "c"
            }
          ]
        },
        "from_module": "lib/x"
      }
    ]
  },
  "declarations": []
})");
}

// Members that are empty optionals or defaulted containers are omitted. A container that is
// present but empty is still written: compare the two Entity cases, where only the explicit empty
// field vector produces "body":{"fields":[]}.
TEST(AstJsonDocument, OptionalMembersAreLeftOut) {
  struct Case {
    Declaration decl;
    const char* want;
  };
  // Annotation values are arbitrary json::Values, so an array and a string are both written as
  // they are.
  AnnotationMap ann{{"changes", json::Value(json::Array{json::Value("a")})}, {"replaces", json::Value("Old v1.0.0")}};
  // Several cases pin down types. Decimal quantities and factors come out as JSON strings ("100",
  // "0.001"). The float annotations keep their ".0". MappingDecl writes "rules":[] even when
  // empty. Enum and Record nest their content under "declaration". The regex's single backslash is
  // written escaped.
  const Case cases[] = {
      {EntityDecl{"Warehouse", {}, {}, {}, {}}, R"({"type":"Entity","name":"Warehouse"})"},
      {EntityDecl{"W", "1.2.0", ann, "logistics", std::vector<FieldDecl>{}},
       R"({"type":"Entity","name":"W","version":"1.2.0","annotations":{"changes":["a"],"replaces":"Old v1.0.0"},"domain":"logistics","body":{"fields":[]}})"},
      {ResourceDecl{"Steel", {}, "kg", {}}, R"({"type":"Resource","name":"Steel","unit_name":"kg"})"},
      {FlowDecl{"Steel", {{"priority", json::Value(2.0)}}, "A", "B", dec("100")},
       R"({"type":"Flow","resource_name":"Steel","annotations":{"priority":2.0},"from_entity":"A","to_entity":"B","quantity":"100"})"},
      {FlowDecl{"Steel", {}, "A", "B", std::nullopt},
       R"({"type":"Flow","resource_name":"Steel","from_entity":"A","to_entity":"B"})"},
      {UnitDecl{"g2", "Mass", dec("0.001"), "kg"},
       R"({"type":"UnitDeclaration","symbol":"g2","dimension":"Mass","factor":"0.001","base_unit":"kg"})"},
      {RelationDecl{"Supplies", "Supplier", "supplies", "Buyer", std::nullopt},
       R"({"type":"Relation","name":"Supplies","subject_role":"Supplier","predicate":"supplies","object_role":"Buyer"})"},
      {RelationDecl{"Supplies", "Supplier", "supplies", "Buyer", "Steel"},
       R"({"type":"Relation","name":"Supplies","subject_role":"Supplier","predicate":"supplies","object_role":"Buyer","via_flow":"Steel"})"},
      {RoleDecl{"Buyer", std::nullopt}, R"({"type":"Role","name":"Buyer"})"},
      {RoleBindingDecl{"Buyer", "Shop"}, R"({"type":"RoleBinding","role":"Buyer","entity":"Shop"})"},
      {DimensionDecl{"Energy"}, R"({"type":"Dimension","name":"Energy"})"},
      {PatternDecl{"Sku", "^[A-Z]+\\d$"}, R"({"type":"Pattern","name":"Sku","regex":"^[A-Z]+\\d$"})"},
      {ConceptChangeDecl{"C", "1.0.0", "2.0.0", "migrate", true},
       R"({"type":"ConceptChange","name":"C","from_version":"1.0.0","to_version":"2.0.0","migration_policy":"migrate","breaking_change":true})"},
      {RuntimeDecl{"py", "3.13", {}}, R"({"type":"Runtime","name":"py","version":"3.13"})"},
      {ServiceDecl{"api", std::nullopt, {{"region", json::Value("eu")}}},
       R"({"type":"Service","name":"api","annotations":{"region":"eu"}})"},
      {SystemDependencyDecl{"pg", "16", {}}, R"({"type":"SystemDependency","name":"pg","version":"16"})"},
      {EndpointDecl{"e", {{"port", json::Value(8080.0)}}}, R"({"type":"Endpoint","name":"e","annotations":{"port":8080.0}})"},
      {NetworkFlowDecl{"n", "a.b", "c", {}}, R"({"type":"NetworkFlow","name":"n","from_ref":"a.b","to_ref":"c"})"},
      {CredentialDecl{"k", {}}, R"({"type":"Credential","name":"k"})"},
      {CellDecl{"c", {}}, R"({"type":"Cell","name":"c"})"},
      {ToolDecl{"t", "1", {}}, R"({"type":"Tool","name":"t","version":"1"})"},
      {DependencySetDecl{"d", {}}, R"({"type":"DependencySet","name":"d"})"},
      {MountDecl{"m", {}}, R"({"type":"Mount","name":"m"})"},
      {MappingDecl{"M", TargetFormat::Protobuf, {}}, R"({"type":"MappingDecl","name":"M","target":"Protobuf","rules":[]})"},
      {EnumDecl{"Status", {{"Open", "open"}}},
       R"({"type":"Enum","declaration":{"name":"Status","members":[{"name":"Open","wire":"open"}]}})"},
      {RecordDecl{"R", {}}, R"({"type":"Record","declaration":{"name":"R","fields":[]}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one(c.decl), std::string(R"({"node":)") + c.want + R"(,"line":1,"column":1})");
  }
}

// The fields of mapping rules and overrides come out sorted by key: "extra" is inserted after
// "label" but written first. A field value may itself be a nested object, and an override has no
// target_type member.
TEST(AstJsonDocument, MappingAndProjectionCarryTheirFieldMaps) {
  MappingRule rule;
  rule.primitive_type = "Entity";
  rule.primitive_name = "Warehouse";
  rule.target_type = "node";
  rule.fields.insert_or_assign("label", json::Value("W"));
  rule.fields.insert_or_assign("extra", json::Value(true));
  ProjectionOverride ov;
  ov.primitive_type = "entity";
  ov.primitive_name = "Warehouse";
  ov.fields.insert_or_assign("label", json::Value(json::Object{{"a", json::Value("x")}}));
  EXPECT_EQ(one(MappingDecl{"M", TargetFormat::Calm, {rule}}),
            R"({"node":{"type":"MappingDecl","name":"M","target":"Calm","rules":[{"primitive_type":"Entity","primitive_name":"Warehouse","target_type":"node","fields":{"extra":true,"label":"W"}}]},"line":1,"column":1})");
  EXPECT_EQ(one(ProjectionDecl{"P", TargetFormat::Kg, {ov}}),
            R"({"node":{"type":"ProjectionDecl","name":"P","target":"Kg","overrides":[{"primitive_type":"entity","primitive_name":"Warehouse","fields":{"label":{"a":"x"}}}]},"line":1,"column":1})");
}

// Field types and constraints both use the {"kind":...,"data":...} shape. A list's element type
// nests under data.element. A symbol writes its alias before its name, and only when the alias is
// set.
TEST(AstJsonDocument, FieldTypesAndConstraintsUseKindAndData) {
  FieldTypeExpr customer{FieldTypeExpr::Kind::Ref, SymbolRef{"Customer", std::nullopt}, {}};
  FieldTypeExpr list{FieldTypeExpr::Kind::List, {}, Box<FieldTypeExpr>(customer)};
  FieldTypeExpr money{FieldTypeExpr::Kind::Quantity, SymbolRef{"EUR", "finance"}, {}};
  // This field has no constraints, so its output has no constraints member at all.
  FieldDecl tags{false, "owners", list, true, {}, std::nullopt};
  // Each constraint kind writes only the value it uses. Min writes its decimal as a string with
  // its scale kept ("0.50"). MaxLength writes the integer 10. Pattern writes the string under
  // "symbol".
  FieldDecl amount{true, "amount", money, false,
                   {FieldConstraint{FieldConstraint::Kind::Min, 0, dec("0.50"), ""},
                    FieldConstraint{FieldConstraint::Kind::MaxLength, 10, {}, ""},
                    FieldConstraint{FieldConstraint::Kind::Pattern, 0, {}, "shared.Code"}},
                   std::nullopt};
  // Each field gets a fresh writer so the two outputs are checked separately.
  json::Writer w;
  write_field_decl(w, tags);
  EXPECT_EQ(w.take(),
            R"({"is_key":false,"name":"owners","field_type":{"kind":"list","data":{"element":{"kind":"ref","data":{"symbol":{"symbol":"Customer"}}}}},"is_optional":true})");
  json::Writer w2;
  write_field_decl(w2, amount);
  EXPECT_EQ(w2.take(),
            R"({"is_key":true,"name":"amount","field_type":{"kind":"quantity","data":{"symbol":{"alias":"finance","symbol":"EUR"}}},"is_optional":false,"constraints":[{"kind":"min","data":{"value":"0.50"}},{"kind":"max_length","data":{"value":10}},{"kind":"pattern","data":{"symbol":"shared.Code"}}]})");
}

// Clauses with no payload write only "kind". The failure clause writes "message":"" even though it
// is empty. The effect clause writes its word under data.kind.
TEST(AstJsonDocument, OperationClausesWithoutDataHaveOnlyKind) {
  using K = OperationClause::Kind;
  OperationDecl op{"Ship", {}};
  // Returns a reference to the last clause. The next push_back may reallocate the vector, so each
  // reference must be used before add is called again.
  auto add = [&](K k) -> OperationClause& {
    op.clauses.push_back(OperationClause{});
    op.clauses.back().kind = k;
    return op.clauses.back();
  };
  add(K::Intent).text = "ship it";
  add(K::AccessPublic);
  add(K::AccessPolicyGoverned).bindings = {{"p.Limit", "precondition", "E1"}};
  add(K::Effect).word = "creates";
  // Goes through back() because add's returned reference was already consumed on the line above.
  op.clauses.back().reference = "Order";
  // failure and na are used fully before the following add call, which keeps the references valid.
  auto& failure = add(K::Failure);
  failure.code = "E1";
  failure.kinds = {"policy", "input_validation"};
  add(K::IdempotencyInherent);
  auto& na = add(K::IdempotencyNotApplicable);
  na.reason = "read_only";
  na.explanation = "pure read";
  add(K::ConcurrencyOptimistic).field = "version";
  add(K::LifecycleSynchronousRequestResponse);
  EXPECT_EQ(one(op),
            R"({"node":{"type":"Operation","declaration":{"name":"Ship","clauses":[)"
            R"({"kind":"intent","data":{"text":"ship it"}},)"
            R"({"kind":"access_public"},)"
            R"({"kind":"access_policy_governed","data":{"bindings":[{"policy":"p.Limit","enforcement_point":"precondition","failure_code":"E1"}]}},)"
            R"({"kind":"effect","data":{"kind":"creates","reference":"Order"}},)"
            R"({"kind":"failure","data":{"code":"E1","kinds":["policy","input_validation"],"message":""}},)"
            R"({"kind":"idempotency_inherent"},)"
            R"({"kind":"idempotency_not_applicable","data":{"reason":"read_only","explanation":"pure read"}},)"
            R"({"kind":"concurrency_optimistic","data":{"field":"version"}},)"
            R"({"kind":"lifecycle_synchronous_request_response"}]}},"line":1,"column":1})");
}

// The exported declaration is a complete entry with its own position (4:8), nested under
// "declaration" inside the Export node. The Export entry itself sits at 4:1.
TEST(AstJsonDocument, ExportWrapsTheDeclarationEntryWithItsOwnPosition) {
  Ast ast;
  ExportDecl ex{Box<SpannedDeclaration>(at(EntityDecl{"W", {}, {}, {}, {}}, 4, 8))};
  ast.declarations.push_back(at(std::move(ex), 4, 1));
  EXPECT_EQ(ast_to_json_document(ast), R"({
  "metadata": {},
  "declarations": [
    {
      "node": {
        "type": "Export",
        "declaration": {
          "node": {
            "type": "Entity",
            "name": "W"
          },
          "line": 4,
          "column": 8
        }
      },
      "line": 4,
      "column": 1
    }
  ]
})");
}

TEST(AstJsonDocument, ControlCharactersAreEscaped) {
  EXPECT_EQ(one(DimensionDecl{"a\tb\vc\xC3\xA9"}),
            "{\"node\":{\"type\":\"Dimension\",\"name\":\"a\\tb\\u000bc\xC3\xA9\"},\"line\":1,\"column\":1}");
}

// Copying an Ast duplicates what its Boxes hold. Renaming the entity and its list element's symbol
// in the copy leaves the original's "W" and "X" untouched.
TEST(AstTree, CopiesAreDeep) {
  Ast ast;
  FieldTypeExpr list{FieldTypeExpr::Kind::List, {}, Box<FieldTypeExpr>(FieldTypeExpr{FieldTypeExpr::Kind::Named, {"X", {}}, {}})};
  EntityDecl e{"W", {}, {}, {}, std::vector<FieldDecl>{FieldDecl{false, "xs", list, false, {}, std::nullopt}}};
  ast.declarations.push_back(at(ExportDecl{Box<SpannedDeclaration>(at(e, 1, 8))}, 1, 1));
  Ast copy = ast;
  auto& inner = std::get<EntityDecl>(std::get<ExportDecl>(copy.declarations[0].node).declaration->node);
  inner.name = "Changed";
  inner.body->at(0).field_type.element->symbol.symbol = "Y";
  // unwrap_export yields the declaration inside an Export node. kind_name returns the same type
  // word that the JSON "type" member uses.
  const auto& orig = std::get<EntityDecl>(unwrap_export(ast.declarations[0].node));
  EXPECT_EQ(orig.name, "W");
  EXPECT_EQ(orig.body->at(0).field_type.element->symbol.symbol, "X");
  EXPECT_STREQ(kind_name(ast.declarations[0].node), "Export");
  EXPECT_STREQ(kind_name(unwrap_export(ast.declarations[0].node)), "Entity");
}

// Durations convert to "PT<seconds>S" (300 becomes "PT300S"), and the threshold becomes a string
// that keeps its scale. Critical maps to the Error DTO value, and unset members stay empty.
TEST(MetricMetadataDto, ConvertsMemberByMember) {
  MetricMetadata m;
  m.refresh_interval = Duration::from_seconds(300);
  m.window = Duration::from_seconds(7200);
  m.threshold = dec("2.50");
  m.severity = MetricSeverity::Critical;
  auto d = m.to_dto();
  EXPECT_EQ(d.refresh_interval, "PT300S");
  EXPECT_EQ(d.window, "PT7200S");
  EXPECT_EQ(d.threshold, "2.50");
  EXPECT_EQ(d.severity, MetricSeverityDto::Error);
  EXPECT_FALSE(d.unit.has_value());
  EXPECT_FALSE(d.target.has_value());

  // A default MetricMetadata converts with every optional member empty.
  auto empty = MetricMetadata{}.to_dto();
  EXPECT_FALSE(empty.refresh_interval || empty.unit || empty.threshold || empty.severity || empty.target ||
               empty.window);
  // The other three severities map to the DTO values of the same name.
  const std::pair<MetricSeverity, MetricSeverityDto> sev[] = {
      {MetricSeverity::Info, MetricSeverityDto::Info},
      {MetricSeverity::Warning, MetricSeverityDto::Warning},
      {MetricSeverity::Error, MetricSeverityDto::Error},
  };
  for (auto [in, out] : sev) {
    MetricMetadata x;
    x.severity = in;
    EXPECT_EQ(x.to_dto().severity, out);
  }
  // A negative count keeps its sign inside the designator, so -5 becomes "PT-5S".
  EXPECT_EQ(iso_seconds(-5), "PT-5S");
}

}  // namespace
}  // namespace mq::ast
