// A registered, pure derivation of one fact from others. Every key of these
// records is required: a purity flag that is left out is never taken as false.
#pragma once

#include <string>
#include <vector>

#include "authority/enums.h"
#include "support/json_record.h"

namespace mq::authority {

struct TransformInput {
  std::string fact_path;
  std::vector<SourceClass> source_classes;
  bool operator==(const TransformInput&) const = default;
};

struct TransformOutput {
  std::string fact_path;
  bool operator==(const TransformOutput&) const = default;
};

struct PurityFlags {
  bool network_access = false;
  bool filesystem_access = false;
  bool clock_access = false;
  bool random_access = false;
  bool side_effects = false;
  bool global_state_access = false;

  bool pure() const {
    return !network_access && !filesystem_access && !clock_access && !random_access && !side_effects &&
           !global_state_access;
  }
  bool operator==(const PurityFlags&) const = default;
};

struct FactTransform {
  std::string id;
  std::string version;
  std::string hash;
  std::vector<TransformInput> inputs;
  TransformOutput output;
  PurityFlags purity;
  std::vector<std::string> determinism_tests;

  // "{id}@{version}", the registry key.
  std::string key() const { return id + "@" + version; }
  bool operator==(const FactTransform&) const = default;
};

const json::Record<TransformInput>& json_record(const TransformInput*);
const json::Record<TransformOutput>& json_record(const TransformOutput*);
const json::Record<PurityFlags>& json_record(const PurityFlags*);
const json::Record<FactTransform>& json_record(const FactTransform*);

}  // namespace mq::authority
