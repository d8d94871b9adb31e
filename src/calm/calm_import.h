// Reading a CALM document into a new graph: entities, resources, patterns
// and policies from the nodes, then resource instances, then flows and
// associations from the relationships. The document's identifiers are not
// kept; metrics and unknown kinds are dropped.
#pragma once

#include <string>
#include <string_view>

#include "graph/graph.h"
#include "support/expected.h"

namespace mq::calm {

// Fails with "Invalid JSON: ..." for text that is not JSON, otherwise with
// "Import error: " and the first failure met.
Expected<Graph, std::string> import_calm(std::string_view text);

}  // namespace mq::calm
