// A signed span of time: whole seconds and a non-negative nanosecond part.
#pragma once

#include <cstdint>

namespace mq {

struct Duration {
  int64_t seconds = 0;
  uint32_t nanos = 0;  // 0..999'999'999, added to seconds

  static Duration from_seconds(int64_t s) { return Duration{s, 0}; }
  bool is_negative() const { return seconds < 0; }
  bool operator==(const Duration&) const = default;
};

}  // namespace mq
