// Graph parsing of one source file: the direct road for files without typed
// entities, and the module road (a one-module source map "main.qel" resolved
// into a closure) for files that declare an entity with a field body.
#pragma once

#include <string_view>

#include "graph/graph.h"
#include "parser/parse_error.h"
#include "parser/syntax/ast.h"
#include "support/expected.h"

namespace mq::modules {

// The module road for an already parsed source, whose tree it takes; every
// problem becomes one Validation error whose message joins the diagnostics'
// messages with "; ".
Expected<Graph, ParseError> parse_graph_via_modules(std::string_view source, ast::Ast&& parsed);

// The whole entry: parse, then the direct or the module road.
Expected<Graph, ParseError> parse_graph(std::string_view source);

}  // namespace mq::modules
