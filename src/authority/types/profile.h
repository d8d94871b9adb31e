// The specificity profile and the per-modality decisions for unknown facts.
#pragma once

#include <string>
#include <vector>

#include "authority/enums.h"
#include "support/json_record.h"
#include "support/json_value.h"

namespace mq::authority {

struct SpecificityProfile {
  std::string id;
  std::vector<std::string> dimensions;
  json::Value scoring_rules;  // held as given, null included
  std::string hash;
  bool operator==(const SpecificityProfile&) const = default;
};

struct UnknownHandlingDefault {
  FinalDecision default_ = FinalDecision::NotApplicable;
  bool operator==(const UnknownHandlingDefault&) const = default;
};

struct UnknownHandlingConfig {
  UnknownHandlingDefault permission;
  UnknownHandlingDefault prohibition;
  UnknownHandlingDefault obligation;
  UnknownHandlingDefault override_;

  // The default for policies of one modality.
  FinalDecision default_for(PolicyModality m) const;
  // {"permission":{"default":d},"prohibition":...,"obligation":...,"override_":...}
  // with no white space, keys in this order (the trace hashes it).
  std::string to_compact_json() const;
  bool operator==(const UnknownHandlingConfig&) const = default;
};

const json::Record<SpecificityProfile>& json_record(const SpecificityProfile*);
const json::Record<UnknownHandlingDefault>& json_record(const UnknownHandlingDefault*);
const json::Record<UnknownHandlingConfig>& json_record(const UnknownHandlingConfig*);

}  // namespace mq::authority
