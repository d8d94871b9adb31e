// The records every dataset family shares: provenance, the generation,
// validation and coverage reports, and the pretty-JSON file writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "identity/version.h"
#include "projection/export_error.h"
#include "support/expected.h"
#include "support/json_value.h"

namespace mq::ai {

struct DatasetProvenance {
  std::string source_model_ref;
  std::string source_model_hash;
  std::vector<std::string> source_refs;
  std::string generation_method;
  std::string generator_version{version()};
  std::string recipe_ref;
  std::string recipe_hash;
  uint64_t seed = 0;
  std::string created_at;
  std::string validation_status = "validated";
  std::string review_status;

  // A generic JSON object: its members come out in key order.
  json::Value to_json_value() const;
};

struct GenerationReport {
  std::string projection_kind;
  std::string recipe_ref;
  std::string recipe_hash;
  std::string source_model_ref;
  std::string source_model_hash;
  std::string generator_version{version()};
  uint64_t seed = 0;
  std::string started_at;
  std::string completed_at;
  std::vector<std::string> artifacts_generated;
  std::vector<std::string> families_generated;
  std::vector<std::string> generation_methods_used;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;

  ExportResult<std::string> to_pretty_json() const;
};

struct RejectedArtifact {
  std::string artifact_id;
  std::string reason;
};

struct ValidationReport {
  std::string projection_kind;
  std::string status;
  uint64_t requirements_passed = 0;
  uint64_t requirements_failed = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  std::vector<RejectedArtifact> rejected_artifacts;
  std::vector<std::string> repair_recommendations;
  // Written after the fixed members, in key order.
  std::map<std::string, json::Value> extra;

  ExportResult<std::string> to_pretty_json() const;
};

struct CoverageReport {
  std::string projection_kind;
  // Written between projection_kind and known_gaps, in key order.
  std::map<std::string, json::Value> counters;
  std::vector<std::string> known_gaps;

  ExportResult<std::string> to_pretty_json() const;
};

// Two-space pretty JSON of any value, with one final line feed.
ExportResult<std::string> write_pretty_json_line(const json::Value& v);

}  // namespace mq::ai
