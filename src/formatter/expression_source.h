// Expressions as the formatter writes them: the expression text form of the
// policy model wherever the grammar reads that form back to the same tree,
// and the nearest form that does where it does not ("=" for equality,
// STARTSWITH, quoted units, the keyword form of quantifiers, parentheses
// where a negation or cast would otherwise bind differently).
#pragma once

#include <string>

#include "policy/expression.h"

namespace mq::formatter {

void append_expression(std::string& out, const Expression& e);
std::string expression_source(const Expression& e);

}  // namespace mq::formatter
