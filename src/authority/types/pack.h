// Authority packs and their policies, read from the configuration's held
// JSON values. Predicate maps keep their keys in byte order, so everything
// written from them is the same in every process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "authority/enums.h"
#include "authority/types/requirement.h"
#include "support/json_record.h"
#include "support/json_value.h"

namespace mq::authority {

using PredicateMap = std::map<std::string, json::Value>;

// Request attribute → the JSON value it must equal.
struct StructuralPredicates {
  PredicateMap entries;
  bool operator==(const StructuralPredicates&) const = default;
};

// Fact path → the JSON value the fact is compared with ({"__neq": v}: must differ).
struct ConditionPredicates {
  PredicateMap entries;
  bool operator==(const ConditionPredicates&) const = default;
};

struct OverrideSpec {
  std::string permits;
  bool operator==(const OverrideSpec&) const = default;
};

struct ObligationSpec {
  std::string action;
  std::optional<std::string> deadline;
  bool operator==(const ObligationSpec&) const = default;
};

struct AuthorityPolicy {
  std::string policy_id;
  PolicyModality modality = PolicyModality::Permission;
  int32_t priority = 0;
  StructuralPredicates applies_to;
  std::optional<ConditionPredicates> when;
  std::vector<FactRequirement> requires_fact;
  std::string semantics_version;
  std::optional<OverrideSpec> override_spec;
  std::optional<ObligationSpec> obligation_spec;
  std::optional<std::string> description;
  std::optional<std::string> evidence_ref;
  bool operator==(const AuthorityPolicy&) const = default;
};

struct AuthorityPack {
  std::string id;
  std::string version;
  std::string semantics_version;
  std::string required_specificity_profile;
  std::vector<AuthorityPolicy> policies;
  std::string hash;
  std::optional<std::string> signature;
  std::optional<std::string> owner;
  std::optional<std::string> created_at;
  std::optional<std::string> approved_by;
  std::optional<std::string> evidence_ref;

  // One held value, on the value path (messages without position).
  static json::ReadResult<AuthorityPack> from_value(const json::Value& v);
  bool operator==(const AuthorityPack&) const = default;
};

json::ReadStatus json_read(json::Source& s, StructuralPredicates& out);
json::ReadStatus json_read(json::Source& s, ConditionPredicates& out);
const json::Record<OverrideSpec>& json_record(const OverrideSpec*);
const json::Record<ObligationSpec>& json_record(const ObligationSpec*);
const json::Record<AuthorityPolicy>& json_record(const AuthorityPolicy*);
const json::Record<AuthorityPack>& json_record(const AuthorityPack*);

}  // namespace mq::authority
