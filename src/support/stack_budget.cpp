/*
 * Estimates how much stack the current thread has left as the distance from the current frame down
 * to the stack's low address. pthread_getattr_np reports that address once per thread, and the
 * estimate is then turned into a nesting depth.
 */
#include "support/stack_budget.h"

#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace mq {

namespace {

struct StackBounds {
  bool looked = false;
  bool known = false;
  uintptr_t low = 0;
};

// Asking for the bounds can read the process's memory map (main thread), so
// each thread asks once.
thread_local StackBounds bounds;

}  // namespace

std::optional<size_t> stack_remaining() {
#if defined(__linux__)
  if (!bounds.looked) {
    bounds.looked = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
        bounds.low = reinterpret_cast<uintptr_t>(addr);
        bounds.known = true;
      }
      pthread_attr_destroy(&attr);
    }
  }
  if (!bounds.known) return std::nullopt;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Counts the stack as growing down; a frame at or below the low bound reports 0.
  return here > bounds.low ? here - bounds.low : 0;
#else
  return std::nullopt;
#endif
}

size_t nesting_within_stack(size_t limit, size_t bytes_per_level, size_t reserve) {
  const std::optional<size_t> remaining = stack_remaining();
  if (!remaining || bytes_per_level == 0) return limit;
  // With 1 MB remaining, a 64 KB reserve and 1 KB per level, this gives 960 levels, capped at
  // limit.
  const size_t usable = *remaining > reserve ? *remaining - reserve : 0;
  const size_t levels = usable / bytes_per_level;
  return levels < limit ? levels : limit;
}

}  // namespace mq
