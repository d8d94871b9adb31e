// One semantic graph from a resolved closure: the typed declarations
// checked, one graph built per namespace group and the groups merged map by
// map, the typed entity and enum contracts installed, entity instances
// validated against them and the governing policies of operations recorded.
#pragma once

#include "graph/graph.h"
#include "module/closure.h"
#include "module/diagnostic.h"
#include "support/expected.h"

namespace mq::modules {

Expected<Graph, Diagnostics> build_graph_from_closure(const ResolvedClosure& closure);
// The same, taking the closure's syntax trees apart instead of copying them.
Expected<Graph, Diagnostics> build_graph_from_closure(ResolvedClosure&& closure);

}  // namespace mq::modules
