/*
 * Checks the JSON written for contract records: field types, constraints, typed values, entity
 * contracts and enum contracts. Each record is streamed through a json::Writer and compared with
 * the expected text. Some records are also turned into a value tree, whose compact or canonical
 * text orders keys alphabetically. The stream instead keeps kind before data and keeps fields in
 * their declared order.
 */
#include <gtest/gtest.h>

#include "graph/contract/contracts.h"
#include "support/json_read.h"
#include "support/json_write.h"

namespace mq {
namespace {

// Streams one record through a fresh writer and returns the text. Any record type with a
// write_json taking the writer can be passed.
std::string streamed(const auto& record) {
  json::Writer w;
  record.write_json(w);
  return w.take();
}

// Dereferences parse_uuid's result without a check, so every text given here must be a well-formed
// id.
Uuid id_of(const char* text) { return *parse_uuid(text); }

TEST(ContractJson, FieldTypesAndEquality) {
  Uuid person = id_of("07342664-9f2f-5afc-8222-ce5de9c154bf");
  FieldType ts = FieldType::scalar(ScalarType::Timestamp);
  EXPECT_EQ(streamed(ts), R"({"kind":"scalar","data":{"scalar":"timestamp"}})");
  FieldType refs = FieldType::list(FieldType::entity_ref(person));
  EXPECT_EQ(streamed(refs),
            R"({"kind":"list","data":{"element":{"kind":"entity_ref","data":{"entity":"07342664-9f2f-5afc-8222-ce5de9c154bf"}}}})");
  // The canonical form of the same type orders keys alphabetically at every level, so data comes
  // before kind, and element's own data comes before its kind.
  EXPECT_EQ(json::canonical_json_string(refs.to_json_value()),
            R"({"data":{"element":{"data":{"entity":"07342664-9f2f-5afc-8222-ce5de9c154bf"},"kind":"entity_ref"}},"kind":"list"})");
  EXPECT_FALSE(FieldType::list(FieldType::scalar(ScalarType::String)) ==
               FieldType::list(FieldType::scalar(ScalarType::Int)));
  EXPECT_TRUE(FieldType::enumeration("shop.enum.Color") == FieldType::enumeration("shop.enum.Color"));
  EXPECT_FALSE(FieldType::enumeration("shop.enum.Color") == FieldType::enumeration("shop.enum.color"));
  FieldType copy = refs;
  EXPECT_TRUE(copy == refs);
}

TEST(ContractJson, ConstraintsAndDefaults) {
  // A count bound writes its value as a JSON number, while the decimal bound below writes its
  // value as a string.
  EXPECT_EQ(streamed(FieldConstraint::count_bound(FieldConstraint::Kind::MinLength, 0)),
            R"({"kind":"min_length","data":{"value":0}})");
  EXPECT_EQ(streamed(FieldConstraint::decimal_bound(FieldConstraint::Kind::Max, *Decimal::parse("10"))),
            R"({"kind":"max","data":{"value":"10"}})");
  // The decimal keeps the scale it was parsed with, so the trailing zero of 1.50 survives.
  EXPECT_EQ(streamed(TypedValue::decimal(*Decimal::parse("1.50"))), R"({"kind":"decimal","data":"1.50"})");

  DateTime noon{1700049600, 0, 0};  // 2023-11-15T12:00:00Z
  EXPECT_EQ(streamed(TypedValue::timestamp(noon)), R"({"kind":"timestamp","data":"2023-11-15T12:00:00Z"})");
  // The fraction is printed to milliseconds when that is exact, as .250 here, and to microseconds
  // once a lower digit is set, as .250001 below.
  DateTime later{1700049600, 250000000, 0};
  EXPECT_EQ(streamed(TypedValue::timestamp(later)), R"({"kind":"timestamp","data":"2023-11-15T12:00:00.250Z"})");
  DateTime micro{1700049600, 250001000, 0};
  EXPECT_EQ(streamed(TypedValue::timestamp(micro)), R"({"kind":"timestamp","data":"2023-11-15T12:00:00.250001Z"})");

  TypedValue ref = TypedValue::entity_ref(id_of("07342664-9f2f-5afc-8222-ce5de9c154bf"), TypedValue::integer(7));
  TypedValue ref_copy = ref;
  EXPECT_EQ(streamed(ref_copy),
            R"({"kind":"entity_ref","data":{"entity":"07342664-9f2f-5afc-8222-ce5de9c154bf","key":{"kind":"int","data":7}}})");
  EXPECT_EQ(json::to_compact(TypedValue::list({TypedValue::boolean(true)}).to_json_value()),
            R"({"data":[{"data":true,"kind":"bool"}],"kind":"list"})");
}

TEST(ContractJson, EntityContractStreamsInDeclaredOrderAndAgreesWithTheTree) {
  // Has no constraints and no default, so the streamed field below has an empty constraints array
  // and no default key.
  FieldDeclaration id{"id", {}, FieldType::scalar(ScalarType::String), std::nullopt, false};
  FieldDeclaration qty{"qty",
                       {FieldConstraint::decimal_bound(FieldConstraint::Kind::Min, Decimal::from_u64(1))},
                       FieldType::scalar(ScalarType::Int),
                       TypedValue::integer(1),
                       false};
  // The stream puts concept_id first, although it is the last member given here.
  EntityContract c{"Order", "id", {id, qty}, id_of("07342664-9f2f-5afc-8222-ce5de9c154bf")};
  std::string text = write_entity_contract_json(c);
  EXPECT_EQ(text,
            R"({"concept_id":"07342664-9f2f-5afc-8222-ce5de9c154bf","name":"Order","key_field":"id","fields":[)"
            R"({"name":"id","field_type":{"kind":"scalar","data":{"scalar":"string"}},"optional":false,"constraints":[]},)"
            R"({"name":"qty","field_type":{"kind":"scalar","data":{"scalar":"int"}},"optional":false,)"
            R"("constraints":[{"kind":"min","data":{"value":"1"}}],"default":{"kind":"int","data":1}}]})");
  // Reading the streamed text back must give a value equal to the tree, so both ways of writing
  // carry the same content.
  auto reread = json::parse(text);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, c.to_json_value());

  EnumContract e{"shop.enum.Color", "Color", {{"Red", "red"}}};
  EXPECT_EQ(streamed(e), R"({"id":"shop.enum.Color","name":"Color","members":[{"name":"Red","wire":"red"}]})");
}

}  // namespace
}  // namespace mq
