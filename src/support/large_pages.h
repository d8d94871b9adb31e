// A hint that a large, freshly mapped buffer be backed by 2 MB pages: it is
// faulted in with one fault per large page instead of one per 4 KB page, and
// random reads across it miss the TLB far less. Only the whole large pages
// inside the buffer are hinted; buffers under 4 MB are left alone. Where the
// system refuses or lacks the hint, nothing changes.
#pragma once

#include <cstddef>

namespace mq {

void ask_for_large_pages(void* data, size_t bytes);

}  // namespace mq
