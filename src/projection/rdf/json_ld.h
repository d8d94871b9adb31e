// model.jsonld: the triples grouped into one node per subject.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "projection/knowledge_graph.h"

namespace mq::projection::rdf {

// "@context" maps qel (to `namespace_iri`, always as a prefix), owl, rdf,
// rdfs and xsd; "@graph"
// lists the nodes in byte order of subject. Two-space indentation, members
// in byte order, a final newline.
std::string write_json_ld(const std::vector<kg::Triple>& triples, std::string_view namespace_iri);

}  // namespace mq::projection::rdf
