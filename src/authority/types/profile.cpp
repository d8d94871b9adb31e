#include "authority/types/profile.h"

#include "support/json_write.h"

namespace mq::authority {

FinalDecision UnknownHandlingConfig::default_for(PolicyModality m) const {
  switch (m) {
    case PolicyModality::Permission: return permission.default_;
    case PolicyModality::Prohibition: return prohibition.default_;
    case PolicyModality::Obligation: return obligation.default_;
    case PolicyModality::Override: return override_.default_;
  }
  return FinalDecision::NotApplicable;
}

std::string UnknownHandlingConfig::to_compact_json() const {
  json::Writer w;
  w.begin_object();
  const std::pair<std::string_view, const UnknownHandlingDefault*> entries[] = {
      {"permission", &permission}, {"prohibition", &prohibition}, {"obligation", &obligation}, {"override_", &override_}};
  for (const auto& [key, d] : entries) {
    w.key(key).begin_object().key("default").string(as_str(d->default_)).end_object();
  }
  w.end_object();
  return w.take();
}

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
