/*
 * Builds a model's three RDF artifacts and writes them through the sink. It checks the base IRI,
 * exports the knowledge graph and renames its flow and pattern subjects, and only then produces
 * the Turtle, JSON-LD and OWL texts. The ontology's version is the stable id of the finished
 * Turtle text.
 */
#include "projection/rdf/rdf_projection.h"

#include "projection/knowledge_graph.h"
#include "projection/projection_text.h"
#include "projection/rdf/base_iri.h"
#include "projection/rdf/json_ld.h"
#include "projection/rdf/model_turtle.h"
#include "projection/rdf/owl_ontology.h"
#include "projection/rdf/rdf_vocabulary.h"
#include "projection/rdf/subject_renaming.h"
#include "support/digests.h"

namespace mq::projection::rdf {

Expected<std::vector<std::string>> export_rdf_projection(const Graph& graph, const RdfOptions& options,
                                                         ArtifactSink& sink) {
  if (options.base_iri) {
    if (Status ok = check_base_iri(*options.base_iri); !ok) return unexpected(std::move(ok).error());
  }
  auto built = kg::export_knowledge_graph(graph);
  if (!built) return unexpected("RDF projection failed: " + built.error().text());
  kg::KnowledgeGraph& knowledge = *built;
  // Renaming comes before any text is produced, so all three files and the version id share the
  // same content-based names.
  rename_flow_and_pattern_subjects(knowledge.triples);

  std::string ns = namespace_iri(options.base_iri);
  std::string turtle = write_model_turtle(knowledge);
  std::string version = stable_id({std::string_view(turtle)});
  std::string json_ld = write_json_ld(knowledge.triples, ns);
  std::string created_at = creation_time_or_now(options.created_at);
  std::string owl = write_owl_ontology(graph, {options.model_ref, created_at, ns, version});

  std::vector<std::string> written;
  // Files are written in this order; the first failed write returns its error, and the paths
  // written before it are not returned.
  for (auto& [path, text] : {std::pair<const char*, std::string*>{"model.ttl", &turtle},
                             {"model.jsonld", &json_ld},
                             {"ontology.owl.ttl", &owl}}) {
    if (Status ok = sink.write(path, *text); !ok) return unexpected(std::move(ok).error());
    written.emplace_back(path);
  }
  return written;
}

}  // namespace mq::projection::rdf
