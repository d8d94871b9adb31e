// The units a comprehension window may be written in.
#pragma once

#include <cstdint>
#include <string_view>

namespace mq {

// Seconds per unit of a comprehension window (second(s), minute(s), hour(s),
// day(s), in any letter case); 0 for any other unit.
int64_t window_unit_seconds(std::string_view unit);

}  // namespace mq
