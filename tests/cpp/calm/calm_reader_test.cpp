// The CALM reader: every reading rule with its exact message, the forms it
// also accepts, and deep input that must fail cleanly.
#include "calm/calm_model.h"

#include <gtest/gtest.h>

#include <string>

namespace mq::calm {
namespace {

// Shared metadata member for every document built by doc(): it gives exported and version but no
// qel:timestamp, so those documents read with an absent timestamp.
constexpr const char* kMetadata = R"("metadata": {"qel:exported": true, "qel:version": "0.17.0"})";

// A document with the given nodes and relationships (JSON array texts).
std::string doc(const std::string& nodes, const std::string& relationships = "[]") {
  // Builds an object with metadata, nodes and relationships and no version key; the arguments are
  // spliced in as raw JSON text, not quoted.
  return std::string("{") + kMetadata + R"(, "nodes": )" + nodes + R"(, "relationships": )" + relationships + "}";
}

// One node "n1" named "A". The node-type text goes in unquoted, so callers pass a quoted string, a
// map or a bare number to reach each rule of that field.
std::string one_node(const std::string& node_type) {
  return doc(R"([{"unique-id": "n1", "node-type": )" + node_type + R"(, "name": "A"}])");
}

// A document with no nodes and one relationship "r1". The type and parties are raw JSON text, and
// the parties default to the source/destination form.
std::string one_relationship(const std::string& type, const std::string& parties = R"({"source": "a", "destination": "b"})") {
  return doc("[]", R"([{"unique-id": "r1", "relationship-type": )" + type + R"(, "parties": )" + parties + "}]");
}

// Relationship-type and parties are each read by trying their forms in turn. When none fits, the
// message names the enum and not the form that came closest, so several different faults share one
// of these two texts.
const std::string kNoVariantType = "data did not match any variant of untagged enum RelationshipType";
const std::string kNoVariantParties = "data did not match any variant of untagged enum Parties";

// Each case is read on its own. An empty error means the text must read; otherwise it must fail as
// a Model error with exactly that message.
TEST(CalmReader, RulesAndTheirMessages) {
  const struct {
    const char* what;
    std::string text;
    std::string error;  // empty: reads
  } cases[] = {
      {"exported as text", R"({"metadata": {"qel:exported": "yes", "qel:version": "1"}, "nodes": [], "relationships": []})",
       R"(invalid type: string "yes", expected a boolean)"},
      {"no qel:version", R"({"metadata": {"qel:exported": true}, "nodes": [], "relationships": []})",
       "missing field `qel:version`"},
      {"no qel:timestamp", doc("[]"), ""},
      {"null qel:timestamp",
       R"({"metadata": {"qel:exported": true, "qel:version": "1", "qel:timestamp": null}, "nodes": [], "relationships": []})",
       ""},
      {"no nodes", std::string("{") + kMetadata + R"(, "relationships": []})", "missing field `nodes`"},
      {"no metadata", R"({"nodes": [], "relationships": []})", "missing field `metadata`"},
      {"document not an object", "5", "invalid type: integer `5`, expected struct CalmModel"},
      {"nodes not a list", std::string("{") + kMetadata + R"(, "nodes": {}, "relationships": []})",
       "invalid type: map, expected a sequence"},
      {"node a number", doc("[5]"), "invalid type: integer `5`, expected struct CalmNode"},
      {"node-type as map", one_node(R"({"location": null})"), ""},
      {"node-type with capital", one_node(R"("Location")"),
       "unknown variant `Location`, expected one of `actor`, `location`, `resource`, `instance`, `constraint`"},
      {"node-type map unknown", one_node(R"({"site": null})"),
       "unknown variant `site`, expected one of `actor`, `location`, `resource`, `instance`, `constraint`"},
      {"node-type empty map", one_node("{}"), "invalid value: map, expected map with a single key"},
      {"node-type two keys", one_node(R"({"actor": null, "location": null})"),
       "invalid value: map, expected map with a single key"},
      {"node-type number", one_node("5"), "invalid type: integer `5`, expected string or map"},
      {"duplicate name in node", doc(R"([{"unique-id": "n1", "node-type": "actor", "name": "A", "name": "B"}])"),
       "duplicate field `name`"},
      {"duplicate in metadata record",
       R"({"metadata": {"qel:exported": true, "qel:exported": false, "qel:version": "1"}, "nodes": [], "relationships": []})",
       "duplicate field `qel:exported`"},
      {"node metadata not a map", doc(R"([{"unique-id": "n1", "node-type": "actor", "name": "A", "metadata": "x"}])"),
       R"(invalid type: string "x", expected a map)"},
      {"node missing name", doc(R"([{"unique-id": "n1", "node-type": "actor"}])"), "missing field `name`"},
      {"node array of four", doc(R"([["n1", "actor", "A", null]])"), ""},
      {"node array of five", doc(R"([["n1", "actor", "A", "ns", {"k": 1}]])"), ""},
      {"node array of three", doc(R"([["n1", "actor", "A"]])"),
       "invalid length 3, expected struct CalmNode with 5 elements"},
      {"node array of six", doc(R"([["n1", "actor", "A", null, {}, 6]])"),
       "invalid length 6, expected fewer elements in array"},
      {"model as array", std::string(R"(["1.0", {"qel:exported": true, "qel:version": "1"}, [], []])"), ""},
      {"model as empty array", "[]", "invalid length 0, expected struct CalmModel with 4 elements"},
      {"model array of one", R"(["2.0"])", "invalid length 1, expected struct CalmModel with 4 elements"},
      {"metadata array short", R"({"metadata": [true, "1"], "nodes": [], "relationships": []})",
       "invalid length 2, expected struct CalmMetadata with 3 elements"},
      {"flow", one_relationship(R"({"flow": {"resource": "r", "quantity": "5"}})"), ""},
      {"flow details as array", one_relationship(R"({"flow": ["r", "5"]})"), ""},
      {"numeric quantity", one_relationship(R"({"flow": {"resource": "r1", "quantity": 5}})"), kNoVariantType},
      {"missing quantity", one_relationship(R"({"flow": {"resource": "r1"}})"), kNoVariantType},
      {"flow given twice", one_relationship(R"({"flow": ["r", "5"], "flow": ["r", "6"]})"), kNoVariantType},
      {"flow form as array", one_relationship(R"([["r", "5"]])"), kNoVariantType},
      {"type a number", one_relationship("7"), kNoVariantType},
      {"simple type", one_relationship(R"("association")"), ""},
      {"owner and owned", one_relationship(R"("x")", R"({"owner": "a", "owned": "b"})"), ""},
      {"source only", one_relationship(R"("x")", R"({"source": "a"})"), kNoVariantParties},
      {"parties as array", one_relationship(R"("x")", R"(["a", "b"])"), kNoVariantParties},
      {"relationship missing parties", doc("[]", R"([{"unique-id": "r1", "relationship-type": "x"}])"),
       "missing field `parties`"},
      {"unknown keys everywhere",
       std::string(R"({"extra": 1, "metadata": {"qel:exported": true, "qel:version": "1", "x": [1]}, )") +
           R"("nodes": [{"unique-id": "n", "node-type": "actor", "name": "A", "zz": {"a": 1}}], )" +
           R"("relationships": [{"unique-id": "r", "u": 0, "relationship-type": {"flow": {"resource": "r", )" +
           R"("quantity": "1", "k": 2}, "other": 3}, "parties": {"source": "a", "destination": "b", "w": 1}}]})",
       ""},
  };
  // The what text is streamed into every expectation, so a failure names its case.
  for (const auto& c : cases) {
    auto m = read_calm_model(c.text);
    if (c.error.empty()) {
      // Prints the reader's message only when the read failed; on success the ternary keeps
      // error() from being called on a value.
      EXPECT_TRUE(m.has_value()) << c.what << ": " << (m ? "" : m.error().text);
    } else {
      // ASSERT ends the test at the first case that reads when it should fail, because the next
      // two lines call error().
      ASSERT_FALSE(m.has_value()) << c.what;
      EXPECT_EQ(m.error().kind, CalmError::Kind::Model) << c.what;
      EXPECT_EQ(m.error().text, c.error) << c.what;
    }
  }
}

// Mixes the array form of a node (four elements, a map node-type, a null namespace) with the
// object form, then checks what each form reads as.
TEST(CalmReader, WhatTheFormsReadAs) {
  auto m = read_calm_model(doc(R"([["n1", {"location": null}, "A", null], )"
                               R"({"unique-id": "n2", "node-type": "constraint", "name": "P", "namespace": "ns", )"
                               R"("metadata": {"k": 1, "k": 2}}])",
                               R"([{"unique-id": "r1", "relationship-type": {"flow": ["res", "12.50"]}, )"
                               R"("parties": {"source": "a", "destination": "b", "owner": "c", "owned": "d"}}, )"
                               R"({"unique-id": "r2", "relationship-type": "ownership", "parties": {"owner": "c", "owned": "d"}}])"));
  ASSERT_TRUE(m.has_value()) << m.error().text;
  // The document from doc() has no version key, yet the model reports "2.0". VersionKeptAsWritten
  // checks that a written version is kept.
  EXPECT_EQ(m->version, "2.0");
  // No qel:timestamp in kMetadata, so the optional stays empty.
  EXPECT_FALSE(m->metadata.timestamp);
  ASSERT_EQ(m->nodes.size(), 2u);
  EXPECT_EQ(m->nodes[0].node_type, CalmNodeType::Location);
  // The null fourth element of the array form reads as no namespace.
  EXPECT_FALSE(m->nodes[0].ns);
  // A four-element node array has no metadata element, so the map is empty.
  EXPECT_TRUE(m->nodes[0].metadata.empty());
  EXPECT_EQ(m->nodes[1].ns, "ns");
  // A repeated key inside a node's metadata keeps the last value.
  EXPECT_EQ(m->nodes[1].metadata.at("k"), json::Value(2));
  ASSERT_EQ(m->relationships.size(), 2u);
  // flow() gives a pointer that is non-null only when the type was read in its flow form; the
  // details came from the array ["res", "12.50"].
  const FlowDetails* flow = m->relationships[0].relationship_type.flow();
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->resource, "res");
  EXPECT_EQ(flow->quantity, "12.50");
  // Four party keys read as source and destination.
  const SourceDestination* sd = m->relationships[0].parties.source_destination();
  ASSERT_TRUE(sd);
  EXPECT_EQ(sd->source, "a");
  EXPECT_EQ(sd->destination, "b");
  // simple() is the string form's counterpart of flow() and points at the text as written.
  const std::string* simple = m->relationships[1].relationship_type.simple();
  ASSERT_TRUE(simple);
  EXPECT_EQ(*simple, "ownership");
  // The parties form is a variant read directly with get_if; a null pointer would mean the
  // owner/owned form was not chosen.
  const auto* oo = std::get_if<OwnerOwned>(&m->relationships[1].parties.form);
  ASSERT_TRUE(oo);
  EXPECT_EQ(oo->owner, "c");
  EXPECT_EQ(oo->owned, "d");
}

// An explicit "version" is kept as its text, and a string timestamp is read as given.
TEST(CalmReader, VersionKeptAsWritten) {
  auto m = read_calm_model(R"({"version": "1.0", "metadata": {"qel:exported": false, "qel:version": "x", )"
                           R"("qel:timestamp": "t"}, "nodes": [], "relationships": []})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->version, "1.0");
  EXPECT_EQ(m->metadata.timestamp, "t");
}

// Nesting past the reader's depth limit must give an error result, whether at the top or inside a
// member.
TEST(CalmReader, DeepNestingFailsCleanly) {
  // 200 nested arrays with nothing inside. Only failure is checked here, not the message, since
  // this is not a model at all.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_FALSE(read_calm_model(deep).has_value());
  // The same depth inside node metadata (a free map) and inside flow details, which sit within an
  // enum tried form by form. The message must still report the recursion limit rather than the
  // generic no-variant text.
  for (const std::string& text :
       {doc(R"([{"unique-id": "n", "node-type": "actor", "name": "A", "metadata": {"k": )" + deep + "}}])"),
        one_relationship(R"({"flow": )" + deep + "}")}) {
    auto m = read_calm_model(text);
    ASSERT_FALSE(m.has_value());
    EXPECT_NE(m.error().text.find("recursion limit exceeded"), std::string::npos) << m.error().text;
  }
}

}  // namespace
}  // namespace mq::calm
