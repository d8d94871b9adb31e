/*
 * Derives the namespace and ontology IRIs from an optional base IRI.
 */
#include "projection/rdf/rdf_vocabulary.h"

#include "projection/element_ids.h"

namespace mq::projection::rdf {

std::string default_namespace_iri() { return std::string(kNamespaceIriBase) + "/qel#"; }

std::string namespace_iri(const std::optional<std::string>& base_iri) {
  return base_iri ? *base_iri : default_namespace_iri();
}

std::string ontology_iri(std::string_view namespace_iri) {
  // Strips the whole trailing run, so "ex/qel#" gives "ex/qel" and "a/#/" gives "a".
  while (!namespace_iri.empty() && (namespace_iri.back() == '#' || namespace_iri.back() == '/')) {
    namespace_iri.remove_suffix(1);
  }
  return std::string(namespace_iri);
}

}  // namespace mq::projection::rdf
