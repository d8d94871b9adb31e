// The description a BAML project is rendered from: closed enums, the request
// and ruling classes, the policy lines and one test per authority case.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "identity/version.h"
#include "projection/ai_recipe.h"
#include "projection/ai_reports.h"

namespace mq::projection::baml {

struct BamlEnumVariant {
  std::string identifier;
  std::string source_name;
};

struct BamlEnum {
  std::string name;
  std::string doc;
  std::vector<BamlEnumVariant> variants;
};

struct BamlField {
  std::string name;
  std::string type;
  std::string doc;
};

struct BamlClass {
  std::string name;
  std::string doc;
  std::vector<BamlField> fields;
};

struct BamlTest {
  std::string name;
  std::string role;
  std::string action;
  std::string resource_type;
  // The enum values naming role, action and resource type in the test's args.
  std::string role_value;
  std::string action_value;
  std::string resource_type_value;
  std::string expected_label;
  std::string reason_code;
  std::vector<std::string> policy_ids;
  std::string case_id;
};

struct BamlCapability {
  std::string source_model_ref;
  std::string source_model_hash;
  std::string created_at;
  std::string generator_version{version()};
  std::string capability_id;
  std::string function_name;
  std::string client_name{ai::kBamlClientName};
  BamlEnum domain_entity;
  BamlEnum actor_role;
  BamlEnum resource_type;
  BamlEnum operation;
  BamlEnum authority_decision;
  BamlClass request;
  BamlClass ruling;
  std::vector<std::string> policy_lines;
  std::vector<BamlTest> tests;
};

inline constexpr std::string_view kBamlSyntaxVersion = "0.68";
// The generator block's version: baml-cli takes only a full semantic version.
inline constexpr std::string_view kBamlGeneratorVersion = "0.68.0";

// sanitize_identifier, then '-' and '.' (which BAML names do not admit) as '_'.
std::string baml_identifier(std::string_view text);

// A name BAML admits as an enum value: the BAML identifier with its first
// letter upper-cased, or "X" in front when it starts with no letter; "_"
// behind when that is None, True or False, which the generated Python client
// could not name, or a name baml-cli reserves for an enum value.
std::string baml_enum_value_name(std::string_view text);

// One variant per distinct text of `texts` (sorted by the caller). A text
// that is itself a valid value name keeps it; every other text takes its
// value name, suffixed "_2", "_3", ... until no other variant has it.
// Variants in identifier order.
BamlEnum baml_closed_enum(std::string name, std::string doc, const std::vector<std::string>& texts);

// The five fixed decisions, each with its lower-case source name.
BamlEnum baml_authority_decision_enum();

// AuthorityRequest and AuthorityRuling, their field types naming the enums.
BamlClass baml_request_class(const BamlCapability& capability);
BamlClass baml_ruling_class(const BamlCapability& capability);

// stable_id_in("baml", {"capability", function_name}).
std::string baml_capability_id(std::string_view function_name);

// Each variant's identifier by its source name.
std::map<std::string, std::string, std::less<>> baml_value_index(const BamlEnum& e);

// A test of one authority case: its case id over the raw texts, its name
// "t_" + label + the BAML identifiers of the three texts + 8 id digits,
// "_" behind should baml-cli reserve that.
// The arg values are left to the caller, who knows the enums.
BamlTest baml_test(std::string role, std::string action, std::string resource_type, std::string label,
                   std::string reason_code, std::vector<std::string> policy_ids);

}  // namespace mq::projection::baml
