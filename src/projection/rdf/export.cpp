/*
 * Runs the RDF projection in a fixed order: check the optional base IRI, build the triples, render
 * all three texts, then write them one by one to the sink. Nothing reaches the sink until the
 * check and the build have both succeeded.
 */
#include "projection/rdf/export.h"

#include "projection/projection_error.h"
#include "projection/projection_text.h"
#include "projection/rdf/base_iri.h"
#include "projection/rdf/model.h"
#include "projection/rdf/render.h"

namespace mq::projection::rdf {

ExportResult<std::vector<std::string>> export_rdf_projection(const Graph& graph, const RdfOptions& options,
                                                             ArtifactSink& sink) {
  if (options.base_iri) {
    if (ExportStatus ok = check_base_iri(*options.base_iri); !ok) return unexpected(std::move(ok).error());
  }
  auto built = build_rdf_model(graph);
  // The knowledge-graph error's message is carried as the projection error's detail text.
  if (!built) return unexpected(
        projection::ProjectionError::of(projection::ProjectionError::Kind::RdfProjection, {}, {}, built.error().message()));
  std::string created_at = creation_time_or_now(options.created_at);
  // All three texts are rendered before the first write.
  auto [turtle, json_ld, owl] = render_rdf(graph, *built, options.model_ref, created_at, options.base_iri);

  std::vector<std::string> written;
  for (auto& [path, text] : {std::pair<const char*, std::string*>{"model.ttl", &turtle},
                             {"model.jsonld", &json_ld},
                             {"ontology.owl.ttl", &owl}}) {
    // A failed write returns at once: files written before it stay in the sink, later ones are not
    // tried, and the list of written paths is not returned.
    if (ExportStatus ok = sink.write(path, *text); !ok) return unexpected(std::move(ok).error());
    written.emplace_back(path);
  }
  return written;
}

}  // namespace mq::projection::rdf
