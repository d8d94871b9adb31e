// What the first KG projection of a model says about one entity: its class
// and the predicates of its name and namespace.
#pragma once

#include <string>

#include "graph/mapping.h"

namespace mq::projection::kg {

struct EntityTerms {
  std::string type = "qel:Entity";
  std::string name_predicate = "rdfs:label";
  std::string namespace_predicate = "qel:namespace";
};

// The terms an entity's override gives (null: no override for it). Refused
// terms (and rdf:type as a property) keep their defaults and print a
// warning line to fd 2.
EntityTerms entity_terms(const ProjectionOverride* rule);

}  // namespace mq::projection::kg
