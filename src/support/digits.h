// Unsigned whole numbers and plain decimal digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mq {

// 10^k for k <= 19: every power of ten a uint64_t holds.
inline constexpr uint64_t kPow10U64[20] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};

// An optional leading "+", then one or more ASCII digits, the whole text and
// nothing else; nullopt for anything else or a value above 4294967295.
std::optional<uint32_t> parse_plus_digits_u32(std::string_view text);

}  // namespace mq
