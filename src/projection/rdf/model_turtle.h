// model.ttl: prefixes, the fixed ontology, the triples, the SHACL shapes.
#pragma once

#include <string>

#include "projection/knowledge_graph.h"

namespace mq::projection::rdf {

// The qel: prefix is always the default namespace IRI.
std::string write_model_turtle(const kg::KnowledgeGraph& graph);

}  // namespace mq::projection::rdf
