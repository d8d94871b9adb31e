// The text form of a policy expression that CALM documents carry in
// "qel:expression": lower-case operator and function words, every binary
// operation in parentheses.
#pragma once

#include <string>

#include "policy/expression.h"

namespace mq::calm {

std::string calm_expression_text(const Expression& e);

}  // namespace mq::calm
