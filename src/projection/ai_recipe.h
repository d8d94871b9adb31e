// The recipe that configures every AI-learning export: dataset families,
// split ratios, the seed and the program generators' settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "projection/ai_error.h"
#include "support/expected.h"
#include "support/json_value.h"

namespace mq::ai {

struct LlmProjection {
  bool enabled = true;
  std::string format = "chatml_jsonl";
  std::vector<std::string> families = {"authorization_qa", "policy_explanation", "counterexample_detection",
                                       "entity_lookup"};
};

struct GraphMlProjection {
  bool enabled = true;
  std::vector<std::string> tasks = {"node_classification", "link_prediction", "policy_violation_detection"};
  bool treat_unknown_as_negative = false;
  uint32_t max_negative_ratio = 10;
};

struct CepEvalProjection {
  bool enabled = true;
  std::vector<std::string> families = {"AuthorityBench", "ConformanceBench"};
};

struct BamlProjection {
  bool enabled = true;
  std::string function_name = "DecideAuthority";
  bool include_unknown = false;
};

// The classes and enums every generated BAML project declares; its function
// may take none of their names.
inline constexpr std::string_view kBamlDomainEntity = "DomainEntity";
inline constexpr std::string_view kBamlActorRole = "ActorRole";
inline constexpr std::string_view kBamlResourceType = "ResourceType";
inline constexpr std::string_view kBamlOperation = "Operation";
inline constexpr std::string_view kBamlAuthorityDecision = "AuthorityDecision";
inline constexpr std::string_view kBamlAuthorityRequest = "AuthorityRequest";
inline constexpr std::string_view kBamlAuthorityRuling = "AuthorityRuling";
inline constexpr std::string_view kBamlTypeNames[] = {kBamlDomainEntity,      kBamlActorRole,
                                                      kBamlResourceType,      kBamlOperation,
                                                      kBamlAuthorityDecision, kBamlAuthorityRequest,
                                                      kBamlAuthorityRuling};
// The LLM client the generated function names (clients.baml tells the user
// to define it); a function may not take its name either.
inline constexpr std::string_view kBamlClientName = "MarrowquillAuthorityClient";
// The names baml-cli keeps for itself, in these exact spellings and no other
// capitalisation. Its scalar type names ("a reserved scalar type name") no
// enum, class, function or test may take; an enum value or a class field may.
inline constexpr std::string_view kBamlScalarTypeNames[] = {"String", "Int", "Float", "Boolean", "Json", "Bytes"};
// These no name may take, wherever it is written ("This name is reserved").
inline constexpr std::string_view kBamlCliReservedNames[] = {"BamlClient"};

// Where a BAML name is written: a declaration names an enum, class, function
// or test; a member an enum value or a class field.
enum class BamlNamePlace { Declaration, Member };

// Whether baml-cli refuses `name` in that place: the one rule every name the
// generated files write is checked against.
bool is_reserved_baml_name(std::string_view name, BamlNamePlace place);

struct DspyProjection {
  bool enabled = true;
  std::string signature_name = "AuthorityDecision";
  std::string module_strategy = "predict";
  std::string optimizer = "BootstrapFewShot";
  uint32_t max_bootstrapped_demos = 4;
  uint32_t max_labeled_demos = 16;
  double regression_threshold = 0.0;
  bool include_unknown = false;
};

struct ZenmlProjection {
  bool enabled = true;
  std::string pipeline_name = "authority_learning_pipeline";
  std::string model_name = "authority_decider";
  double promotion_threshold = 0.0;
  bool include_unknown = false;
};

struct Projections {
  LlmProjection llm_dataset;
  GraphMlProjection graph_ml_dataset;
  CepEvalProjection cep_eval_dataset;
  BamlProjection baml;
  DspyProjection dspy;
  ZenmlProjection zenml;

  static Projections defaults() { return {}; }
};

struct SplitRatios {
  double train = 0.8;
  double validation = 0.1;
  double test = 0.1;
};

struct Recipe {
  std::string name = "default";
  std::optional<std::string> authority_config;
  Projections projections;
  SplitRatios splits;
  uint64_t seed = 0;

  // Used unvalidated when the caller gives no recipe text.
  static Recipe defaults() { return {}; }
};

// Reads then validates; the error's message is what the export raises.
Expected<Recipe, AiError> parse_recipe(std::string_view text);

// ASCII letter or "_" first, then ASCII letters, digits and "_".
bool is_valid_identifier(std::string_view text);

// The first item not among `allowed` fails with the "unknown <kind>" text.
Expected<void, AiError> check_allowed_values(std::string_view kind, std::span<const std::string> items,
                                    std::span<const std::string_view> allowed);

// The written form hashed into the learning context: every member present,
// defaults filled in, ratios and thresholds as JSON floats.
json::Value recipe_to_json_value(const Recipe& r);

}  // namespace mq::ai
