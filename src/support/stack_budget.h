// How much stack the calling thread has left below the caller, so that
// recursion bounded by input nesting can be held within what the thread's
// stack can take (threads may be created with small stacks).
#pragma once

#include <cstddef>
#include <optional>

namespace mq {

// Bytes between the caller's frame and the low end of its thread's stack;
// nothing where the platform does not tell.
std::optional<size_t> stack_remaining();

// `limit`, lowered where the remaining stack could not hold that many
// nesting levels at `bytes_per_level` each after keeping `reserve` bytes.
size_t nesting_within_stack(size_t limit, size_t bytes_per_level, size_t reserve);

}  // namespace mq
