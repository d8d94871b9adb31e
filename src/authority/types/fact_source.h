// A registered supplier of facts, as the configuration lists it. Texts are
// kept exactly as read; the environment reads the PEM key once, beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authority/enums.h"
#include "support/json_record.h"

namespace mq::authority {

struct FactSource {
  std::string id;
  SourceClass source_class = SourceClass::UnknownSource;
  std::vector<std::string> allowed_paths;
  bool evidence_required = false;
  bool signature_required = false;
  uint64_t max_response_latency_ms = 0;
  std::optional<std::string> health_endpoint;
  std::optional<std::string> credential_ref;
  std::optional<std::string> schema_ref;
  std::optional<std::string> owner;
  std::optional<std::string> recovery_hint;
  std::optional<std::string> public_key_pem;

  bool operator==(const FactSource&) const = default;
};

const json::Record<FactSource>& json_record(const FactSource*);

}  // namespace mq::authority
