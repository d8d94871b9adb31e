// The triples the RDF files are written from: the knowledge graph of a
// graph, with flow and pattern subjects named by what they say.
#pragma once

#include "graph/graph.h"
#include "projection/knowledge_graph.h"
#include "support/expected.h"

namespace mq::projection::rdf {

// Fails only when the knowledge graph cannot be built.
Expected<kg::KnowledgeGraph, kg::KnowledgeGraphError> build_rdf_model(const Graph& graph);

}  // namespace mq::projection::rdf
