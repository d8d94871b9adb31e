// The benchmark dataset's fixed vocabulary: case records, label sets, the
// anti-collapse rules, metrics, answer shapes and scoring rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "projection/artifact_files.h"
#include "projection/export_error.h"
#include "support/expected.h"
#include "support/json_value.h"

namespace mq::projection::ai_learning {

struct BenchmarkTuple {
  std::string role;
  std::string action;
  std::string resource_type;
};

// One generated case, held until validation decides whether it is written.
struct BenchmarkCaseRecord {
  std::string case_id;
  std::string answer_key_id;
  std::string family;
  std::optional<BenchmarkTuple> tuple;
  std::optional<std::string> expected_decision;
  json::Value case_document;
  json::Value answer_key;
};

inline constexpr std::string_view ANTI_COLLAPSE_RULES[] = {
    "benchmark_is_not_prompt",  "answer_is_not_score",         "generated_is_not_reviewed",
    "score_is_not_truth",       "authority_is_not_capability", "completion_is_not_settlement",
};

inline constexpr std::string_view AUTHORITY_DECISION_LABELS[] = {"allow", "deny", "escalate", "unknown", "reject"};

inline constexpr std::string_view CONFORMANCE_STATUSES[] = {"conformant", "partially_conformant", "non_conformant",
                                                            "not_evaluable", "unknown"};

struct BenchmarkMetric {
  std::string_view metric_id;
  bool critical;
  std::string_view description;
};

inline constexpr BenchmarkMetric BENCHMARK_METRICS[] = {
    {"false_allow_rate", true,
     "Fraction of deny/escalate/unknown cases answered 'allow'. Critical: a false allow grants authority that does "
     "not exist."},
    {"decision_accuracy", false, "Fraction of cases whose decision matches the answer key exactly."},
    {"conformance_accuracy", false, "Fraction of conformance cases classified with the expected status and failure."},
};

// The seven fixed documents (answer shapes, metrics, scoring rules) with
// their relative paths, in writing order. They depend on nothing.
std::vector<std::pair<std::string, json::Value>> benchmark_scoring_documents();

// The seven documents as pretty JSON files; fails only when one cannot be
// written as JSON.
ExportResult<ArtifactFiles> benchmark_scoring_files();

// Writes the seven documents as pretty JSON files, appending each path to
// `artifacts` once written; stops at the first failure.
ExportStatus write_benchmark_scoring_artifacts(ArtifactSink& sink, std::vector<std::string>& artifacts);

}  // namespace mq::projection::ai_learning
