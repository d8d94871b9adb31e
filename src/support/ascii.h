// ASCII-only case folding, for keywords and names whose comparison the
// grammar defines on ASCII letters alone (other bytes stay as they are).
#pragma once

#include <string>
#include <string_view>

namespace mq {

// `text` with A-Z turned into a-z.
std::string ascii_lower(std::string_view text);

}  // namespace mq
