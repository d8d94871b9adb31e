// The three RDF texts of one model: the Turtle model, its JSON-LD twin and
// the OWL ontology.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "projection/knowledge_graph.h"

namespace mq::projection::rdf {

struct RdfTexts {
  std::string turtle;    // model.ttl
  std::string json_ld;   // model.jsonld
  std::string owl;       // ontology.owl.ttl
};

// The ontology's version is the stable id of the Turtle text; the base IRI,
// when given, replaces the default qel: namespace.
RdfTexts render_rdf(const Graph& graph, const kg::KnowledgeGraph& knowledge, std::string_view model_ref,
                    std::string_view created_at, const std::optional<std::string>& base_iri);

}  // namespace mq::projection::rdf
