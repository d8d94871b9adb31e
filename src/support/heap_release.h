// Hands the whole free pages of the process heap back to the system. Used
// after a large transient structure (a syntax tree of a big source) has been
// freed while smaller, longer-lived allocations made after it keep the heap
// from shrinking at its top: without this the freed pages stay resident for
// as long as the process runs.
#pragma once

namespace mq {

void release_free_heap_pages();

}  // namespace mq
