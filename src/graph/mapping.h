// Mapping and projection declarations: rules and overrides for a target
// format, stored as the syntax-tree builder made them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "identity/concept_id.h"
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

// What a mapping and a projection share: a named declaration of a
// namespace for one target format, keyed by the concept id of its name.
struct TargetDeclaration {
  std::string name;
  std::string ns;
  TargetFormat target_format = TargetFormat::Calm;
  Uuid id;

  TargetDeclaration(std::string name, std::string ns, TargetFormat target_format)
      : name(std::move(name)), ns(std::move(ns)), target_format(target_format), id(concept_id(this->ns, this->name)) {}
};

struct Mapping : TargetDeclaration {
  std::vector<MappingRule> rules;

  Mapping(std::string name, std::string ns, TargetFormat target_format, std::vector<MappingRule> rules)
      : TargetDeclaration(std::move(name), std::move(ns), target_format), rules(std::move(rules)) {}
};

struct Projection : TargetDeclaration {
  std::vector<ProjectionOverride> overrides;

  Projection(std::string name, std::string ns, TargetFormat target_format, std::vector<ProjectionOverride> overrides)
      : TargetDeclaration(std::move(name), std::move(ns), target_format), overrides(std::move(overrides)) {}
};

}  // namespace mq
