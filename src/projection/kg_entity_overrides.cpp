/*
 * Reads the rdf_class and the name and namespace predicates out of one entity override. Anything
 * absent, not a string, or refused by is_valid_rdf_term keeps the EntityTerms default.
 */
#include "projection/kg_entity_overrides.h"

#include "projection/turtle_terms.h"
#include "support/warning.h"

namespace mq::projection::kg {
namespace {

// The name and namespace are literals, which cannot be the object of
// rdf:type.
bool is_literal_predicate(std::string_view term) { return is_valid_rdf_term(term) && term != "rdf:type"; }

}  // namespace

EntityTerms entity_terms(const ProjectionOverride* rule) {
  EntityTerms terms;
  if (!rule) return terms;
  auto cls = rule->fields.find("rdf_class");
  if (cls != rule->fields.end() && cls->second.is_string()) {
    const std::string& term = cls->second.as_string();
    if (is_valid_rdf_term(term)) {
      terms.type = term;
    } else {
      write_warning("Invalid RDF term for rdf_class, skipping: " + term);
    }
  }
  auto properties = rule->fields.find("properties");
  if (properties != rule->fields.end() && properties->second.is_object()) {
    for (const auto& [key, value] : properties->second.as_object()) {
      // Non-string property values are skipped without a warning; keys other than name and
      // namespace pass the check but change nothing.
      if (!value.is_string()) continue;
      const std::string& term = value.as_string();
      if (!is_literal_predicate(term)) {
        write_warning("Invalid RDF term for property '" + key + "', skipping: " + term);
        continue;
      }
      if (key == "name") terms.name_predicate = term;
      if (key == "namespace") terms.namespace_predicate = term;
    }
  }
  return terms;
}

}  // namespace mq::projection::kg
