// The semantic pack document: identity, versions, trust block, the seven
// vocabulary lists and the compatibility window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic_pack/diagnostic.h"
#include "semantic_pack/enums.h"
#include "semantic_pack/review.h"
#include "semantic_pack/vocabulary.h"
#include "support/json_record.h"

namespace mq::pack {

// The schema version this system writes and expects.
inline constexpr std::string_view kSchemaVersion = "0.3";

struct PackTrust {
  ApprovalState approval_state = ApprovalState::Candidate;
  SignatureState signature_state = SignatureState::Unsigned;
  std::optional<std::string> signed_by;
  std::optional<std::string> signature_alg;
  std::optional<std::string> signature;
  bool operator==(const PackTrust&) const = default;
};

struct SemanticPack {
  std::string schema_version;
  std::string pack_id;
  std::string org_id;
  std::string domain_id;
  std::string pack_version;
  std::string meaning_version;
  std::string meaning_fingerprint;
  std::string source_graph_hash;
  std::string build_config_hash;
  std::string review_manifest_hash;
  std::string created_at;
  GeneratorInfo generator;
  PackTrust trust;
  std::vector<ConceptDef> concepts;
  std::vector<RelationDef> relations;
  std::vector<MetricDef> metrics;
  std::vector<DimensionDef> dimensions;
  std::vector<UnitDef> units;
  std::vector<AliasDef> aliases;
  std::vector<MappingRuleDef> mapping_rules;
  CompatibilityInfo compatibility;

  // The whole text must be one pack document.
  static json::ReadResult<SemanticPack> read_json(std::string_view text);
  // Compact JSON, members in declaration order.
  std::string to_json() const;

  // Stable sorts of every collection by the hashing keys.
  void sort_for_hashing();
  // "sha256:" + hex over the canonical text of the pack with its time,
  // review manifest and signature left out and its collections sorted.
  std::string content_hash() const;
  // The meaning checks, findings in the order found.
  std::vector<SemanticDiagnostic> self_validate() const;

  bool operator==(const SemanticPack&) const = default;
};

const json::Record<PackTrust>& json_record(const PackTrust*);
const json::Record<SemanticPack>& json_record(const SemanticPack*);

}  // namespace mq::pack
