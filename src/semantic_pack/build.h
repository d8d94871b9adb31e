// Pack build: a reviewed vocabulary turned into a semantic pack, with the
// findings of a reviewer's checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic_pack/diagnostic.h"
#include "semantic_pack/pack.h"
#include "semantic_pack/review.h"
#include "semantic_pack/vocabulary.h"
#include "semantic_pack/pack_argument_error.h"
#include "support/expected.h"
#include "support/json_record.h"

namespace mq::pack {

struct PackBuildOutcome {
  std::optional<SemanticPack> pack;  // none: an approved build with an error
  std::vector<SemanticDiagnostic> diagnostics;
  std::vector<SemanticDiagnostic> alias_group_warnings;  // reported after the rest, with a pack only
};

struct PackBuildInput {
  std::string org_id;
  std::string domain_id;
  std::string pack_version;
  std::string meaning_version;
  ApprovalState approval = ApprovalState::Candidate;
  std::vector<ConceptDef> concepts;
  std::vector<RelationDef> relations;
  std::vector<MetricDef> metrics;
  std::vector<DimensionDef> dimensions;
  std::vector<UnitDef> units;
  std::vector<AliasDef> aliases;
  std::vector<MappingRuleDef> mapping_rules;
  std::vector<ReviewRecord> review_records;
  std::optional<SemanticPack> previous_pack;
  bool allow_first_approved_version = false;
  std::string source_graph_hash;

  PackBuildOutcome build() &&;
};

const json::Record<PackBuildInput>& json_record(const PackBuildInput*);

// canonical_json_hash of {"text", "examples" sorted, "counterexamples"
// sorted, "status"}.
std::string definition_hash(const ConceptDef& concept_def);

// The build on texts: the pack text ("" without a pack) and one compact
// JSON text per finding. Error: "Invalid build input JSON: ...".
Expected<std::pair<std::string, std::vector<std::string>>, PackArgumentError> build_semantic_pack(std::string_view input_json);

}  // namespace mq::pack
