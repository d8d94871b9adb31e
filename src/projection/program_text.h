// Text rules the three program generators (BAML, DSPy, ZenML) share.
#pragma once

#include <string>
#include <string_view>

namespace mq::ai {

// The text with every line separator (projection::is_line_separator)
// replaced by one space, so that it fits on one line of a generated file.
std::string single_line(std::string_view text);

}  // namespace mq::ai
