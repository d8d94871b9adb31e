// A hint that a large, freshly mapped buffer be backed by 2 MB pages: it is
// faulted in with one fault per large page instead of one per 4 KB page, and
// random reads across it miss the TLB far less. Only the whole large pages
// inside the buffer are hinted; buffers under 4 MB are left alone. Where the
// system refuses or lacks the hint, nothing changes.
#pragma once

#include <cstddef>

namespace mq {

void ask_for_large_pages(void* data, size_t bytes);

// Memory for a buffer of `bytes`, hinted as above; from 4 MB on it is also
// aligned to a large page, so that all of it, not just the whole large
// pages inside, can be backed by them. Freed with free_in_large_pages and
// the same size.
void* allocate_in_large_pages(size_t bytes);
void free_in_large_pages(void* data, size_t bytes) noexcept;

}  // namespace mq
