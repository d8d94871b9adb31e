// What the first KG projection of a model says about one entity: its class
// and the predicates of its name and namespace.
#pragma once

#include <string>
#include <string_view>

#include "graph/graph.h"

namespace mq::projection::kg {

struct EntityTerms {
  std::string type = "qel:Entity";
  std::string name_predicate = "rdfs:label";
  std::string namespace_predicate = "qel:namespace";
};

// The terms of the entity named `name` under `projection` (null: none).
// Refused terms (and rdf:type as a property) keep their defaults and print a
// warning line to fd 2.
EntityTerms entity_terms(const Projection* projection, std::string_view name);

}  // namespace mq::projection::kg
