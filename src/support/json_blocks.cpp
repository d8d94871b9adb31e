#include "support/json_blocks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "support/counted_block.h"

namespace mq::json {

namespace detail {
// Its holders: the pieces not yet freed, plus kOpenBias while its scope may
// still carve (the scope takes back the bias less what it carved).
struct ContainerBlock : mq::detail::CountedBlock {
  using CountedBlock::CountedBlock;
};
}  // namespace detail

namespace {

using detail::ContainerBlock;

thread_local ContainerBlockScope* innermost = nullptr;
std::atomic<size_t> blocks_alive{0};

constexpr uint32_t kOpenBias = uint32_t{1} << 31;
// Blocks double up to about 1 MB, so a container kept after its document
// keeps at most that much alive.
constexpr uint32_t kMostBlockBytes = uint32_t{1} << 20;
constexpr uint32_t kLeastBlockBytes = uint32_t{1} << 12;
// Larger pieces (an array of many thousand elements) take a heap block of
// their own: they would leave too much of a block uncarved.
constexpr size_t kMostCarvedBytes = kMostBlockBytes / 8;
constexpr size_t kHeader = 8;
constexpr size_t kFetchAhead = 1024;

void release(ContainerBlock* b, uint32_t count) noexcept {
  mq::detail::release_block(b, count, blocks_alive, [](void* block, uint32_t) { ::operator delete(block); });
}

ContainerBlock* block_of(void* piece) noexcept {
  ContainerBlock* b;
  std::memcpy(&b, static_cast<char*>(piece) - kHeader, sizeof b);
  return b;
}

void* start_piece(void* at, ContainerBlock* b) noexcept {
  std::memcpy(at, &b, sizeof b);
  return static_cast<char*>(at) + kHeader;
}

}  // namespace

ContainerBlockScope::ContainerBlockScope(size_t first_bytes) noexcept
    : outer_(innermost),
      next_bytes_(static_cast<uint32_t>(std::clamp<size_t>(first_bytes, kLeastBlockBytes, kMostBlockBytes))) {
  innermost = this;
}

ContainerBlockScope::~ContainerBlockScope() {
  close_open_block();
  innermost = outer_;
}

void* ContainerBlockScope::carve(size_t bytes) {
  if (static_cast<size_t>(end_ - next_) < bytes) {
    const size_t size = std::max<size_t>(next_bytes_, sizeof(ContainerBlock) + bytes);
    void* memory = ::operator new(size);
    close_open_block();
    open_ = ::new (memory) ContainerBlock(kOpenBias, static_cast<uint32_t>(size));
    blocks_alive.fetch_add(1, std::memory_order_relaxed);
    next_ = static_cast<char*>(memory) + sizeof(ContainerBlock);
    fetched_ = next_;
    end_ = static_cast<char*>(memory) + size;
    carved_ = 0;
    next_bytes_ = std::min(next_bytes_ * 2, kMostBlockBytes);
  }
  void* piece = start_piece(next_, open_);
  next_ += bytes;
  ++carved_;
  // The reader fills pieces in the order they are carved: the lines some
  // way on are asked for (to be written) before it gets there, once each.
  for (char* want = std::min(next_ + kFetchAhead, end_); fetched_ < want; fetched_ += 64) __builtin_prefetch(fetched_, 1);
  return piece;
}

void ContainerBlockScope::close_open_block() noexcept {
  if (!open_) return;
  release(open_, kOpenBias - carved_);
  open_ = nullptr;
  next_ = end_ = fetched_ = nullptr;
}

void* container_memory(size_t bytes) {
  const size_t whole = (bytes + kHeader + 7) & ~size_t{7};
  if (ContainerBlockScope* scope = innermost; scope && whole <= kMostCarvedBytes) return scope->carve(whole);
  return start_piece(::operator new(whole), nullptr);
}

void free_container_memory(void* memory) noexcept {
  if (ContainerBlock* b = block_of(memory)) {
    release(b, 1);
  } else {
    ::operator delete(static_cast<char*>(memory) - kHeader);
  }
}

size_t container_blocks_alive() noexcept { return blocks_alive.load(std::memory_order_relaxed); }

}  // namespace mq::json
