// Review, compatibility and generator records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "semantic_pack/enums.h"
#include "support/json_record.h"

namespace mq::pack {

// One governance decision; only the build input carries these.
struct ReviewRecord {
  std::string decision_id;
  std::string subject_type;
  std::string subject_id;
  // Defaults to Approve, so a record built in code without setting the decision reads as an
  // approval.
  ReviewDecision decision = ReviewDecision::Approve;
  std::string rationale;
  std::string reviewer;
  std::string reviewed_at;
  std::string definition_hash;
  // Unlike definition_hash, which is a plain string, the previous and new hashes may be absent
  // when a decision has no earlier or later definition to name.
  std::optional<std::string> previous_definition_hash;
  std::optional<std::string> new_definition_hash;
  bool operator==(const ReviewRecord&) const = default;
};

struct CompatibilityInfo {
  std::string marrowquill_min_version;
  std::optional<std::string> marrowquill_max_version;
  std::optional<std::string> lsp_min_version;
  std::optional<std::string> deprecated_after;
  std::optional<std::string> retired_after;
  std::vector<std::string> replaces_pack_ids;
  bool operator==(const CompatibilityInfo&) const = default;
};

struct GeneratorInfo {
  std::string name;
  std::string version;
  bool operator==(const GeneratorInfo&) const = default;
};

// Each returns the JSON field table for its record; the pointer argument only picks the overload
// by type.
const json::Record<ReviewRecord>& json_record(const ReviewRecord*);
const json::Record<CompatibilityInfo>& json_record(const CompatibilityInfo*);
const json::Record<GeneratorInfo>& json_record(const GeneratorInfo*);

}  // namespace mq::pack
