// Severity of a policy violation.
#pragma once

#include <cstdint>

namespace mq {

enum class Severity : uint8_t { Error, Warning, Info };
inline constexpr int kSeverityCount = 3;

}  // namespace mq
