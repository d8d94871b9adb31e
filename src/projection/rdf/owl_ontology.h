// ontology.owl.ttl: the classes and properties of the kinds a model uses,
// and one named individual per entity, role, resource, entity instance and
// policy.
#pragma once

#include <string>
#include <string_view>

#include "graph/graph.h"

namespace mq::projection::rdf {

struct OwlHeader {
  std::string_view model_ref;
  std::string_view created_at;
  std::string_view namespace_iri;
  std::string_view version;
};

std::string write_owl_ontology(const Graph& graph, const OwlHeader& header);

// A local id made of sanitize_identifier's output: a leading "-" or "." and
// a trailing "." are percent-encoded so the name stays a Turtle local name.
std::string owl_local_id(std::string_view prefix, std::string_view name);

}  // namespace mq::projection::rdf
