#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "projection/ai_recipe.h"
#include "projection/baml/capability.h"
#include "projection/baml/render.h"

namespace mq::projection::baml {
namespace {

std::vector<std::pair<std::string, std::string>> variants(const BamlEnum& e) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& v : e.variants) out.emplace_back(v.identifier, v.source_name);
  return out;
}

TEST(BamlEnum, ValueNamesStartUpperCaseAndStayUnique) {
  using V = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::vector<std::string> texts;
    V expected;
  };
  const Case cases[] = {
      {{"Order Line", "Order_Line"}, V{{"Order_Line", "Order_Line"}, {"Order_Line_2", "Order Line"}}},
      {{"9lives"}, V{{"X_9lives", "9lives"}}},
      {{"_3PL"}, V{{"X_3PL", "_3PL"}}},
      {{"Order-Line"}, V{{"Order_Line", "Order-Line"}}},
      {{"a.b", "a_b"}, V{{"A_b", "a.b"}, {"A_b_2", "a_b"}}},
      {{"Clerk", "clerk"}, V{{"Clerk", "Clerk"}, {"Clerk_2", "clerk"}}},
      // A suffixed name never spells another text of the enum.
      {{"Read", "Read_2", "read"}, V{{"Read", "Read"}, {"Read_2", "Read_2"}, {"Read_3", "read"}}},
      {{"read", "read", "void_invoice"}, V{{"Read", "read"}, {"Void_invoice", "void_invoice"}}},
      {{"b", "a", "\xc3\xa9t\xc3\xa9"}, V{{"A", "a"}, {"B", "b"}, {"X_t_", "\xc3\xa9t\xc3\xa9"}}},
      // Python's capitalised keywords are no value names of a Python client.
      {{"None", "true", "False", "FALSE", "Nones"},
       V{{"FALSE", "FALSE"}, {"False_", "False"}, {"None_", "None"}, {"Nones", "Nones"}, {"True_", "true"}}},
      {{"None", "None_", "none"}, V{{"None_", "None_"}, {"None__2", "None"}, {"None__3", "none"}}},
      // baml-cli reserves BamlClient as an enum value; its scalar type
      // names it reads there.
      {{"BamlClient", "BamlClient_", "Bamlclient", "bamlClient"},
       V{{"BamlClient_", "BamlClient_"}, {"BamlClient__2", "BamlClient"}, {"BamlClient__3", "bamlClient"},
         {"Bamlclient", "Bamlclient"}}},
      {{"String", "json", "Int"}, V{{"Int", "Int"}, {"Json", "json"}, {"String", "String"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(variants(baml_closed_enum("E", "doc", c.texts)), c.expected);

  auto e = baml_closed_enum("E", "doc", {"Order Line", "Order", "9lives", "say \"hi\"\\", "two\r\nlines"});
  EXPECT_EQ(render_baml_enum(e),
            "/// doc\nenum E {\n  Order\n  Order_Line @alias(\"Order Line\")\n  Say__hi__ @alias(\"say \\\"hi\\\"\\x5c\")\n"
            "  Two__lines @alias(\"two\\r\\nlines\")\n  X_9lives @alias(\"9lives\")\n}\n");
  EXPECT_EQ(render_baml_enum(baml_closed_enum("DomainEntity", "doc", {})),
            "// enum DomainEntity has no variants in this model.\n");
  EXPECT_EQ(render_baml_enum(baml_closed_enum("E", "multi\nline", {"A\nb"})),
            "/// multi line\nenum E {\n  A_b @alias(\"A\\nb\")\n}\n");
  EXPECT_EQ(baml_value_index(e).at("9lives"), "X_9lives");
  // baml-cli 0.68 refuses the strings "true" and "false" as attribute
  // arguments; raw strings carry them.
  EXPECT_EQ(render_baml_enum(baml_closed_enum("E", "doc", {"TRUE", "True", "false", "true", "true\\"})),
            "/// doc\nenum E {\n  False_ @alias(#\"false\"#)\n  TRUE\n  True_ @alias(\"True\")\n"
            "  True__2 @alias(#\"true\"#)\n  True__3 @alias(\"true\\x5c\")\n}\n");
}

TEST(BamlEnum, AuthorityDecisionAliasesItsLowerCaseSources) {
  EXPECT_EQ(render_baml_enum(baml_authority_decision_enum()),
            "/// The authorization outcome, matching the Marrowquill resolver's decision set.\n"
            "enum AuthorityDecision {\n  Allow @alias(\"allow\")\n  Deny @alias(\"deny\")\n"
            "  Escalate @alias(\"escalate\")\n  Unknown @alias(\"unknown\")\n  Reject @alias(\"reject\")\n}\n");
}

TEST(BamlNames, OneRuleForWhatBamlCliReserves) {
  using ai::BamlNamePlace;
  for (const char* name : {"BamlClient", "String", "Int", "Float", "Boolean", "Json", "Bytes"})
    EXPECT_TRUE(ai::is_reserved_baml_name(name, BamlNamePlace::Declaration)) << name;
  EXPECT_TRUE(ai::is_reserved_baml_name("BamlClient", BamlNamePlace::Member));
  for (const char* name : {"String", "Json", "bamlClient", "Bamlclient", "BAMLCLIENT", "BamlClient_", "string", "Bool"})
    EXPECT_FALSE(ai::is_reserved_baml_name(name, BamlNamePlace::Member)) << name;
  for (const char* name : {"bamlClient", "string", "STRING", "Bool", "Image"})
    EXPECT_FALSE(ai::is_reserved_baml_name(name, BamlNamePlace::Declaration)) << name;
  // The names the generated files declare themselves pass the same rule.
  BamlCapability c;
  c.function_name = ai::BamlProjection{}.function_name;
  c.actor_role = baml_closed_enum(std::string(ai::kBamlActorRole), "d", {});
  c.operation = baml_closed_enum(std::string(ai::kBamlOperation), "d", {});
  c.resource_type = baml_closed_enum(std::string(ai::kBamlResourceType), "d", {});
  c.authority_decision = baml_authority_decision_enum();
  std::vector<std::string> declared{c.function_name, c.client_name};
  for (std::string_view name : ai::kBamlTypeNames) declared.emplace_back(name);
  for (const auto& name : declared) EXPECT_FALSE(ai::is_reserved_baml_name(name, BamlNamePlace::Declaration)) << name;
  for (const BamlClass& k : {baml_request_class(c), baml_ruling_class(c)}) {
    for (const auto& f : k.fields) EXPECT_FALSE(ai::is_reserved_baml_name(f.name, BamlNamePlace::Member)) << f.name;
  }
  for (const auto& v : c.authority_decision.variants)
    EXPECT_FALSE(ai::is_reserved_baml_name(v.identifier, BamlNamePlace::Member)) << v.identifier;
  // Test names, made from any texts, start "t_".
  EXPECT_EQ(baml_test("BamlClient", "String", "Json", "allow", "r", {}).name.substr(0, 31),
            "t_allow_BamlClient_String_Json_");
}

TEST(BamlIds, CapabilityAndTestIds) {
  EXPECT_EQ(baml_capability_id("DecideAuthority"), "1d0c406727a3cd94");
  auto t = baml_test("Clerk", "read", "Invoice", "allow", "r", {});
  EXPECT_EQ(t.name, "t_allow_Clerk_read_Invoice_54c182b0");
  EXPECT_EQ(t.case_id.substr(0, 8), "54c182b0");
  EXPECT_EQ(t.case_id.size(), 16u);
  auto odd = baml_test("Sales Clerk", "read.all", "9-Invoice", "deny", "r", {});
  EXPECT_EQ(odd.name.substr(0, odd.name.size() - 8), "t_deny_Sales_Clerk_read_all__9_Invoice_");
  EXPECT_EQ(odd.role, "Sales Clerk");
}

TEST(BamlText, StringLiteralAndPromptLines) {
  EXPECT_EQ(baml_string_literal("a\\\"b"), "\"a\\\\\\\"b\"");
  EXPECT_EQ(baml_string_literal("line\nbreak"), "\"line\nbreak\"");
  // baml-cli reads a backslash before the closing quote as escaping it, so
  // a text's last backslash is written as its code.
  struct Literal {
    std::string in, out;
  };
  const Literal literals[] = {
      {"\\", "\"\\x5c\""},
      {"(\\", "\"(\\x5c\""},
      {"a\\\\", "\"a\\\\\\x5c\""},
      {"\\\"", "\"\\\\\\\"\""},
      {"\\a", "\"\\\\a\""},
  };
  for (const Literal& l : literals) EXPECT_EQ(baml_string_literal(l.in), l.out) << l.in;
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"x \"# y", "x \"{{ '#' }} y"},
      {"{{ ctx.client }}", "{{ '{{' }} ctx.client }}"},
      {"{% if x %}", "{{ '{%' }} if x %}"},
      {"{# c #}", "{{ '{#' }} c #}"},
      {"{{{", "{{ '{{' }}{"},
      {"{\"#", "{\"{{ '#' }}"},
      {"\"{#", "\"{{ '{#' }}"},
      {"trailing {", "trailing {"},
  };
  for (const auto& c : cases) EXPECT_EQ(baml_prompt_line(c.in), c.out) << c.in;
}

TEST(BamlText, ClassBlock) {
  BamlClass c{"K", "doc", {{"a", "T", "first"}, {"b", "string[]", "second"}}};
  EXPECT_EQ(render_baml_class(c), "/// doc\nclass K {\n  /// first\n  a T\n  /// second\n  b string[]\n}\n");
}

TEST(BamlText, HeaderIsOneLinedAndEndsWithAnEmptyLine) {
  BamlCapability c;
  c.source_model_ref = "m\nref";
  c.created_at = "2024-01-01T00:00:00Z";
  EXPECT_EQ(baml_file_header(c, "Desc."),
            "// Generated by Marrowquill (`--format baml`) from m ref.\n// Desc.\n"
            "// Created: 2024-01-01T00:00:00Z. Target BAML syntax: 0.68. Do not edit by hand.\n\n");
}

TEST(BamlText, ACaseCommentOpeningWithEqualsSitsInsideItsTest) {
  BamlCapability c;
  c.source_model_ref = "m";
  c.created_at = "t";
  c.function_name = "Decide";
  // '=' in the opening line's texts (role, action, resource) moves the two
  // comment lines into the block; '=' in the second line alone does not.
  const char* texts[][4] = {{"Clerk", "read", "Invoice", "p"},
                            {"x =", "read", "Invoice", "p"},
                            {"Clerk", "a=b", "Invoice", "p"},
                            {"Clerk", "read", "x>y=z", "p"},
                            {"Clerk", "read", "Invoice", "p=q"}};
  for (const auto& row : texts) {
    BamlTest t = baml_test(row[0], row[1], row[2], "allow", "r", {row[3]});
    t.role_value = "R";
    t.action_value = "A";
    t.resource_type_value = "T";
    c.tests.push_back(std::move(t));
  }
  const std::string text = render_baml_tests(c);
  const std::string args =
      "  functions [Decide]\n  args {\n    request {\n      actor_role \"R\"\n      operation \"A\"\n"
      "      resource_type \"T\"\n    }\n  }\n}\n\n";
  std::string expected = baml_file_header(c, "Tests/examples seeded from the Marrowquill authority resolver's decisions.");
  for (size_t i = 0; i < c.tests.size(); ++i) {
    const BamlTest& t = c.tests[i];
    const std::string comment = "// Authority case " + t.case_id + ": a \"" + t.role + "\" performing \"" + t.action +
                                "\" on \"" + t.resource_type + "\"\n";
    const std::string second = "// resolves to decision \"allow\" (reason: r; policies: " + t.policy_ids[0] + ").\n";
    const bool inside = i >= 1 && i <= 3;
    if (inside) {
      expected += "test " + t.name + " {\n  " + comment + "  " + second + args;
    } else {
      expected += comment + second + "test " + t.name + " {\n" + args;
    }
  }
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace mq::projection::baml
