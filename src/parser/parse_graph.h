// The two entries from the text of one QEL source file: to a semantic graph,
// and to the syntax-tree JSON document.
#pragma once

#include <string>
#include <string_view>

#include "graph/graph.h"
#include "parse_error.h"
#include "support/expected.h"

namespace mq::ast {

// Parses the text, then builds its graph. A file that declares an entity
// with a field body (also inside an export) needs module resolution; any
// other file is built directly from its tree with the default options.
Expected<Graph, ParseError> parse_graph(std::string_view source);

// Parses the text and writes its whole tree as the pretty syntax-tree JSON
// document; nothing is resolved.
Expected<std::string, ParseError> parse_to_ast_json(std::string_view source);

}  // namespace mq::ast
