// The header of a block of memory that many small pieces are carved from
// and that goes back to the heap in one free when the last of them does.
// Pieces may outlive the code that carved them and be freed on any thread,
// so the block counts its holders atomically: each piece still alive, plus
// whatever the carver holds while it may still carve (its uncarved room, or
// a bias that no count of pieces reaches).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace mq::detail {

struct alignas(16) CountedBlock {
  CountedBlock(uint32_t holders, uint32_t bytes) : live(holders), bytes(bytes) {}
  std::atomic<uint32_t> live;  // holders not yet released
  uint32_t bytes;              // of the whole block, header included
};

// Drops `count` holders of `block`; the last ones free it with `free_block`
// (called with the block and its size) and take one off `alive`.
template <class Free>
inline void release_block(CountedBlock* block, uint32_t count, std::atomic<size_t>& alive, Free free_block) noexcept {
  // A sole holder needs no atomic write: nothing else can drop a count it
  // does not hold. Acquire: the other holders' last reads happen before
  // the free.
  const uint32_t live = block->live.load(std::memory_order_acquire);
  if (live == count || block->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
    const uint32_t bytes = block->bytes;
    block->~CountedBlock();
    free_block(static_cast<void*>(block), bytes);
    alive.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace mq::detail
