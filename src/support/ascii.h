// ASCII-only case folding, for keywords and names whose comparison the
// grammar defines on ASCII letters alone (other bytes stay as they are).
#pragma once

#include <string>
#include <string_view>

namespace mq {

// `text` with A-Z turned into a-z.
std::string ascii_lower(std::string_view text);

// Whether `a` and `b` are equal once A-Z are turned into a-z.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace mq
