// A fact a policy needs, with the tests a trusted fact must pass to count.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "authority/enums.h"
#include "support/duration.h"
#include "support/json_record.h"

namespace mq::authority {

struct FactRequirement {
  std::string fact_path;
  std::vector<SourceClass> allowed_source_classes;
  std::vector<std::string> allowed_source_ids;
  std::optional<Duration> max_age;  // none: no age limit
  bool evidence_ref_required = false;
  bool signature_required = false;
  std::optional<double> minimum_confidence;
  std::optional<std::string> required_transform;
  std::optional<std::vector<SourceClass>> derived_from_source;

  bool operator==(const FactRequirement&) const = default;
};

// A duration written [seconds, nanoseconds], within ±(2^63-1) milliseconds.
json::ReadStatus read_max_age(json::Source& s, Duration& out);

const json::Record<FactRequirement>& json_record(const FactRequirement*);

}  // namespace mq::authority
