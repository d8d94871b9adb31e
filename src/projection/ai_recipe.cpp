/*
 * Reads a recipe from JSON through one record description per settings struct, then checks it. The
 * split ratios must sum to 1 within 1e-9 and each lie in [0, 1]. Listed families, tasks, formats,
 * strategies and optimizers must come from fixed lists, and generated names must be identifiers
 * that the BAML and Python rules accept. parse_recipe runs the read and then validate, and returns
 * the first failure as an AiError. recipe_to_json_value writes the recipe back with every member
 * filled in. is_reserved_baml_name applies the header's reserved-name lists and can be called
 * outside validate.
 */
#include "projection/ai_recipe.h"

#include <cmath>
#include <utility>

#include "projection/python_source.h"
#include "support/json_record.h"
#include "support/plain_double.h"

namespace mq::ai {

namespace {
// Every record description below is built with these same options.
const json::RecordOptions kStrict{.deny_unknown = true};
}  // namespace

// The pointer argument only selects this overload by type, and its value is never read. The
// description is built once, on the first call, and shared by every later read.
const json::Record<LlmProjection>& json_record(const LlmProjection*) {
  static const json::Record<LlmProjection> r("LlmProjection",
                                             {
                                                 json::defaulted("enabled", &LlmProjection::enabled),
                                                 json::defaulted("format", &LlmProjection::format),
                                                 json::defaulted("families", &LlmProjection::families),
                                             },
                                             kStrict);
  return r;
}

// The pointer argument and the once-only build work as in the LlmProjection overload above.
const json::Record<GraphMlProjection>& json_record(const GraphMlProjection*) {
  static const json::Record<GraphMlProjection> r(
      "GraphMlProjection",
      {
          json::defaulted("enabled", &GraphMlProjection::enabled),
          json::defaulted("tasks", &GraphMlProjection::tasks),
          json::defaulted("treat_unknown_as_negative", &GraphMlProjection::treat_unknown_as_negative),
          json::defaulted("max_negative_ratio", &GraphMlProjection::max_negative_ratio),
      },
      kStrict);
  return r;
}

const json::Record<CepEvalProjection>& json_record(const CepEvalProjection*) {
  static const json::Record<CepEvalProjection> r("CepEvalProjection",
                                                 {
                                                     json::defaulted("enabled", &CepEvalProjection::enabled),
                                                     json::defaulted("families", &CepEvalProjection::families),
                                                 },
                                                 kStrict);
  return r;
}

const json::Record<BamlProjection>& json_record(const BamlProjection*) {
  static const json::Record<BamlProjection> r("BamlProjection",
                                              {
                                                  json::defaulted("enabled", &BamlProjection::enabled),
                                                  json::defaulted("function_name", &BamlProjection::function_name),
                                                  json::defaulted("include_unknown", &BamlProjection::include_unknown),
                                              },
                                              kStrict);
  return r;
}

const json::Record<DspyProjection>& json_record(const DspyProjection*) {
  static const json::Record<DspyProjection> r(
      "DspyProjection",
      {
          json::defaulted("enabled", &DspyProjection::enabled),
          json::defaulted("signature_name", &DspyProjection::signature_name),
          json::defaulted("module_strategy", &DspyProjection::module_strategy),
          json::defaulted("optimizer", &DspyProjection::optimizer),
          json::defaulted("max_bootstrapped_demos", &DspyProjection::max_bootstrapped_demos),
          json::defaulted("max_labeled_demos", &DspyProjection::max_labeled_demos),
          json::defaulted("regression_threshold", &DspyProjection::regression_threshold),
          json::defaulted("include_unknown", &DspyProjection::include_unknown),
      },
      kStrict);
  return r;
}

const json::Record<ZenmlProjection>& json_record(const ZenmlProjection*) {
  static const json::Record<ZenmlProjection> r(
      "ZenmlProjection",
      {
          json::defaulted("enabled", &ZenmlProjection::enabled),
          json::defaulted("pipeline_name", &ZenmlProjection::pipeline_name),
          json::defaulted("model_name", &ZenmlProjection::model_name),
          json::defaulted("promotion_threshold", &ZenmlProjection::promotion_threshold),
          json::defaulted("include_unknown", &ZenmlProjection::include_unknown),
      },
      kStrict);
  return r;
}

const json::Record<Projections>& json_record(const Projections*) {
  static const json::Record<Projections> r("Projections",
                                           {
                                               json::defaulted("llm_dataset", &Projections::llm_dataset),
                                               json::defaulted("graph_ml_dataset", &Projections::graph_ml_dataset),
                                               json::defaulted("cep_eval_dataset", &Projections::cep_eval_dataset),
                                               json::defaulted("baml", &Projections::baml),
                                               json::defaulted("dspy", &Projections::dspy),
                                               json::defaulted("zenml", &Projections::zenml),
                                           },
                                           kStrict);
  return r;
}

// Unlike the other records, all three ratios are listed with json::required rather than
// json::defaulted.
const json::Record<SplitRatios>& json_record(const SplitRatios*) {
  static const json::Record<SplitRatios> r("SplitRatios",
                                           {
                                               json::required("train", &SplitRatios::train),
                                               json::required("validation", &SplitRatios::validation),
                                               json::required("test", &SplitRatios::test),
                                           },
                                           kStrict);
  return r;
}

// name is required and authority_config is optional_defaulted, while the other three members use
// defaulted.
const json::Record<Recipe>& json_record(const Recipe*) {
  static const json::Record<Recipe> r("Recipe",
                                      {
                                          json::required("name", &Recipe::name),
                                          json::optional_defaulted("authority_config", &Recipe::authority_config),
                                          json::defaulted("projections", &Recipe::projections),
                                          json::defaulted("splits", &Recipe::splits),
                                          json::defaulted("seed", &Recipe::seed),
                                      },
                                      kStrict);
  return r;
}

// "_x9" passes, while "9x" and "a-b" fail. Bytes outside ASCII letters and digits, such as UTF-8
// letters, fail too.
bool is_valid_identifier(std::string_view text) {
  if (text.empty()) return false;
  // The ASCII ranges are tested directly rather than through std::isalpha, so the result does not
  // depend on the locale.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(text.front())) return false;
  for (char c : text.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

namespace {
// Names are joined with ", ", so {"a", "b"} gives "a, b" and an empty span gives an empty string.
std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

// Each list contains the defaults that the header gives its settings struct, so the default
// families, tasks, format, strategy and optimizer all pass these checks.
constexpr std::string_view kLlmFamilies[] = {"authorization_qa", "policy_explanation", "counterexample_detection",
                                             "entity_lookup"};
constexpr std::string_view kGraphTasks[] = {"node_classification", "link_prediction", "policy_violation_detection"};
constexpr std::string_view kCepFamilies[] = {"AuthorityBench", "ConformanceBench"};
constexpr std::string_view kLlmFormats[] = {"chatml_jsonl"};
constexpr std::string_view kModuleStrategies[] = {"predict", "chain_of_thought"};
constexpr std::string_view kOptimizers[] = {"BootstrapFewShot", "LabeledFewShot"};

// A linear scan with exact, case-sensitive comparison, so "Predict" does not match "predict".
bool one_of(std::string_view v, std::span<const std::string_view> allowed) {
  for (auto a : allowed)
    if (a == v) return true;
  return false;
}

// The language is the one whose identifier rules were broken, as the callers pass it, "BAML" or
// "Python".
AiError identifier_error(std::string what, std::string name, std::string language) {
  return AiError::of(AiError::Kind::InvalidIdentifier, std::move(what), std::move(name), std::move(language));
}

// The error's third text is the allowed list joined, for example "predict, chain_of_thought" for a
// bad module_strategy.
AiError unknown_value(std::string what, std::string value, std::span<const std::string_view> allowed) {
  return AiError::of(AiError::Kind::UnknownValue, std::move(what), std::move(value), joined(allowed));
}

// NaN fails both comparisons, so a NaN ratio or threshold counts as out of range.
bool in_unit_range(double d) { return d >= 0.0 && d <= 1.0; }

}  // namespace

// A scalar type name is refused only in declarations. "Int" passes as a class field or enum value
// but fails as a function name, while "BamlClient" fails in either place.
bool is_reserved_baml_name(std::string_view name, BamlNamePlace place) {
  if (one_of(name, kBamlCliReservedNames)) return true;
  return place == BamlNamePlace::Declaration && one_of(name, kBamlScalarTypeNames);
}

namespace {

// The checks run in a fixed order and return only the first failure, so a recipe with several
// errors reports just the earliest one.
Expected<void, AiError> validate(const Recipe& r) {
  const SplitRatios& s = r.splits;
  // A sum of 1.0000000000000002 differs from 1 by about 2e-16 and passes. A sum of 1.01 fails,
  // carrying the text of 1.01. A NaN sum also fails, because the negated comparison is then true.
  double sum = (s.train + s.validation) + s.test;
  if (!(std::fabs(sum - 1.0) <= 1e-9)) return unexpected(AiError::of(AiError::Kind::SplitSum, {}, plain_double_text(sum)));
  // The sum is checked before the ranges. Ratios 1.5, -0.5 and 0 pass the sum check, then fail
  // here, reporting 1.5 as the first ratio out of range.
  for (double ratio : {s.train, s.validation, s.test})
    if (!in_unit_range(ratio)) return unexpected(AiError::of(AiError::Kind::SplitRange, {}, plain_double_text(ratio)));
  const Projections& p = r.projections;
  // Each list stops at its first unknown item, and an empty list passes.
  if (auto st = check_allowed_values("llm family", p.llm_dataset.families, kLlmFamilies); !st) return st;
  if (auto st = check_allowed_values("graph task", p.graph_ml_dataset.tasks, kGraphTasks); !st) return st;
  if (auto st = check_allowed_values("cep family", p.cep_eval_dataset.families, kCepFamilies); !st) return st;
  if (!one_of(p.llm_dataset.format, kLlmFormats))
    return unexpected(unknown_value("llm format", p.llm_dataset.format, kLlmFormats));
  // Passing this check makes the name non-empty with a letter or "_" first, so the [0] below reads
  // a real first character. "_Run" then fails the upper-case test.
  if (!is_valid_identifier(p.baml.function_name))
    return unexpected(identifier_error("baml function_name", p.baml.function_name, "BAML"));
  // baml-cli takes a function name only with an upper-case first letter, and
  // not one that a class, enum or client of the project has or baml-cli
  // reserves.
  if (!(p.baml.function_name[0] >= 'A' && p.baml.function_name[0] <= 'Z'))
    return unexpected(AiError::of(AiError::Kind::BamlFunctionCase, "baml function_name", p.baml.function_name));
  // The name is checked in this order: the generated type names, then the client name, then
  // baml-cli's reserved names. "AuthorityRequest" fails here with ReservedBamlName before the
  // later checks see it.
  if (one_of(p.baml.function_name, kBamlTypeNames))
    return unexpected(AiError::of(AiError::Kind::ReservedBamlName, "baml function_name", p.baml.function_name));
  // The client name is compared exactly, so a differently capitalised spelling passes this check.
  if (p.baml.function_name == kBamlClientName)
    return unexpected(AiError::of(AiError::Kind::BamlClientName, "baml function_name", p.baml.function_name));
  if (is_reserved_baml_name(p.baml.function_name, BamlNamePlace::Declaration)) {
    // The kind tells the two reserved lists apart: "Int" gives BamlScalarName and "BamlClient"
    // gives BamlCliReservedName.
    const auto kind = one_of(p.baml.function_name, kBamlScalarTypeNames) ? AiError::Kind::BamlScalarName
                                                                         : AiError::Kind::BamlCliReservedName;
    return unexpected(AiError::of(kind, "baml function_name", p.baml.function_name));
  }
  // The generated Python clients define a method by the function's name, and
  // of the keywords True, False and None start with an upper-case letter.
  if (is_reserved_python_name(p.baml.function_name, {}))
    return unexpected(
        AiError::of(AiError::Kind::ReservedPythonName, "baml function_name", p.baml.function_name, "client"));
  // The DSPy and ZenML names get only the identifier check. DSPy's strategy and optimizer must
  // also be in the fixed lists, and the two thresholds must lie in [0, 1], with both ends
  // included.
  if (!is_valid_identifier(p.dspy.signature_name))
    return unexpected(identifier_error("dspy signature_name", p.dspy.signature_name, "Python"));
  if (!one_of(p.dspy.module_strategy, kModuleStrategies))
    return unexpected(unknown_value("dspy module_strategy", p.dspy.module_strategy, kModuleStrategies));
  if (!one_of(p.dspy.optimizer, kOptimizers))
    return unexpected(unknown_value("dspy optimizer", p.dspy.optimizer, kOptimizers));
  // Both 0.0 and 1.0 pass, and a failure carries the threshold's text from plain_double_text.
  if (!in_unit_range(p.dspy.regression_threshold))
    return unexpected(
        AiError::of(AiError::Kind::ThresholdRange, "dspy regression_threshold", plain_double_text(p.dspy.regression_threshold)));
  if (!is_valid_identifier(p.zenml.pipeline_name))
    return unexpected(identifier_error("zenml pipeline_name", p.zenml.pipeline_name, "Python"));
  if (!is_valid_identifier(p.zenml.model_name))
    return unexpected(identifier_error("zenml model_name", p.zenml.model_name, "Python"));
  if (!in_unit_range(p.zenml.promotion_threshold))
    return unexpected(
        AiError::of(AiError::Kind::ThresholdRange, "zenml promotion_threshold", plain_double_text(p.zenml.promotion_threshold)));
  return {};
}

// Copies each string into a JSON array in vector order, for the list-valued members of
// recipe_to_json_value.
json::Value strings(const std::vector<std::string>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const auto& s : items) a.emplace_back(s);
  return a;
}
}  // namespace

// kind is copied into error text only on failure. For example, families {"entity_lookup", "chat"}
// checked against kLlmFamilies fail on "chat" as an unknown "llm family".
Expected<void, AiError> check_allowed_values(std::string_view kind, std::span<const std::string> items,
                                    std::span<const std::string_view> allowed) {
  for (const auto& item : items)
    if (!one_of(item, allowed))
      return unexpected(unknown_value(std::string(kind), item, allowed));
  return {};
}

// Validation runs only on text that read into a Recipe. A read failure gets kind InvalidRecipe and
// keeps the reader's message as the error's last text.
Expected<Recipe, AiError> parse_recipe(std::string_view text) {
  auto read = json::from_text<Recipe>(text);
  if (!read) return unexpected(AiError::of(AiError::Kind::InvalidRecipe, {}, {}, read.error().message()));
  // On failure the error is moved out of the status, and on success the parsed recipe is moved
  // into the result.
  if (auto st = validate(*read); !st) return unexpected(std::move(st).error());
  return std::move(*read);
}

// Parsing fills omitted members with their defaults and every member is written here, so a recipe
// text without "seed" and one with "seed": 0 give equal values.
json::Value recipe_to_json_value(const Recipe& r) {
  const Projections& p = r.projections;
  // A missing authority_config is written as a default-constructed json::Value rather than left
  // out, so the key is always present.
  return json::Object{
      {"name", r.name},
      {"authority_config", r.authority_config ? json::Value(*r.authority_config) : json::Value()},
      {"projections",
       json::Object{
           {"llm_dataset", json::Object{{"enabled", p.llm_dataset.enabled},
                                        {"format", p.llm_dataset.format},
                                        {"families", strings(p.llm_dataset.families)}}},
           {"graph_ml_dataset",
            json::Object{{"enabled", p.graph_ml_dataset.enabled},
                         {"tasks", strings(p.graph_ml_dataset.tasks)},
                         {"treat_unknown_as_negative", p.graph_ml_dataset.treat_unknown_as_negative},
                         {"max_negative_ratio", p.graph_ml_dataset.max_negative_ratio}}},
           {"cep_eval_dataset", json::Object{{"enabled", p.cep_eval_dataset.enabled},
                                             {"families", strings(p.cep_eval_dataset.families)}}},
           {"baml", json::Object{{"enabled", p.baml.enabled},
                                 {"function_name", p.baml.function_name},
                                 {"include_unknown", p.baml.include_unknown}}},
           {"dspy", json::Object{{"enabled", p.dspy.enabled},
                                 {"signature_name", p.dspy.signature_name},
                                 {"module_strategy", p.dspy.module_strategy},
                                 {"optimizer", p.dspy.optimizer},
                                 {"max_bootstrapped_demos", p.dspy.max_bootstrapped_demos},
                                 {"max_labeled_demos", p.dspy.max_labeled_demos},
                                 {"regression_threshold", p.dspy.regression_threshold},
                                 {"include_unknown", p.dspy.include_unknown}}},
           {"zenml", json::Object{{"enabled", p.zenml.enabled},
                                  {"pipeline_name", p.zenml.pipeline_name},
                                  {"model_name", p.zenml.model_name},
                                  {"promotion_threshold", p.zenml.promotion_threshold},
                                  {"include_unknown", p.zenml.include_unknown}}},
       }},
      {"splits", json::Object{{"train", r.splits.train}, {"validation", r.splits.validation}, {"test", r.splits.test}}},
      {"seed", r.seed},
  };
}

}  // namespace mq::ai
