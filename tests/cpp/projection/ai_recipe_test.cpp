/*
 * Tests recipe reading and validation through parse_recipe. Reading errors carry exact messages
 * with line and column, and bad numbers, trailing text and deep nesting are refused. The array and
 * object forms of a recipe hash the same once written back, and each validation rule's message is
 * pinned. Written-form hashes tie a recipe to its defaults: naming default values explicitly
 * leaves the hash unchanged, while changing a value moves it.
 */
#include "projection/ai_recipe.h"

#include <gtest/gtest.h>

#include "support/content_hash.h"

namespace mq::ai {
namespace {

// Pairs one recipe text with the exact message expected, or with nullptr when the recipe must read
// and validate.
struct ReadCase {
  const char* text;
  const char* error;  // nullptr: reads and validates
};

// Field names are matched exactly. A misspelled field such as famlies is rejected with the list of
// accepted fields, and a duplicate name is an error rather than the last one winning. An array
// recipe is read by position, and its message says how many elements it expects.
TEST(Recipe, ReadingErrorsCarryTheirPlace) {
  const ReadCase cases[] = {
      {"{}", "invalid recipe: missing field `name` at line 1 column 2"},
      {"[]", "invalid recipe: invalid length 0, expected struct Recipe with 5 elements at line 1 column 2"},
      {R"({"name":"x","splits":{"train":1.0}})", "invalid recipe: missing field `validation` at line 1 column 34"},
      {R"({"name":"x","projections":{"zenml":{"pipeline":"p"}}})",
       "invalid recipe: unknown field `pipeline`, expected one of `enabled`, `pipeline_name`, `model_name`, "
       "`promotion_threshold`, `include_unknown` at line 1 column 46"},
      {R"({"name":"x","projections":{"cep_eval_dataset":{"famlies":[]}}})",
       "invalid recipe: unknown field `famlies`, expected `enabled` or `families` at line 1 column 56"},
      {R"({"name":"x","name":"y"})", "invalid recipe: duplicate field `name` at line 1 column 18"},
      {R"(null)", "invalid recipe: invalid type: null, expected struct Recipe at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = parse_recipe(c.text);
    // ASSERT stops at the first text that unexpectedly reads, before r.error() is called on a
    // success.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

// A negative seed, a fractional seed, a ratio just above the largest 32-bit unsigned value, and
// text after the object each fail with a positioned reading error. Only the prefix and the
// presence of a position are pinned.
TEST(Recipe, ReadingRefusesBadNumbersAndTrailingText) {
  for (const char* text : {R"({"name":"x","seed":-1})", R"({"name":"x","seed":1.5})",
                           R"({"name":"x","projections":{"graph_ml_dataset":{"max_negative_ratio":4294967296}}})",
                           R"({"name":"x"} x)"}) {
    auto r = parse_recipe(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message().rfind("invalid recipe: ", 0), 0u) << r.error().message();
    EXPECT_NE(r.error().message().find(" at line 1 column "), std::string::npos) << r.error().message();
  }
  // 100000 open brackets must come back as an ordinary recipe error. Only the prefix is checked.
  std::string deep(100000, '[');
  auto r = parse_recipe(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("invalid recipe: ", 0), 0u);
}

// ["x"] sets only the name by position, and {"name":"x"} sets it by key. Both fill everything else
// with defaults, so their written forms hash the same.
TEST(Recipe, ArrayAndObjectFormsAgree) {
  auto a = parse_recipe(R"(["x"])");
  auto o = parse_recipe(R"({"name":"x"})");
  ASSERT_TRUE(a && o);
  EXPECT_EQ(canonical_json_hash(recipe_to_json_value(*a)), canonical_json_hash(recipe_to_json_value(*o)));
  // Setting one dspy field keeps the other dspy defaults and the four default llm families.
  auto partial = parse_recipe(R"({"name":"x","projections":{"dspy":{"optimizer":"LabeledFewShot"}}})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->projections.dspy.optimizer, "LabeledFewShot");
  EXPECT_EQ(partial->projections.dspy.signature_name, "AuthorityDecision");
  EXPECT_EQ(partial->projections.llm_dataset.families.size(), 4u);
}

// [1.2,-0.1,-0.1] sums to 1.0, so it passes the sum check and is reported on 1.2, its first
// out-of-range value. [0.5,0.5,0.1] is reported by its sum, 1.1. A single ratio of 1.0 with zeros
// is valid.
TEST(Recipe, ValidationInOrder) {
  // Family names are case sensitive, and duplicates pass. With an empty family list, the bad csv
  // format is not what gets reported; the unknown graph task is. With the default families, the
  // same format fails on its own.
  const ReadCase cases[] = {
      {R"({"name":"x","splits":[0.7,0.2,0.1]})", nullptr},
      {R"({"name":"x","splits":[0.5,0.5,0.1]})", "split ratios must sum to 1.0, got 1.1"},
      {R"({"name":"x","splits":[1.2,-0.1,-0.1]})", "split ratio out of range: 1.2"},
      {R"({"name":"x","splits":[1.0,0.0,0.0]})", nullptr},
      {R"({"name":"x","projections":{"llm_dataset":{"families":["entity_lookup","entity_lookup"]}}})", nullptr},
      {R"({"name":"x","projections":{"llm_dataset":{"families":["Entity_lookup"]}}})",
       "unknown llm family 'Entity_lookup' (supported: authorization_qa, policy_explanation, "
       "counterexample_detection, entity_lookup)"},
      {R"({"name":"x","projections":{"llm_dataset":{"format":"csv","families":[]},"graph_ml_dataset":{"tasks":["x"]}}})",
       "unknown graph task 'x' (supported: node_classification, link_prediction, policy_violation_detection)"},
      {R"({"name":"x","projections":{"llm_dataset":{"format":"csv"}}})",
       "unknown llm format 'csv' (supported: chatml_jsonl)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"9a"}}})",
       "baml function_name '9a' is not a valid BAML identifier (letters, digits, and underscore; must not start "
       "with a digit)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"decide_authority"}}})",
       "baml function_name 'decide_authority' is not a valid BAML function name (must start with an upper-case "
       "letter)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"_Decide"}}})",
       "baml function_name '_Decide' is not a valid BAML function name (must start with an upper-case letter)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"AuthorityRequest"}}})",
       "baml function_name 'AuthorityRequest' is a reserved BAML name (a class or enum the generated files "
       "declare)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"Operation"}}})",
       "baml function_name 'Operation' is a reserved BAML name (a class or enum the generated files declare)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"Int"}}})",
       "baml function_name 'Int' is a reserved BAML name (a scalar type name)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"True"}}})",
       "baml function_name 'True' is a reserved Python name (keyword or a name the generated client uses)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"None"}}})",
       "baml function_name 'None' is a reserved Python name (keyword or a name the generated client uses)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"BamlClient"}}})",
       "baml function_name 'BamlClient' is a reserved BAML name (baml-cli reserves it)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"Json"}}})",
       "baml function_name 'Json' is a reserved BAML name (a scalar type name)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"Boolean"}}})",
       "baml function_name 'Boolean' is a reserved BAML name (a scalar type name)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"MarrowquillAuthorityClient"}}})",
       "baml function_name 'MarrowquillAuthorityClient' is a reserved BAML name (the LLM client the generated "
       "files name)"},
      {R"({"name":"x","projections":{"baml":{"function_name":"JSON"}}})", nullptr},
      {R"({"name":"x","projections":{"baml":{"function_name":"Bool"}}})", nullptr},
      {R"({"name":"x","projections":{"baml":{"function_name":"MarrowquillAuthorityClient2"}}})", nullptr},
      {R"({"name":"x","projections":{"baml":{"function_name":"BamlClients"}}})", nullptr},
      {R"({"name":"x","projections":{"baml":{"function_name":"TRUE"}}})", nullptr},
      {R"({"name":"x","projections":{"baml":{"function_name":"Integer"}}})", nullptr},
      {R"({"name":"x","projections":{"baml":{"function_name":"Decide_authority2"}}})", nullptr},
      {R"({"name":"x","projections":{"dspy":{"signature_name":"a-b"}}})",
       "dspy signature_name 'a-b' is not a valid Python identifier (letters, digits, and underscore; must not "
       "start with a digit)"},
      {R"({"name":"x","projections":{"zenml":{"pipeline_name":""}}})",
       "zenml pipeline_name '' is not a valid Python identifier (letters, digits, and underscore; must not start "
       "with a digit)"},
      {R"({"name":"x","projections":{"zenml":{"model_name":"é"}}})",
       "zenml model_name 'é' is not a valid Python identifier (letters, digits, and underscore; must not start "
       "with a digit)"},
      {R"({"name":"x","projections":{"zenml":{"model_name":"_a1"}}})", nullptr},
      {R"({"name":"x","projections":{"dspy":{"module_strategy":"react"}}})",
       "unknown dspy module_strategy 'react' (supported: predict, chain_of_thought)"},
      {R"({"name":"x","projections":{"dspy":{"regression_threshold":2.0}}})",
       "dspy regression_threshold out of range: 2 (expected 0.0..=1.0)"},
      {R"({"name":"x","projections":{"zenml":{"promotion_threshold":1e-10}}})", nullptr},
      {R"({"name":"x","projections":{"zenml":{"promotion_threshold":-1e-10}}})",
       "zenml promotion_threshold out of range: -0.0000000001 (expected 0.0..=1.0)"},
  };
  // BAML function names must start with an upper-case letter, and the reserved names are matched
  // exactly and by case. JSON, Bool, TRUE and Integer pass while Json, Boolean, True and Int fail,
  // and names with a suffix such as Client2 or BamlClients pass.
  for (const auto& c : cases) {
    auto r = parse_recipe(c.text);
    // The Python identifier checks reject an empty name and non-ASCII letters, but accept a
    // leading underscore. Thresholds must lie in 0..1 inclusive: a tiny positive value passes,
    // while a tiny negative one fails and is printed in full decimal, just as 2.0 is printed as 2.
    if (c.error == nullptr) {
      // The streamed message is only evaluated when the check fails, so r.error() is read only on
      // an error result.
      EXPECT_TRUE(r) << c.text << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.text;
      // Validation messages must match exactly, not just by prefix.
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// The default recipe's written form has a pinned hash. Giving the default name with
// authority_config set to null writes the same form. Disabling dspy changes the form, so the hash
// moves.
TEST(Recipe, WrittenFormHash) {
  const std::string expected = "sha256:08ff9a411cd2344aab84292890fa51a2a4bb30c8a8947026f50b5794d409f5ee";
  EXPECT_EQ(canonical_json_hash(recipe_to_json_value(Recipe::defaults())), expected);
  auto named = parse_recipe(R"({"name":"default","authority_config":null})");
  ASSERT_TRUE(named);
  EXPECT_EQ(canonical_json_hash(recipe_to_json_value(*named)), expected);
  auto off = parse_recipe(R"({"name":"default","projections":{"dspy":{"enabled":false}}})");
  ASSERT_TRUE(off);
  EXPECT_NE(canonical_json_hash(recipe_to_json_value(*off)), expected);
}

}  // namespace
}  // namespace mq::ai
