/*
 * Exports the knowledge graph and, only on success, renames flow and pattern subjects in its
 * triples before returning it.
 */
#include "projection/rdf/model.h"

#include "projection/rdf/subject_renaming.h"

namespace mq::projection::rdf {

Expected<kg::KnowledgeGraph, kg::KnowledgeGraphError> build_rdf_model(const Graph& graph) {
  auto built = kg::export_knowledge_graph(graph);
  if (built) rename_flow_and_pattern_subjects(built->triples);
  return built;
}

}  // namespace mq::projection::rdf
