#include "projection/kg_entity_overrides.h"

#include <cerrno>
#include <unistd.h>

#include "projection/contract_lookup.h"
#include "projection/turtle_terms.h"

namespace mq::projection::kg {
namespace {

// Straight to the descriptor: no stream buffer holds it back, and text of
// the interpreter's own sys.stderr object is not touched.
void warn(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

EntityTerms entity_terms(const Projection* projection, std::string_view name) {
  EntityTerms terms;
  if (!projection) return terms;
  const ProjectionOverride* rule = find_entity_rule(projection->overrides, name);
  if (!rule) return terms;
  auto cls = rule->fields.find("rdf_class");
  if (cls != rule->fields.end() && cls->second.is_string()) {
    const std::string& term = cls->second.as_string();
    if (is_valid_rdf_term(term)) {
      terms.type = term;
    } else {
      warn("Warning: Invalid RDF term for rdf_class, skipping: " + term + "\n");
    }
  }
  auto properties = rule->fields.find("properties");
  if (properties != rule->fields.end() && properties->second.is_object()) {
    for (const auto& [key, value] : properties->second.as_object()) {
      if (!value.is_string()) continue;
      const std::string& term = value.as_string();
      if (!is_valid_rdf_term(term)) {
        warn("Warning: Invalid RDF term for property '" + key + "', skipping: " + term + "\n");
        continue;
      }
      if (key == "name") terms.name_predicate = term;
      if (key == "namespace") terms.namespace_predicate = term;
    }
  }
  return terms;
}

}  // namespace mq::projection::kg
