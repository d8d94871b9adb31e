// The syntax tree's recursive nodes (an exported declaration, a list's element
// type, sub-expressions) are held in deep-copying boxes, so a copied tree
// shares nothing.
#pragma once

#include "support/box.h"

namespace mq::ast {

using mq::Box;

}  // namespace mq::ast
