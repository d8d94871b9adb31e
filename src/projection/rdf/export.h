// A graph as linked data: "model.ttl" (a small fixed ontology, the
// knowledge-graph triples and two SHACL shapes), "model.jsonld" (the same
// triples as JSON-LD) and "ontology.owl.ttl" (an OWL ontology of the kinds
// the model uses, with one named individual per element).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/artifact_sink.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::rdf {

struct RdfOptions {
  std::string_view model_ref = "<in-memory>";
  std::optional<std::string> created_at;  // the current time when missing
  std::optional<std::string> base_iri;    // replaces the default qel: namespace
};

// Writes model.ttl, model.jsonld and ontology.owl.ttl, in that order, and
// returns those paths. Fails, before anything is written, when the base IRI
// is refused (check_base_iri) or with "RDF projection failed: {}" when the
// triples cannot be built; or with the sink's message.
ExportResult<std::vector<std::string>> export_rdf_projection(const Graph& graph, const RdfOptions& options,
                                                             ArtifactSink& sink);

}  // namespace mq::projection::rdf
