/*
 * Checks the knowledge-graph export end to end. It first covers the Turtle term helpers:
 * local-name percent encoding, string escaping, the RDF term rule and decimal text checks. It then
 * runs export_knowledge_graph on small graphs and flattens the triples with lines_of into "subject
 * predicate object" strings, compared in order. Projection overrides are tested for which ones
 * apply, which terms are refused and the exact warnings written to stderr, captured around each
 * build. A randomized test compares the exporter's override lookup against a first-match walk, and
 * a work tally bounds how the lookup's comparisons grow with the number of overrides.
 */
#include "projection/knowledge_graph.h"
#include "projection/turtle_terms.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/ascii.h"
#include "support/decimal.h"
#include "support/work_tally.h"

namespace mq::projection::kg {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Joins each triple into one space-separated line in export order, so tests check both content and
// order; literal objects keep their quotes and datatype suffix.
std::vector<std::string> lines_of(const KnowledgeGraph& kg) {
  std::vector<std::string> out;
  for (const Triple& t : kg.triples) out.push_back(t.subject + " " + t.predicate + " " + t.object);
  return out;
}

// Records a failure with the error message if the export fails. It then returns an empty
// KnowledgeGraph, so the caller's comparisons fail instead of dereferencing an error.
KnowledgeGraph build(const Graph& g) {
  auto kg = export_knowledge_graph(g);
  EXPECT_TRUE(kg) << (kg ? "" : kg.error().message());
  return kg ? std::move(*kg) : KnowledgeGraph{};
}

// ASCII letters, digits, '_' and interior '.' or '-' pass through. Everything else, including each
// byte of a multi-byte character, becomes '%' plus two uppercase hex digits. A leading '-' or '.'
// and a trailing '.' are encoded too (".lead" gives "%2Elead", "Acme Inc." ends in "%2E"), and
// empty input stays empty.
TEST(TurtleTerms, LocalNamesEncodeEverythingOutsideTheSafeSet) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Order", "Order"},
      {"Order Line", "Order%20Line"},
      {"a/b", "a%2Fb"},
      {"Caf\xc3\xa9", "Caf%C3%A9"},
      {"Say \"hi\"", "Say%20%22hi%22"},
      {"O'Brien", "O%27Brien"},
      {"Parts (EU)", "Parts%20%28EU%29"},
      {"50%", "50%25"},
      {"Acme Inc.", "Acme%20Inc%2E"},
      {"-lead", "%2Dlead"},
      {".lead", "%2Elead"},
      {"mid.dle-x_y", "mid.dle-x_y"},
      {"a\nb", "a%0Ab"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_local_name(c.in), c.out) << c.in;
}

TEST(TurtleTerms, EscapeAndUnescapeRoundTrip) {
  // Quote, backslash and the five control characters each become a backslash pair. The loop checks
  // that unescaping inverts escaping, including for a string ending in a backslash.
  EXPECT_EQ(turtle_escape("a\"b\\c\nd\te\rf\bg\fh"), "a\\\"b\\\\c\\nd\\te\\rf\\bg\\fh");
  for (std::string s : {"plain", "q\"uote", "back\\slash", "line\nbreak", "\b\f\r\t", "end\\"}) {
    EXPECT_EQ(unescape_turtle_string(turtle_escape(s)), s);
  }
  // Unknown escapes and a lone trailing backslash are kept as written rather than rejected.
  EXPECT_EQ(unescape_turtle_string("a\\x"), "a\\x");
  EXPECT_EQ(unescape_turtle_string("a\\"), "a\\");
}

// Accepted terms use one of the prefixes rdf, rdfs, owl, xsd or qel, matched case-sensitively,
// then a nonempty local name. The local name may begin with a digit or '_' and may hold percent
// escapes or some non-ASCII letters. It may not hold spaces, quotes, backslashes, control
// characters, ';', ',' or '#'.
TEST(TurtleTerms, RdfTermRule) {
  struct Case {
    std::string term;
    bool ok;
  } cases[] = {
      {"qel:Person", true},     {"rdfs:label", true},      {"owl:Thing", true},       {"xsd:string", true},
      {"rdf:Bag", true},        {"qel:Caf\xc3\xa9", true}, {"qel:a%20b", true},       {"qel:a.b-c_d", true},
      {"qel:9lives", true},     {"qel:_x", true},
      // Prefixes neither file declares, and words without one.
      {"schema:Person", false}, {"foaf:name", false},      {"sh:NodeShape", false},   {"_:b0", false},
      {"Person", false},        {"", false},               {"QEL:Person", false},
      {"a:b:c", false},         {":Person", false},        {"qel:", false},           {"<http://x>", false},
      {"qel:a\"b", false},      {"qel:a\\b", false},       {"qel:a\x01", false},      {"qel:a\xc2\x85", false},
      {"qel:has name", false},  {"qel:a;b", false},        {"qel:a,b", false},        {"qel:a#b", false},
      // Turtle local names: no "-" or "." first, no "." last, "%" with two hex digits.
      {"qel:-a", false},        {"qel:.a", false},         {"qel:a.", false},         {"qel:a%2", false},
      {"qel:a%zz", false},      {"qel:\xc2\xaa", false},   {"qel:x\xc2\xb2", false},  {"qel:\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_rdf_term(c.term), c.ok) << c.term;
}

// Surrounding spaces and one leading sign are allowed. Blank input is reported as empty. Tab,
// quote, apostrophe and backslash are reported as invalid characters even where the format is also
// wrong ("1\t2"). The format rule wants digits on both sides of any point, no exponent and no
// inner space.
TEST(TurtleTerms, DecimalCheck) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"10", ""},           {"-1.50", ""},    {" +3 ", ""},
      {"", "Decimal is empty"},  {"   ", "Decimal is empty"},
      {"1\t2", "Decimal contains invalid characters"}, {"1\"", "Decimal contains invalid characters"},
      {"'1'", "Decimal contains invalid characters"},  {"1\\", "Decimal contains invalid characters"},
      {"1.", "Invalid decimal format"}, {".5", "Invalid decimal format"}, {"1e5", "Invalid decimal format"},
      {"+", "Invalid decimal format"},  {"1 2", "Invalid decimal format"},
  };
  for (const auto& c : cases) {
    auto s = check_decimal_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(s) << c.text;
    } else {
      ASSERT_FALSE(s) << c.text;
      EXPECT_EQ(s.error().message(), c.error) << c.text;
    }
  }
}

// Triples come grouped by kind, each kind in insertion order: entities, then roles, resources and
// flows, each element opening with its rdf:type.
TEST(KnowledgeGraph, ElementTriplesInKindOrder) {
  Graph g;
  Entity warehouse("Order Line", "acme");
  Entity other("Line\nBreak", "acme");
  ASSERT_TRUE(g.add_entity(warehouse));
  ASSERT_TRUE(g.add_entity(other));
  // The role has the entity's name, so the same subject gets a second rdf:type and repeated label
  // and namespace triples; nothing merges them.
  ASSERT_TRUE(g.add_role(Role("Order Line", "acme")));
  // Only the unit's first constructor argument appears in the output, as qel:unit, and the
  // resource gets no namespace triple.
  Resource gold("Gold", Unit("kg", "kilogram", Dimension(Dimension::Kind::Mass), Decimal::from_i64(1), "kg"), "acme");
  ASSERT_TRUE(g.add_resource(gold));
  Flow f(gold.id, warehouse.id, other.id, *Decimal::parse("12.50"));
  ASSERT_TRUE(g.add_flow(f));
  KnowledgeGraph kg = build(g);
  // Flows are named by id rather than by label, so the expected subject is built from the id of f.
  std::string flow = "qel:flow_" + f.id.to_string();
  std::vector<std::string> want = {
      "qel:Order%20Line rdf:type qel:Entity",
      "qel:Order%20Line rdfs:label \"Order Line\"",
      "qel:Order%20Line qel:namespace \"acme\"",
      "qel:Line%0ABreak rdf:type qel:Entity",
      "qel:Line%0ABreak rdfs:label \"Line\\nBreak\"",
      "qel:Line%0ABreak qel:namespace \"acme\"",
      "qel:Order%20Line rdf:type qel:Role",  // shares the entity's subject
      "qel:Order%20Line rdfs:label \"Order Line\"",
      "qel:Order%20Line qel:namespace \"acme\"",
      "qel:Gold rdf:type qel:Resource",
      "qel:Gold rdfs:label \"Gold\"",
      "qel:Gold qel:unit \"kg\"",
      flow + " rdf:type qel:Flow",
      flow + " qel:from qel:Order%20Line",
      flow + " qel:to qel:Line%0ABreak",
      flow + " qel:hasResource qel:Gold",
      flow + " qel:quantity \"12.50\"^^xsd:decimal",
  };
  // The quantity literal keeps the text "12.50", trailing zero included, typed xsd:decimal.
  EXPECT_EQ(lines_of(kg), want);
  // Two shapes are expected, the Flow shape before the Entity shape, and the Flow shape has four
  // property constraints.
  ASSERT_EQ(kg.shapes.size(), 2u);
  EXPECT_EQ(kg.shapes[0].target_class, "qel:Flow");
  EXPECT_EQ(kg.shapes[0].properties.size(), 4u);
  EXPECT_EQ(kg.shapes[1].target_class, "qel:Entity");
}

// Every override built here uses the type word "Entity"; the randomized test below also draws
// other spellings of that word.
ProjectionOverride entity_override(std::string name, json::Object fields) {
  return ProjectionOverride{"Entity", std::move(name), std::move(fields)};
}

// Only the first Kg projection counts, so the second projection's class for B has no effect and B
// keeps qel:Entity. The first override for a name wins, so A's later override to qel:Later is
// ignored.
TEST(KnowledgeGraph, OverridesFromTheFirstKgProjectionOnly) {
  Graph g;
  // Each of the eight entities yields three triples, which is why the expected class lines sit at
  // indexes 0, 3, 6 and so on.
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"}) ASSERT_TRUE(g.add_entity(Entity(name, "ns")));
  json::Object props;
  props.insert_or_assign("name", json::Value("qel:name"));
  // An invalid property term is skipped with a warning, and that property keeps its default
  // predicate. A valid term under a key that names no property, like "other", adds no triple and
  // no warning.
  props.insert_or_assign("namespace", json::Value("qel:has space"));
  props.insert_or_assign("other", json::Value("qel:ignored"));
  std::vector<ProjectionOverride> first = {
      entity_override("A", {{"rdf_class", json::Value("owl:Person")}, {"properties", json::Value(props)}}),
      entity_override("B", {{"rdf_class", json::Value("a:b:c")}}),
      entity_override("C", {{"rdf_class", json::Value(":Person")}}),
      entity_override("D", {{"rdf_class", json::Value("<http://x>")}}),
      entity_override("E", {{"rdf_class", json::Value("Person")}}),
      entity_override("F", {{"rdf_class", json::Value(5)}}),
      entity_override("G", {{"rdf_class", json::Value("qel:has space")}}),
      entity_override("H", {{"rdf_class", json::Value("qel:")}}),
      entity_override("A", {{"rdf_class", json::Value("qel:Later")}}),
  };
  // F's class is a number, not a string: it falls back to qel:Entity without any warning, unlike
  // each invalid string.
  ASSERT_TRUE(g.add_projection(Projection("first", "ns", TargetFormat::Kg, first)));
  ASSERT_TRUE(g.add_projection(
      Projection("second", "ns", TargetFormat::Kg, {entity_override("B", {{"rdf_class", json::Value("qel:Second")}})})));
  CaptureStderr();
  KnowledgeGraph kg = build(g);
  std::string warnings = GetCapturedStderr();
  std::vector<std::string> lines = lines_of(kg);
  EXPECT_EQ(lines[0], "qel:A rdf:type owl:Person");
  EXPECT_EQ(lines[1], "qel:A qel:name \"A\"");
  EXPECT_EQ(lines[2], "qel:A qel:namespace \"ns\"");
  EXPECT_EQ(lines[3], "qel:B rdf:type qel:Entity");
  EXPECT_EQ(lines[6], "qel:C rdf:type qel:Entity");
  EXPECT_EQ(lines[9], "qel:D rdf:type qel:Entity");
  EXPECT_EQ(lines[12], "qel:E rdf:type qel:Entity");
  EXPECT_EQ(lines[15], "qel:F rdf:type qel:Entity");
  EXPECT_EQ(lines[18], "qel:G rdf:type qel:Entity");
  EXPECT_EQ(lines[21], "qel:H rdf:type qel:Entity");
  // Warnings follow entity order, with A's property warning first. F's numeric class adds none,
  // and neither do the overrides never applied: A's second one and the second projection's.
  EXPECT_EQ(warnings,
            "Warning: Invalid RDF term for property 'namespace', skipping: qel:has space\n"
            "Warning: Invalid RDF term for rdf_class, skipping: a:b:c\n"
            "Warning: Invalid RDF term for rdf_class, skipping: :Person\n"
            "Warning: Invalid RDF term for rdf_class, skipping: <http://x>\n"
            "Warning: Invalid RDF term for rdf_class, skipping: Person\n"
            "Warning: Invalid RDF term for rdf_class, skipping: qel:has space\n"
            "Warning: Invalid RDF term for rdf_class, skipping: qel:\n");
}

// A literal cannot be the object of rdf:type: the property keeps its default.
TEST(KnowledgeGraph, PropertyOverrideToRdfTypeIsRefused) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("Farm", "ns")));
  json::Object props;
  props.insert_or_assign("name", json::Value("rdf:type"));
  props.insert_or_assign("namespace", json::Value("rdf:type"));
  // The rdf:type refusal applies to every key, even "other", which warns here although an ordinary
  // term under it adds no triple; the class override to qel:Barn still applies.
  props.insert_or_assign("other", json::Value("rdf:type"));
  ASSERT_TRUE(g.add_projection(Projection(
      "p", "ns", TargetFormat::Kg,
      {entity_override("Farm", {{"rdf_class", json::Value("qel:Barn")}, {"properties", json::Value(props)}})})));
  CaptureStderr();
  KnowledgeGraph kg = build(g);
  std::string warnings = GetCapturedStderr();
  // With the name override refused, the label stays on rdfs:label.
  EXPECT_EQ(lines_of(kg), (std::vector<std::string>{"qel:Farm rdf:type qel:Barn", "qel:Farm rdfs:label \"Farm\"",
                                                    "qel:Farm qel:namespace \"ns\""}));
  EXPECT_EQ(warnings,
            "Warning: Invalid RDF term for property 'name', skipping: rdf:type\n"
            "Warning: Invalid RDF term for property 'namespace', skipping: rdf:type\n"
            "Warning: Invalid RDF term for property 'other', skipping: rdf:type\n");
}

// The contract declares five fields as Int and one as Bool; the remaining fields have no
// declaration and are typed by their JSON kind.
TEST(KnowledgeGraph, InstanceFieldsTypedByContractOrJsonKind) {
  Graph g;
  Entity item("Item", "ns");
  ASSERT_TRUE(g.add_entity(item));
  EntityContract contract;
  contract.name = "Item";
  contract.concept_id = item.id;
  for (const char* name : {"count", "ratio", "big", "huge", "whole"}) {
    FieldDeclaration d;
    d.name = name;
    d.field_type = FieldType::scalar(ScalarType::Int);
    contract.fields.push_back(d);
  }
  FieldDeclaration flag;
  flag.name = "flag";
  flag.field_type = FieldType::scalar(ScalarType::Bool);
  contract.fields.push_back(flag);
  // The contract goes in through insert_unchecked rather than an add_* call; its concept_id ties
  // it to the entity Item.
  g.insert_unchecked(contract);
  Instance inst("i1", "Item", "ns");
  inst.set_field("count", json::Value(5));
  inst.set_field("ratio", json::Value(5.5));
  inst.set_field("big", json::Value(uint64_t{9007199254740993ULL}));
  inst.set_field("huge", json::Value(uint64_t{1000000000000000000ULL}));
  inst.set_field("whole", json::Value(7.0));
  inst.set_field("flag", json::Value(true));
  inst.set_field("free", json::Value(2.5));
  inst.set_field("note", json::Value("a \"b\""));
  inst.set_field("list", json::Value(json::Array{json::Value(1), json::Value("x")}));
  // A null field yields no triple; nothing for "gone" appears in the expected list.
  inst.set_field("gone", json::Value(nullptr));
  ASSERT_TRUE(g.add_entity_instance(inst));
  KnowledgeGraph kg = build(g);
  // Field triples follow the four header triples in ascending key order, not insertion order.
  // Int-declared 5, 7.0 (printed "7") and the first unsigned value give xsd:integer, while 5.5 and
  // the second unsigned value give xsd:string. The undeclared number becomes xsd:decimal, and the
  // string and array become escaped xsd:string text, the array as compact JSON.
  std::vector<std::string> want = {
      "qel:instance_i1 rdf:type qel:EntityInstance",
      "qel:instance_i1 qel:instanceOf qel:Item",
      "qel:instance_i1 rdfs:label \"i1\"",
      "qel:instance_i1 qel:namespace \"ns\"",
      "qel:instance_i1 qel:big \"9007199254740993\"^^xsd:integer",
      "qel:instance_i1 qel:count \"5\"^^xsd:integer",
      "qel:instance_i1 qel:flag \"true\"^^xsd:boolean",
      "qel:instance_i1 qel:free \"2.5\"^^xsd:decimal",
      "qel:instance_i1 qel:huge \"1000000000000000000\"^^xsd:string",
      "qel:instance_i1 qel:list \"[1,\\\"x\\\"]\"^^xsd:string",
      "qel:instance_i1 qel:note \"a \\\"b\\\"\"^^xsd:string",
      "qel:instance_i1 qel:ratio \"5.5\"^^xsd:string",
      "qel:instance_i1 qel:whole \"7\"^^xsd:integer",
  };
  std::vector<std::string> lines = lines_of(kg);
  // The entity's triples come first because entities are exported before instances.
  lines.erase(lines.begin(), lines.begin() + 3);  // the entity's own triples
  EXPECT_EQ(lines, want);
}

TEST(KnowledgeGraph, PolicyTriplesWithDistinctSortedTags) {
  Graph g;
  Policy p("Limit", "ns", Expression::literal(json::Value(true)));
  // Duplicate tags collapse and the rest are sorted, so {"b","a","b"} yields one tag triple for
  // "a" then one for "b".
  p.tags = {"b", "a", "b"};
  p.rationale = "why\nnot";
  p.priority = -3;
  p.modality = Modality::Prohibition;
  p.kind = PolicyKind::Derivation;
  ASSERT_TRUE(g.add_policy(std::move(p)));
  std::vector<std::string> lines = lines_of(build(g));
  // No version is set on the policy, yet qel:version "1.0.0" is expected. Modality and kind appear
  // as lowercase words, the expression as its text, and priority as a signed xsd:integer.
  std::vector<std::string> want = {
      "qel:policy_Limit rdf:type qel:Policy",
      "qel:policy_Limit rdfs:label \"Limit\"",
      "qel:policy_Limit qel:namespace \"ns\"",
      "qel:policy_Limit qel:version \"1.0.0\"",
      "qel:policy_Limit qel:modality \"prohibition\"",
      "qel:policy_Limit qel:policyKind \"derivation\"",
      "qel:policy_Limit qel:expression \"true\"",
      "qel:policy_Limit qel:rationale \"why\\nnot\"",
      "qel:policy_Limit qel:priority \"-3\"^^xsd:integer",
      "qel:policy_Limit qel:tag \"a\"",
      "qel:policy_Limit qel:tag \"b\"",
  };
  EXPECT_EQ(lines, want);
}

TEST(KnowledgeGraph, ErrorTexts) {
  // The message prefix depends on the kind: Serialization puts "Knowledge graph serialization
  // error: " before the detail, UnsupportedFormat puts "Unsupported format: ".
  KnowledgeGraphError e{KnowledgeGraphError::Kind::Serialization, "Invalid quantity format: Decimal is empty"};
  EXPECT_EQ(e.message(), "Knowledge graph serialization error: Invalid quantity format: Decimal is empty");
  EXPECT_EQ((KnowledgeGraphError{KnowledgeGraphError::Kind::UnsupportedFormat, "xml"}.message()),
            "Unsupported format: xml");
}

// The walk over the overrides that finding them by key replaced: the first
// that applies.
const ProjectionOverride* first_applying(const std::vector<ProjectionOverride>& overrides, std::string_view name) {
  // Names must match exactly, while the type word is compared ignoring ASCII case, so "entity" and
  // "ENTITY" apply but "Entit" and "Resource" never do.
  for (const ProjectionOverride& o : overrides)
    if (o.primitive_name == name && ascii_iequal(o.primitive_type, "Entity")) return &o;
  return nullptr;
}

Graph graph_with(const std::vector<std::string>& entities, const std::vector<ProjectionOverride>& overrides,
                 bool second) {
  Graph g;
  for (const std::string& e : entities) EXPECT_TRUE(g.add_entity(Entity(e, "ns")));
  // Both builds of a round go through here, differing only in the overrides. The optional second
  // projection targets entities[0], which is never empty after resize, and must change nothing
  // because only the first Kg projection is read.
  EXPECT_TRUE(g.add_projection(Projection("first", "ns", TargetFormat::Kg, overrides)));
  if (second)
    EXPECT_TRUE(g.add_projection(
        Projection("second", "ns", TargetFormat::Kg, {entity_override(entities[0], {{"rdf_class", "qel:Second"}})})));
  return g;
}

// Each drawn model is built twice: with its overrides as drawn, and with
// them cut to the ones the first-match walk picks for its entities, under
// the kind word as asked, where no key repeats and no case is folded. Triples and warnings must agree.
TEST(KnowledgeGraph, OverridesFoundByKeyAgreeWithTheFirstMatchWalk) {
  // Names that differ only in case ("A", "a") and a non-ASCII name check that name matching is
  // exact; the kinds cover case variants and near misses.
  const std::vector<std::string> names = {"A", "a", "B", "Order Line", "\xc3\xa9"};
  const std::vector<std::string> kinds = {"Entity", "entity", "ENTITY", "Resource", "Entit"};
  const std::vector<json::Value> classes = {json::Value("qel:C"), json::Value("a:b:c"), json::Value(5),
                                            json::Value("owl:Thing")};
  // A fixed seed makes each round reproducible, so the round number printed on failure identifies
  // the case.
  std::mt19937 rng(7106);
  for (int round = 0; round < 150; ++round) {
    std::vector<std::string> entities = names;
    std::shuffle(entities.begin(), entities.end(), rng);
    // Keeps between one and five distinct entities.
    entities.resize(1 + rng() % names.size());
    std::vector<ProjectionOverride> overrides;
    // Draws zero to eleven overrides, with names, kinds and classes free to repeat.
    for (size_t i = rng() % 12; i > 0; --i) {
      json::Object props;
      // Each override's name property carries its position, so the triples show which of several
      // overrides for one entity won.
      props.insert_or_assign("name", json::Value("qel:name" + std::to_string(overrides.size())));
      overrides.push_back({kinds[rng() % kinds.size()], names[rng() % names.size()],
                           json::Object{{"rdf_class", classes[rng() % classes.size()]}, {"properties", props}}});
    }
    // The reference list holds at most one override per entity: the first applying one, with its
    // type rewritten to "Entity". Any difference between the two builds therefore comes from
    // lookup order or case folding.
    std::vector<ProjectionOverride> picked;
    for (const std::string& e : entities)
      if (const ProjectionOverride* o = first_applying(overrides, e)) {
        picked.push_back(*o);
        picked.back().primitive_type = "Entity";
      }
    const bool second = rng() % 2;
    CaptureStderr();
    const std::vector<std::string> drawn = lines_of(build(graph_with(entities, overrides, second)));
    const std::string drawn_warnings = GetCapturedStderr();
    CaptureStderr();
    const std::vector<std::string> expected = lines_of(build(graph_with(entities, picked, second)));
    ASSERT_EQ(drawn, expected) << "round " << round;
    // Warnings must agree too, so an override that never applies must not warn about its class or
    // properties.
    ASSERT_EQ(drawn_warnings, GetCapturedStderr()) << "round " << round;
  }
}

// Candidates compared to find the overrides of n entities, listed in
// reverse order: the walk compared n per entity.
uint64_t candidates_building(size_t n) {
  Graph g;
  std::vector<ProjectionOverride> overrides;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(g.add_entity(Entity("E" + std::to_string(i), "ns")));
    overrides.push_back(entity_override("E" + std::to_string(i), {{"rdf_class", json::Value("qel:C")}}));
  }
  // Reversing puts E0's override last, so a walk from the front reaches it only after all the
  // others; the E0 check below confirms it was still found.
  std::reverse(overrides.begin(), overrides.end());
  EXPECT_TRUE(g.add_projection(Projection("p", "ns", TargetFormat::Kg, std::move(overrides))));
  // The candidates counted while tally exists, a span that covers build(g), are read from
  // work.candidates.
  WorkTally work;
  WorkTally::Tally tally(work);
  const KnowledgeGraph kg = build(g);
  EXPECT_EQ(lines_of(kg)[0], "qel:E0 rdf:type qel:C");
  return work.candidates;
}

TEST(KnowledgeGraph, OverrideLookupWorkGrowsWithTheOverrides) {
  // Four times the overrides may cost at most 4.5 times the comparisons. Linear growth passes with
  // slack, while a walk comparing n per entity grows with n squared, sixteen times here.
  const uint64_t small = candidates_building(1000), large = candidates_building(4000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

}  // namespace
}  // namespace mq::projection::kg
