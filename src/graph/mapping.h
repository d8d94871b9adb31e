// Mapping and projection declarations: rules and overrides for a target
// format, stored as the syntax-tree builder made them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "concept_id.h"
#include "support/json_value.h"
#include "support/uuid.h"

namespace mq {

enum class TargetFormat : uint8_t { Calm, Kg, Sbvr, Protobuf };

// "CALM", "KG", "SBVR", "Protobuf".
std::string_view target_format_name(TargetFormat f);

struct MappingRule {
  std::string primitive_type;
  std::string primitive_name;
  std::string target_type;
  json::Object fields;
};

struct ProjectionOverride {
  std::string primitive_type;
  std::string primitive_name;
  json::Object fields;
};

struct Mapping {
  std::string name;
  std::string ns;
  TargetFormat target_format = TargetFormat::Calm;
  std::vector<MappingRule> rules;
  Uuid id;

  Mapping(std::string name, std::string ns, TargetFormat target_format, std::vector<MappingRule> rules)
      : name(std::move(name)),
        ns(std::move(ns)),
        target_format(target_format),
        rules(std::move(rules)),
        id(concept_id(this->ns, this->name)) {}
};

struct Projection {
  std::string name;
  std::string ns;
  TargetFormat target_format = TargetFormat::Calm;
  std::vector<ProjectionOverride> overrides;
  Uuid id;

  Projection(std::string name, std::string ns, TargetFormat target_format, std::vector<ProjectionOverride> overrides)
      : name(std::move(name)),
        ns(std::move(ns)),
        target_format(target_format),
        overrides(std::move(overrides)),
        id(concept_id(this->ns, this->name)) {}
};

}  // namespace mq
