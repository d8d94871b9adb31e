// Standard Base64 with padding; decoding is strict (no whitespace, padding
// required, no stray bits).
#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace mq {

std::string base64_encode(std::string_view bytes);
Expected<std::string> base64_decode(std::string_view text);

}  // namespace mq
