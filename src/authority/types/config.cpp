/*
 * Describes how the environment configuration is read from JSON. A field table, built once, marks
 * every member as required, and a text reader defers to the generic JSON reader.
 */
#include "authority/types/config.h"

namespace mq::authority {

// The unnamed pointer argument only selects this overload by its type; its value is never read.
const json::Record<AuthorityEnvironmentConfig>& json_record(const AuthorityEnvironmentConfig*) {
  using C = AuthorityEnvironmentConfig;
  static const json::Record<C> r("AuthorityEnvironmentConfig", {
      json::required("resolver_semantics_version", &C::resolver_semantics_version),
      json::required("specificity_profile", &C::specificity_profile),
      json::required("unknown_handling", &C::unknown_handling),
      json::required("fact_sources", &C::fact_sources),
      json::required("fact_transforms", &C::fact_transforms),
      json::required("authority_packs", &C::authority_packs),
      json::required("strict_mode", &C::strict_mode),
      json::required("compatibility_lowering_version", &C::compatibility_lowering_version),
      json::required("resolver_version", &C::resolver_version),
  });
  return r;
}

json::ReadResult<AuthorityEnvironmentConfig> AuthorityEnvironmentConfig::from_json(std::string_view text) {
  return json::from_text<AuthorityEnvironmentConfig>(text);
}

}  // namespace mq::authority
