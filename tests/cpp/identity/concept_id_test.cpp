/*
 * Pins concept_id to fixed identifier strings, shows instance_concept_id equals concept_id over
 * "Type:name", and checks that case and namespace change the result.
 */
#include <gtest/gtest.h>

#include "identity/concept_id.h"

namespace mq {
namespace {

TEST(ConceptId, KnownVectors) {
  EXPECT_EQ(concept_id("default", "Warehouse").to_string(), "07342664-9f2f-5afc-8222-ce5de9c154bf");
  EXPECT_EQ(concept_id("default", "Warehouse"), concept_id("default", "Warehouse"));
  EXPECT_EQ(instance_concept_id("default", "Customer", "alice").to_string(), "b3ffcdb3-0342-56b1-8037-18ab8be0dbec");
  EXPECT_EQ(instance_concept_id("default", "Customer", "alice"), concept_id("default", "Customer:alice"));
}

TEST(ConceptId, CaseAndNamespaceMatter) {
  EXPECT_NE(concept_id("default", "Warehouse"), concept_id("default", "warehouse"));
  EXPECT_NE(concept_id("default", "Warehouse"), concept_id("logistics", "Warehouse"));
  // only the joined text counts: "a::b" + "c" and "a" + "b::c" hash alike
  EXPECT_EQ(concept_id("a::b", "c"), concept_id("a", "b::c"));
  Uuid id = concept_id("default", "Warehouse");
  // Version nibble 5 and variant bits 10 mark a name-based identifier.
  EXPECT_EQ(id.bytes[6] >> 4, 5);
  EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
}

}  // namespace
}  // namespace mq
