/*
 * Exercises the RDF projection: content-derived renaming of flow and pattern subjects, the JSON-LD
 * writer's literal, node and context forms, the namespace and local-id helpers, the model Turtle
 * layout, and base IRI validation. export_rdf_projection ties these together: it checks the base
 * IRI first, then hands model.ttl, model.jsonld and ontology.owl.ttl to an ArtifactSink, and the
 * ontology's version is derived from the model.ttl text. Most tests compare exact text or search
 * for exact fragments, so any change to spacing or ordering in a writer shows up here.
 */
#include "projection/rdf/base_iri.h"
#include "projection/rdf/export.h"
#include "projection/rdf/json_ld.h"
#include "projection/rdf/model_turtle.h"
#include "projection/rdf/owl_ontology.h"
#include "projection/rdf/rdf_vocabulary.h"
#include "projection/rdf/subject_renaming.h"

#include <gtest/gtest.h>

#include "support/digests.h"

namespace mq::projection::rdf {
namespace {

// Two flow subjects with the same non-type statements must end up with one name, and every
// reference to an old name, including one in object position, must follow it.
TEST(SubjectRenaming, NamesFollowContentSoEqualFlowsShareOne) {
  std::vector<kg::Triple> triples = {
      {"qel:flow_1", "rdf:type", "qel:Flow"},   {"qel:flow_1", "qel:to", "qel:B"},
      {"qel:flow_1", "qel:from", "qel:A"},      {"qel:flow_2", "rdf:type", "qel:Flow"},
      {"qel:flow_2", "qel:from", "qel:A"},      {"qel:flow_2", "qel:to", "qel:B"},
      {"qel:pattern_P", "rdf:type", "qel:Pattern"}, {"qel:X", "qel:via", "qel:flow_1"},
  };
  rename_flow_and_pattern_subjects(triples);
  // The name is stable_id over "predicate object" strings in sorted order with rdf:type left out:
  // flow_1 lists qel:to before qel:from yet must equal this, so listing order does not matter.
  std::string flow = "qel:flow_" + stable_id({"qel:from qel:A", "qel:to qel:B"});
  EXPECT_EQ(triples[0].subject, flow);
  EXPECT_EQ(triples[3].subject, flow);
  // Renaming reaches objects too: qel:X pointed at flow_1 and now points at the shared name, while
  // its own subject is untouched.
  EXPECT_EQ(triples[7].object, flow);
  // The pattern has only its rdf:type statement, so its name comes from an empty content list.
  EXPECT_EQ(triples[6].subject, "qel:pattern_" + stable_id(std::vector<std::string>{}));
  EXPECT_EQ(triples[7].subject, "qel:X");
}

// Nodes are sorted by @id (qel:a comes first although listed later) and their keys by name.
// Repeated rdf:type values collect into a @type array, an IRI object becomes an {"@id"} object,
// and a quoted literal with ^^ outside the quotes becomes @value plus @type. A ^^ inside the
// quotes stays part of a plain string, and escapes already in a literal are kept as JSON escapes.
TEST(JsonLd, LiteralFormsAndNodeOrder) {
  std::vector<kg::Triple> triples = {
      {"qel:b", "rdf:type", "qel:Entity"},
      {"qel:b", "rdf:type", "qel:Role"},
      {"qel:b", "rdfs:label", "\"say \\\"hi\\\"\\n\""},
      {"qel:a", "qel:odd", "\"x^^y\""},
      {"qel:a", "qel:n", "\"5\"^^xsd:integer"},
      {"qel:a", "qel:ref", "qel:b"},
  };
  // The second argument is the namespace bound to qel; the other four context entries are fixed,
  // and all five are written in alphabetical order.
  std::string text = write_json_ld(triples, "urn:x#");
  EXPECT_EQ(text,
            "{\n"
            "  \"@context\": {\n"
            "    \"owl\": \"http://www.w3.org/2002/07/owl#\",\n"
            "    \"qel\": \"urn:x#\",\n"
            "    \"rdf\": \"http://www.w3.org/1999/02/22-rdf-syntax-ns#\",\n"
            "    \"rdfs\": \"http://www.w3.org/2000/01/rdf-schema#\",\n"
            "    \"xsd\": \"http://www.w3.org/2001/XMLSchema#\"\n"
            "  },\n"
            "  \"@graph\": [\n"
            "    {\n"
            "      \"@id\": \"qel:a\",\n"
            "      \"qel:n\": {\n"
            "        \"@type\": \"xsd:integer\",\n"
            "        \"@value\": \"5\"\n"
            "      },\n"
            "      \"qel:odd\": \"x^^y\",\n"
            "      \"qel:ref\": {\n"
            "        \"@id\": \"qel:b\"\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"@id\": \"qel:b\",\n"
            "      \"@type\": [\n"
            "        \"qel:Entity\",\n"
            "        \"qel:Role\"\n"
            "      ],\n"
            "      \"rdfs:label\": \"say \\\"hi\\\"\\n\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// JSON-LD 1.1 takes a plain term as a prefix only when its IRI ends in a
// gen-delim character; any other namespace is marked as one.
TEST(JsonLd, QelTermIsAlwaysAPrefix) {
  const std::vector<kg::Triple> triples = {{"qel:a", "rdf:type", "qel:Entity"}};
  // Empty, or ending in '#', '/', ':', '?', '@', '[' or ']': qel is written as a plain string
  // entry.
  for (const char* plain : {"urn:x#", "http://x/", "urn:x:", "http://x?", "http://x@", "http://x[", "http://x]", ""}) {
    EXPECT_NE(write_json_ld(triples, plain).find("    \"qel\": \"" + std::string(plain) + "\",\n"), std::string::npos)
        << plain;
  }
  // Ending in a letter or digit: qel is written as an object with @id and "@prefix": true, still
  // placed between owl and rdf.
  for (const char* marked : {"http://ex.org/ns", "urn:example:qel", "http://x/a.b", "urn:x%20"}) {
    EXPECT_NE(write_json_ld(triples, marked)
                  .find("  \"@context\": {\n"
                        "    \"owl\": \"http://www.w3.org/2002/07/owl#\",\n"
                        "    \"qel\": {\n"
                        "      \"@id\": \"" + std::string(marked) + "\",\n"
                        "      \"@prefix\": true\n"
                        "    },\n"
                        "    \"rdf\": "),
              std::string::npos)
        << marked;
  }
}

// namespace_iri falls back to the default only for an absent value; an empty string stays empty.
TEST(RdfVocabulary, NamespaceAndOntologyIris) {
  EXPECT_EQ(namespace_iri(std::nullopt), default_namespace_iri());
  EXPECT_EQ(namespace_iri(std::string()), "");
  // ontology_iri drops a trailing '#' and then a trailing '/', so a namespace ending in "/#" loses
  // both characters.
  EXPECT_EQ(ontology_iri("http://example.org/m/#"), "http://example.org/m");
  // The default namespace is its own ontology IRI plus '#'.
  EXPECT_EQ(ontology_iri(default_namespace_iri()) + "#", default_namespace_iri());
  // owl_local_id turns spaces into '_', percent-encodes '.' wherever it stands and '-' only when
  // it comes first, and puts '_' before a leading digit.
  EXPECT_EQ(owl_local_id("", "Order Line"), "Order_Line");
  EXPECT_EQ(owl_local_id("", "Acme Inc."), "Acme_Inc%2E");
  EXPECT_EQ(owl_local_id("", ".hidden"), "%2Ehidden");
  EXPECT_EQ(owl_local_id("", "-x"), "%2Dx");
  // The prefix counts as part of the name: after "instance_" the '-' is no longer first and stays,
  // while the trailing '.' is still encoded.
  EXPECT_EQ(owl_local_id("instance_", "-x."), "instance_-x%2E");
  EXPECT_EQ(owl_local_id("", "7up"), "_7up");
}

TEST(RdfProjection, ModelTurtleLayout) {
  kg::KnowledgeGraph knowledge;
  knowledge.triples = {{"qel:A", "rdf:type", "qel:Entity"}};
  // The shape's property has an empty optional field and min and max counts of 1; the expected
  // block below shows no line for the empty optional.
  knowledge.shapes = {{"qel:Entity", {{"rdfs:label", "xsd:string", std::nullopt, 1u, 1u}}}};
  std::string text = write_model_turtle(knowledge);
  // rfind at position 0 is a starts-with check: with no namespace given, the default is bound to
  // qel on the very first line, before owl.
  EXPECT_EQ(text.rfind("@prefix qel: <" + default_namespace_iri() + "> .\n@prefix owl: ", 0), 0u);
  EXPECT_NE(text.find("@prefix sh: <http://www.w3.org/ns/shacl#> .\n\n# Ontology\nqel:Entity a owl:Class ;\n"
                      "    rdfs:label \"Entity\" ;\n"),
            std::string::npos);
  // The ontology section ends with an rdfs:range of qel:Entity; instances and then shapes follow,
  // each section separated by one blank line.
  EXPECT_NE(text.find("    rdfs:range qel:Entity .\n\n# Instances\nqel:A rdf:type qel:Entity .\n\n# SHACL Shapes\n"
                      "qel:EntityShape a sh:NodeShape ;\n"
                      "    sh:targetClass qel:Entity ;\n"
                      "    sh:property [\n"
                      "        sh:path rdfs:label ;\n"
                      "        sh:datatype xsd:string ;\n"
                      "        sh:minCount 1 ;\n"
                      "        sh:maxCount 1 ;\n"
                      "    ] .\n\n"),
            std::string::npos)
      << text;
  // The shapes block is the last thing written.
  EXPECT_TRUE(text.ends_with("    ] .\n\n"));
}

TEST(RdfProjection, WritesThreeFilesInOrderAndPassesSinkFailuresOn) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("A", "ns")));
  ArtifactMap files;
  ArtifactSink sink = ArtifactSink::in_memory("", files);
  // The third options field is the base IRI, absent here.
  auto written = export_rdf_projection(g, {"m", std::string("t"), std::nullopt}, sink);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, (std::vector<std::string>{"model.ttl", "model.jsonld", "ontology.owl.ttl"}));
  // Exactly three artifacts reach the in-memory map, keyed by their bare names since the sink's
  // root is empty.
  EXPECT_EQ(files.size(), 3u);
  // owl:versionInfo is stable_id of the model.ttl text, so any change to the model Turtle changes
  // the ontology's version.
  EXPECT_NE(files["ontology.owl.ttl"].find("owl:versionInfo \"" + stable_id({files["model.ttl"]}) + "\""),
            std::string::npos);

  // An output root that cannot be resolved makes the export fail, and the sink's message is passed
  // on unchanged at the start of the error.
  ArtifactSink missing = ArtifactSink::on_disk("/nonexistent/mq-root");
  // Default options pass validation, so the failure here comes from the sink.
  auto failed = export_rdf_projection(g, {}, missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message().rfind("Cannot resolve output root '/nonexistent/mq-root': ", 0), 0u);
}

// check_base_iri accepts the empty string and any text that opens with a scheme (a letter, then
// letters, digits, '+', '-' or '.', then ':'), even with nothing after the colon. It refuses text
// with no scheme or with a scheme that starts with a digit or holds '_'. It also refuses spaces,
// quotes, angle brackets, braces, '|', '\', '^', '`', control characters and the listed multi-byte
// sequences anywhere in the text.
TEST(RdfProjection, BaseIriIsAnAbsoluteIriOrRefusedBeforeAnythingIsWritten) {
  for (const char* ok : {"", "urn:x", "http://example.org/m#", "https://example.org/a/b/", "a+b-c.d:x",
                         "tag:caf\xC3\xA9.example,2026:%20#frag", "urn:"}) {
    EXPECT_TRUE(check_base_iri(ok)) << ok;
  }
  for (const char* refused :
       {"example.org/m#", "//example.org/", ":x", "1http://x", "ht_tp://x", "http://x> . <a> <b> <c", "http://x y",
        "http://x\"", "http://x{", "http://x}", "http://x|", "http://x\\", "http://x^", "http://x`", "http://x<",
        "http://x\ty", "http://x\ny", "http://x\x7F", "http://x\xC2\x85", "http://x\xC2\xA0", "http://x\xE2\x80\xA8",
        "http://x\xE3\x80\x80", "http://x\xFF"}) {
    auto checked = check_base_iri(refused);
    ASSERT_FALSE(checked) << refused;
    // Every grammar refusal shares this message prefix, which keeps it apart from the prefix-clash
    // message below.
    EXPECT_TRUE(checked.error().message().starts_with("base_iri must be an absolute IRI")) << checked.error().message();
  }
  // The IRI grammar: "%" takes two hex digits, "#" comes once, brackets hold
  // a host's IP literal and nothing else, a port is digits.
  for (const char* ok :
       {"http://ex.org/a%20b/", "http://ex.org/%C3%A9%2f", "http://[::1]/", "http://[::1]:8080/x#", "http://[::]/",
        "http://[2001:db8::7]/", "http://[1:2:3:4:5:6:7:8]/", "http://[::ffff:192.0.2.1]/", "http://[1::2:3:4:5:6:7]/",
        "http://[v7.a:b]/", "http://u:p@ex.org:80/a?q=1&r#f/?:@", "http://ex.org/a?b?c/d", "http://ex.org:/",
        "urn:isbn:0451450523", "mailto:a@ex.org", "http://ex.org/#", "x:/a//b", "http:///a",
        "http://ex.org/?\xEE\x80\x80", "http://ex.org/\xF0\x90\x80\x80"}) {
    // Accepted under the grammar: an empty port, user info, a query holding '?', '/', ':' and '@',
    // an empty fragment, an empty authority, and a bracketed IPv6 or future-version literal with
    // an optional port.
    EXPECT_TRUE(check_base_iri(ok)) << ok;
  }
  for (const char* refused :
       {"http://ex.org/a#b#", "http://ex.org/##", "http://ex.org/a%", "http://ex.org/a%2", "http://ex.org/%zz/",
        "http://ex.org/%g0", "http://[::1/", "http://[::1", "http://[]/", "http://[ex.org]/", "http://[::1]x/",
        "http://[1:2:3:4:5:6:7:8:9]/", "http://[1:2:3:4:5:6:7]/", "http://[1::2::3]/", "http://[12345::]/",
        "http://[::256.0.0.1]/", "http://[::1.2.3]/", "http://[::01.2.3.4]/", "http://[1.2.3.4::]/", "http://[:1]/",
        "http://[v.x]/", "http://[vz.x]/", "http://[v1.]/", "http://[::1%25eth0]/", "http://ex.org/[x]",
        "http://ex.org/a]", "http://ex.org:8a/", "http://a@b@ex.org/", "http://ex.org/\xEE\x80\x80",
        "http://ex.org/#\xEE\x80\x80", "http://ex.org/\xEF\xB7\x90", "http://ex.org/\xF0\x9F\xBF\xBF",
        "http://ex.org/\xF3\xA0\x80\x81", "urn:a#b#c"}) {
    // Refused: a second '#', a '%' without two hex digits, unbalanced or misplaced brackets, IPv6
    // literals with the wrong group count, two "::" or an oversized group, a bad embedded IPv4, a
    // zone id, a non-digit port and two '@'. The same bytes accepted after '?' above are refused
    // in the path and fragment.
    auto checked = check_base_iri(refused);
    ASSERT_FALSE(checked) << refused;
    EXPECT_TRUE(checked.error().message().starts_with("base_iri must be an absolute IRI")) << checked.error().message();
  }
  // A scheme that names a term of the JSON-LD context would be read as that
  // term's compact IRI; terms compare case-sensitively there.
  for (const char* ok : {"OWL:x#", "owls:x#", "sh:x/", "q:x", "qel2:x"}) EXPECT_TRUE(check_base_iri(ok)) << ok;
  for (const char* refused : {"qel:x#", "qel:", "owl:", "owl:Thing", "rdf:x#", "rdfs:", "xsd:y/"}) {
    // Each clash gets one fixed message naming all five declared prefixes instead of the grammar
    // message.
    auto checked = check_base_iri(refused);
    ASSERT_FALSE(checked) << refused;
    EXPECT_EQ(checked.error().message(),
              "base_iri must not begin with a prefix that model.jsonld declares (qel:, owl:, rdf:, rdfs:, xsd:)");
  }
  // Validation runs before the sink is touched: a grammar failure and a prefix clash both leave
  // the in-memory map empty.
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("A", "ns")));
  ArtifactMap files;
  ArtifactSink sink = ArtifactSink::in_memory("", files);
  EXPECT_FALSE(export_rdf_projection(g, {"m", std::string("t"), std::string("http://x>")}, sink));
  EXPECT_FALSE(export_rdf_projection(g, {"m", std::string("t"), std::string("qel:x#")}, sink));
  EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace mq::projection::rdf
