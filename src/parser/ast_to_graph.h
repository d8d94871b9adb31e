// Builds the semantic graph of one source file from its syntax tree: the
// profile check, the declared units, every model element with its concept
// identifier, name resolution between elements, policies, metrics, mappings
// and projections.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "parser/parse_error.h"
#include "parser/syntax/ast.h"
#include "support/expected.h"

namespace mq::ast {

struct ParseOptions {
  std::optional<std::string> default_namespace;  // when the file names none
  std::optional<std::string> default_profile;    // when the file names none
  bool allow_unknown_profile = false;
};

// Units registered before a failure stay registered.
Expected<Graph, ParseError> ast_to_graph(const Ast& ast, const ParseOptions& options = {});
// The same, taking the tree apart as it goes: parts of declarations move
// into the graph instead of being copied, and what the graph does not need
// is freed as soon as it has been read. The tree is left valid with no
// declarations, on failure too; the rest of it is emptied in unspecified
// ways.
Expected<Graph, ParseError> ast_to_graph(Ast&& ast, const ParseOptions& options = {});

// parse_source then ast_to_graph with default options: the direct path from
// source text to a graph.
Expected<Graph, ParseError> parse_to_graph(std::string_view source);

// Whether some entity, also inside an export, declares a field body: such a
// file needs module resolution to build its graph.
bool has_typed_entity(const Ast& ast);

}  // namespace mq::ast
