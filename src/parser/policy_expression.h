// The parser's entry for the text of one policy expression (as CALM
// documents carry it): one whole expression of the language, trailing white
// space allowed.
#pragma once

#include <string_view>

#include "parser/parse_error.h"
#include "policy/expression.h"
#include "support/expected.h"

namespace mq::ast {

// Grammar failures are GrammarError: "Parse error: ...", "Empty
// expression", "Trailing input detected after expression" or "Trailing
// input after expression: '<rest>'"; building failures as the builder
// reports them.
Expected<Expression, ParseError> parse_policy_expression(std::string_view text);

}  // namespace mq::ast
