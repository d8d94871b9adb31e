/*
 * Asks the kernel, through madvise, to back the whole 2 MB pages inside a buffer with large pages,
 * and allocates buffers of 4 MB or more aligned to 2 MB. Freeing repeats the same size test to
 * pick the matching operator delete.
 */
#include "support/large_pages.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mq {

void ask_for_large_pages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  if (bytes < 2 * kLarge) return;
  // Begin rounds up and end rounds down to 2 MB: data at 0x1000 with 5 MB gives 0x200000 to
  // 0x400000, one large page.
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

namespace {
constexpr size_t kLargePage = size_t{2} << 20;
bool aligned_to_large_page(size_t bytes) { return bytes >= 2 * kLargePage; }
}  // namespace

void* allocate_in_large_pages(size_t bytes) {
  if (!aligned_to_large_page(bytes)) return ::operator new(bytes);
  void* data = ::operator new(bytes, std::align_val_t{kLargePage});
  ask_for_large_pages(data, bytes);
  return data;
}

void free_in_large_pages(void* data, size_t bytes) noexcept {
  if (aligned_to_large_page(bytes)) {
    ::operator delete(data, std::align_val_t{kLargePage});
  } else {
    ::operator delete(data);
  }
}

}  // namespace mq
