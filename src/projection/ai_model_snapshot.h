// The canonical snapshot of a graph whose hash names the source model of
// every AI-learning artifact.
#pragma once

#include <string>

#include "graph/graph.h"
#include "support/json_value.h"

namespace mq::ai {

// Entities, roles, resources, relations, flows, policies and role
// assignments, each sorted by its elements' compact JSON text, plus counts
// of the other collections; insertion order does not show.
json::Value model_snapshot(const Graph& graph);

// canonical_json_hash of model_snapshot.
std::string source_model_hash(const Graph& graph);

}  // namespace mq::ai
