/*
 * Forwards single_line to projection::one_line so the program generators share one line-joining
 * rule.
 */
#include "projection/program_text.h"

#include "projection/comment_text.h"

namespace mq::ai {

std::string single_line(std::string_view text) { return projection::one_line(text); }

}  // namespace mq::ai
