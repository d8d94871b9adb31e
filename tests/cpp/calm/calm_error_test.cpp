// Every CALM error kind's text, with its fields in place.
#include "calm/calm_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mq::calm {
namespace {

using K = CalmError::Kind;

// Each case pairs an error from one of the three factories with its whole message. Kinds without
// fields take no text. The InvalidJson and Graph messages are the field alone, with no prefix,
// while other kinds wrap the field, as in "Invalid pattern regex: unclosed group".
TEST(CalmError, EveryKindsText) {
  const struct {
    CalmError error;
    std::string text;
  } cases[] = {
      {CalmError::of(K::InvalidJson, "expected value at line 1 column 1"), "expected value at line 1 column 1"},
      {CalmError::of(K::Model, "missing field `nodes`"), "Failed to parse CALM model: missing field `nodes`"},
      {CalmError::of(K::MissingRegex), "Missing qel:regex for Pattern node"},
      {CalmError::of(K::InvalidPatternRegex, "unclosed group"), "Invalid pattern regex: unclosed group"},
      {CalmError::of(K::MissingExpression), "Missing qel:expression for constraint node"},
      {CalmError::of(K::PolicyExpression, "Grammar error: Empty expression"),
       "Failed to parse policy expression: Grammar error: Empty expression"},
      {CalmError::of(K::MissingEntityId), "Missing qel:entity_id in instance metadata"},
      {CalmError::of(K::MissingResourceId), "Missing qel:resource_id in instance metadata"},
      {CalmError::unknown(K::UnknownEntity, "e-1"), "Unknown entity ID: e-1"},
      {CalmError::unknown(K::UnknownResource, "r-1"), "Unknown resource ID: r-1"},
      {CalmError::unknown(K::UnknownSource, "s-1"), "Unknown source ID: s-1"},
      {CalmError::unknown(K::UnknownDestination, "d-1"), "Unknown destination ID: d-1"},
      {CalmError::of(K::OwnershipRelationship),
       "Ownership relationships should be modeled as Instances, not Simple relationships"},
      {CalmError::of(K::AssociationParties), "Association relationship must have source/destination parties"},
      {CalmError::of(K::FlowParties), "Flow relationship must have source/destination parties"},
      {CalmError::invalid_quantity("ten", "invalid digit"), "Invalid quantity 'ten': invalid digit"},
      {CalmError::of(K::Graph, "Source entity not found"), "Source entity not found"},
      {CalmError::of(K::Serialize, "key must be a string"), "Failed to serialize CALM model: key must be a string"},
  };
  // Collects the kind of every case. A set drops repeats, so its size reaches kKindCount only when
  // the 18 cases name 18 different kinds; a kind added without a case here fails the test.
  std::set<K> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    seen.insert(c.error.kind);
  }
  EXPECT_EQ(seen.size(), CalmError::kKindCount);
}

// Field values are written as they are: braces in them are not read as
// places for other fields.
TEST(CalmError, FieldTextsAreNotReadAsPlaces) {
  // The first field texts hold brace pairs and the Graph text adds a lone "{". All must come back
  // unchanged, whether they sit between the quotes, after the colon or make up the whole message.
  EXPECT_EQ(CalmError::invalid_quantity("{t}", "{i}").message(), "Invalid quantity '{t}': {i}");
  EXPECT_EQ(CalmError::of(K::Graph, "{i}{").message(), "{i}{");
}

}  // namespace
}  // namespace mq::calm
