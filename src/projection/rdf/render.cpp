/*
 * Produces the three RDF texts in memory from a knowledge graph that is already built. It follows
 * the same steps as export_rdf_projection but does no base IRI check, no subject renaming and no
 * writing.
 */
#include "projection/rdf/render.h"

#include "projection/rdf/json_ld.h"
#include "projection/rdf/model_turtle.h"
#include "projection/rdf/owl_ontology.h"
#include "projection/rdf/rdf_vocabulary.h"
#include "support/digests.h"

namespace mq::projection::rdf {

RdfTexts render_rdf(const Graph& graph, const kg::KnowledgeGraph& knowledge, std::string_view model_ref,
                    std::string_view created_at, const std::optional<std::string>& base_iri) {
  RdfTexts texts;
  // A base IRI that is present but empty is still used as the namespace.
  std::string ns = namespace_iri(base_iri);
  texts.turtle = write_model_turtle(knowledge);
  std::string version = stable_id({std::string_view(texts.turtle)});
  texts.json_ld = write_json_ld(knowledge.triples, ns);
  texts.owl = write_owl_ontology(graph, {model_ref, created_at, ns, version});
  return texts;
}

}  // namespace mq::projection::rdf
