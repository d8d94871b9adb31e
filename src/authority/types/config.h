// The authority environment configuration document. Its packs are held as
// generic JSON values, read only when the environment is built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "authority/types/fact_source.h"
#include "authority/types/profile.h"
#include "authority/types/transform.h"
#include "support/json_record.h"
#include "support/json_value.h"

namespace mq::authority {

struct AuthorityEnvironmentConfig {
  std::string resolver_semantics_version;
  SpecificityProfile specificity_profile;
  UnknownHandlingConfig unknown_handling;
  std::vector<FactSource> fact_sources;
  std::vector<FactTransform> fact_transforms;
  std::vector<json::Value> authority_packs;
  bool strict_mode = false;
  std::string compatibility_lowering_version;
  std::string resolver_version;

  // The whole text, one JSON value; messages carry " at line L column C".
  static json::ReadResult<AuthorityEnvironmentConfig> from_json(std::string_view text);
  bool operator==(const AuthorityEnvironmentConfig&) const = default;
};

const json::Record<AuthorityEnvironmentConfig>& json_record(const AuthorityEnvironmentConfig*);

}  // namespace mq::authority
