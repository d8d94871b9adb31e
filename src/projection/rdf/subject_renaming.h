// Flow and pattern subjects named by what they say rather than by their
// random or declared ids, so the same model always gives the same names.
#pragma once

#include <vector>

#include "projection/knowledge_graph.h"

namespace mq::projection::rdf {

// Each subject starting "qel:flow_" or "qel:pattern_" becomes "qel:" + kind
// + "_" + the stable id of its byte-sorted "{predicate} {object}" texts
// (rdf:type left out), wherever it stands as subject or object.
void rename_flow_and_pattern_subjects(std::vector<kg::Triple>& triples);

}  // namespace mq::projection::rdf
