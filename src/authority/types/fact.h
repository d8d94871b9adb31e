// A fact presented with a request (or made by the environment), and the
// lineage of a derived fact.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authority/enums.h"
#include "support/json_record.h"
#include "support/json_value.h"
#include "support/time.h"

namespace mq::authority {

struct DerivedFactLineage {
  std::string transform_id;
  std::string transform_version;
  std::string transform_hash;
  std::vector<std::string> input_fact_paths;
  std::vector<SourceClass> input_source_classes;
  SourceClass effective_trust = SourceClass::UnknownSource;
  bool trust_upgrade_applied = false;
  bool operator==(const DerivedFactLineage&) const = default;
};

struct FactEnvelope {
  std::string path;
  json::Value value;
  SourceClass source_class = SourceClass::UnknownSource;
  std::string source_id;
  DateTime observed_at;
  std::optional<DateTime> expires_at;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> signature;
  std::optional<double> confidence;
  std::optional<DerivedFactLineage> lineage;

  // Set by evaluation, never by a reader: the signature was checked against
  // the source's key; the environment itself derived this fact (only then is
  // its lineage believed); the request's context gave it, as one of its
  // entries or as an input of the transform that derived it.
  bool signature_verified = false;
  bool environment_derived = false;
  bool from_context = false;

  // The whole text, one JSON array of facts.
  static json::ReadResult<std::vector<FactEnvelope>> list_from_json(std::string_view text);
  bool operator==(const FactEnvelope&) const = default;
};

const json::Record<DerivedFactLineage>& json_record(const DerivedFactLineage*);
const json::Record<FactEnvelope>& json_record(const FactEnvelope*);

}  // namespace mq::authority
