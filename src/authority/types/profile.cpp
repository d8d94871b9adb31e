/*
 * Holds the record tables for the specificity profile and for the per-modality defaults used when
 * a fact is unknown. default_for maps a policy modality to its configured decision.
 * to_compact_json writes the whole unknown-handling config through its record table.
 */
#include "authority/types/profile.h"


namespace mq::authority {

FinalDecision UnknownHandlingConfig::default_for(PolicyModality m) const {
  switch (m) {
    case PolicyModality::Permission: return permission.default_;
    case PolicyModality::Prohibition: return prohibition.default_;
    case PolicyModality::Obligation: return obligation.default_;
    case PolicyModality::Override: return override_.default_;
  }
  // Reached only for a value outside the four named modalities, which then counts as
  // NotApplicable.
  return FinalDecision::NotApplicable;
}

// The record table writes it: keys in declaration order, no white space.
std::string UnknownHandlingConfig::to_compact_json() const { return json::to_compact_text(*this); }

const json::Record<SpecificityProfile>& json_record(const SpecificityProfile*) {
  static const json::Record<SpecificityProfile> r("SpecificityProfile", {
      json::required("id", &SpecificityProfile::id),
      json::required("dimensions", &SpecificityProfile::dimensions),
      json::required("scoring_rules", &SpecificityProfile::scoring_rules),
      json::required("hash", &SpecificityProfile::hash),
  });
  return r;
}

const json::Record<UnknownHandlingDefault>& json_record(const UnknownHandlingDefault*) {
  static const json::Record<UnknownHandlingDefault> r("UnknownHandlingDefault", {
      json::required("default", &UnknownHandlingDefault::default_),
  });
  return r;
}

// The last key is spelled override_, underscore included, while each inner default is read from
// the key default without one.
const json::Record<UnknownHandlingConfig>& json_record(const UnknownHandlingConfig*) {
  static const json::Record<UnknownHandlingConfig> r("UnknownHandlingConfig", {
      json::required("permission", &UnknownHandlingConfig::permission),
      json::required("prohibition", &UnknownHandlingConfig::prohibition),
      json::required("obligation", &UnknownHandlingConfig::obligation),
      json::required("override_", &UnknownHandlingConfig::override_),
  });
  return r;
}

}  // namespace mq::authority
