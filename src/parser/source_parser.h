// Source file parsing: QEL text to its syntax tree, or the first error.
#pragma once

#include <string_view>

#include "parser/parse_error.h"
#include "parser/syntax/ast.h"
#include "support/expected.h"

namespace mq::ast {

// Runs the grammar from `program` and builds the whole tree; a grammar
// failure is a SyntaxError with its line and column, any other failure the
// first builder error in source order.
Expected<Ast, ParseError> parse_source(std::string_view text);

}  // namespace mq::ast
