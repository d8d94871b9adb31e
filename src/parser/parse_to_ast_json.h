// Source text to the syntax-tree JSON document in one step.
#pragma once

#include <string>
#include <string_view>

#include "parse_error.h"
#include "support/expected.h"

namespace mq::ast {

// Parses the text and writes its whole tree as the pretty syntax-tree JSON
// document; nothing is resolved, so only parse failures are reported.
Expected<std::string, ParseError> parse_to_ast_json(std::string_view source);

}  // namespace mq::ast
