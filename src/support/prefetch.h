// Starting the load of an object that a walk over a large structure will
// read or write a little later, so that the walk does not wait on memory
// at each step.
#pragma once

#include <cstddef>

namespace mq {

// Starts loading every cache line that the object at `at` lies on, to be
// read, or to be written when `ForWriting`. Always inlined: GCC deems a
// function whose only effect is a prefetch free of side effects and drops
// calls to it.
template <bool ForWriting = false, class T>
[[gnu::always_inline]] inline void prefetch_object(const T* at) {
  const char* bytes = reinterpret_cast<const char*>(at);
  for (size_t line = 0; line < sizeof(T); line += 64) __builtin_prefetch(bytes + line, ForWriting);
  // An object not aligned to a line ends on one more.
  __builtin_prefetch(bytes + sizeof(T) - 1, ForWriting);
}

}  // namespace mq
