// Writing a graph as a CALM document: entities, resources, resource
// instances, patterns, metrics and policies as nodes; flows and entity
// associations as relationships. Contract keys and node types come from the
// model's first CALM mapping and first CALM projection.
#pragma once

#include <string>

#include "calm/calm_error.h"
#include "graph/graph.h"
#include "support/expected.h"
#include "support/json_value.h"

namespace mq::calm {

// The document as a value tree whose objects are sorted by key, or a
// Serialize error. A flow whose resource is missing is written all the
// same; with a CALM mapping present a warning line about it goes to
// standard error.
Expected<json::Value, CalmError> export_calm(const Graph& graph);

// The generated-at time: the instant SOURCE_DATE_EPOCH names when it is a
// usable whole number of seconds, else the current time; RFC 3339 in UTC
// with the offset "+00:00" and a fraction only when there is one.
std::string calm_generated_at();

}  // namespace mq::calm
