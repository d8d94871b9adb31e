// Reading a CALM document into a new graph: entities, resources, patterns
// and policies from the nodes, then resource instances, then flows and
// associations from the relationships. The document's identifiers are not
// kept; metrics and unknown kinds are dropped.
#pragma once

#include <string>
#include <string_view>

#include "calm/calm_error.h"
#include "graph/graph.h"
#include "support/expected.h"

namespace mq::calm {

// Fails with an InvalidJson error for text that is not JSON, otherwise with
// the first failure met.
Expected<Graph, CalmError> import_calm(std::string_view text);

}  // namespace mq::calm
