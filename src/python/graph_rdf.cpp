// Graph.export_rdf_projection: the graph as model.ttl, model.jsonld and
// ontology.owl.ttl, returned as one JSON object of path to contents.
#include "python/artifact_export.h"
#include "python/entries.h"
#include "python/graph.h"
#include "projection/rdf/export.h"

#include <optional>
#include <string>
#include <string_view>

namespace mq::py {
namespace {

// Adds the RDF/OWL export to the Graph class. The graph, a provenance label, an optional timestamp
// and an optional base IRI are put into RdfOptions. artifact_export then runs the engine against
// its sink and returns the files as one JSON object of path to contents.
Result<std::string> export_rdf_projection(const mq::Graph& graph, Omittable<std::string_view> model_ref,
                                          std::optional<std::string> created_at, std::optional<std::string> base_iri) {
  // options is a local that lives until this function returns, so it lasts through the whole
  // artifact_export call that uses it by reference.
  projection::rdf::RdfOptions options{model_ref_or_default(model_ref), std::move(created_at), std::move(base_iri)};
  return artifact_export([&](projection::ArtifactSink& sink) {
    return projection::rdf::export_rdf_projection(graph, options, sink);
  });
}

// All three arguments can be omitted: model_ref falls back to its default, and the other two stay
// optional.
constexpr CallableDescription kExportRdfProjection{
    "Graph", "export_rdf_projection", {"model_ref", "created_at", "base_iri"}, 0};

const GraphMethods rdf_methods{
    method<kExportRdfProjection, &export_rdf_projection>(
        "export_rdf_projection($self, model_ref=\"<in-memory>\", created_at=None, base_iri=None)\n--\n\n"
        "Emit an RDF/OWL dataset (the `--format rdf` layout: model.ttl,\n"
        "model.jsonld, ontology.owl.ttl).\n"
        "\n"
        "Args:\n"
        "    model_ref: Provenance label for the source model\n"
        "    created_at: Optional fixed RFC3339 timestamp for reproducible output\n"
        "    base_iri: Optional base IRI the `qel:` prefix expands to\n"
        "\n"
        "Returns:\n"
        "    JSON object mapping relative artifact paths to file contents"),
};

}  // namespace
}  // namespace mq::py
