// A recorded change of a concept between versions. It has no namespace of
// its own; its identifier is taken in the namespace "default".
#pragma once

#include <string>

#include "identity/concept_id.h"
#include "support/uuid.h"

namespace mq {

struct ConceptChange {
  std::string name;
  std::string from_version;
  std::string to_version;
  std::string migration_policy;
  bool breaking_change = false;
  Uuid id;

  ConceptChange(std::string name, std::string from_version, std::string to_version, std::string migration_policy,
                bool breaking_change)
      : name(std::move(name)),
        from_version(std::move(from_version)),
        to_version(std::move(to_version)),
        migration_policy(std::move(migration_policy)),
        breaking_change(breaking_change),
        id(concept_id("default", this->name)) {}
};

}  // namespace mq
