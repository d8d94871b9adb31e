// Small unsigned whole numbers written as plain decimal digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mq {

// An optional leading "+", then one or more ASCII digits, the whole text and
// nothing else; nullopt for anything else or a value above 4294967295.
std::optional<uint32_t> parse_plus_digits_u32(std::string_view text);

}  // namespace mq
