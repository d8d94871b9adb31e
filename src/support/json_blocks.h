// Memory for the arrays and objects of a parsed document, carved in order
// from shared blocks while a read holds a scope open on its thread, and
// from the heap otherwise.
//
// A document of many records holds a few small vectors per record. As one
// heap block each they cost a malloc and a free apiece, and a freed
// document makes the allocator walk and merge every one of them. Carved
// from blocks that grow with the scope, they lie next to each other as they
// were read, and a block goes back to the heap in one free when its last
// vector is freed.
//
// A vector still lives and dies alone: it may be moved out of its document,
// grow, outlive the read and be freed on any thread. Each piece starts with
// a word naming its block (null for a piece of its own on the heap), and a
// block counts its pieces still alive atomically, plus a bias while its
// scope may still carve from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace mq::json {

namespace detail {
struct ContainerBlock;
}

// While alive, containers made on this thread come from blocks of this
// scope. Scopes nest; the innermost carves. Not copyable or movable: the
// thread refers to it by address.
class ContainerBlockScope {
 public:
  // `first_bytes`: the size of the first block, which later ones double up
  // to a cap; a read sizes it from its text.
  explicit ContainerBlockScope(size_t first_bytes) noexcept;
  ~ContainerBlockScope();
  ContainerBlockScope(const ContainerBlockScope&) = delete;
  ContainerBlockScope& operator=(const ContainerBlockScope&) = delete;

  // A piece of `bytes` (a multiple of 8, header included) from the open
  // block, a new one when it is full.
  void* carve(size_t bytes);

 private:
  void close_open_block() noexcept;
  ContainerBlockScope* outer_;
  detail::ContainerBlock* open_ = nullptr;
  char* next_ = nullptr;  // the open block's uncarved room
  char* end_ = nullptr;
  char* fetched_ = nullptr;  // asked for up to here
  uint32_t carved_ = 0;      // pieces of open_ carved so far
  uint32_t next_bytes_;      // of the next block: doubling up to a cap
};

// Memory for `bytes` of container storage, aligned to 8; freed with
// free_container_memory.
void* container_memory(size_t bytes);
void free_container_memory(void* memory) noexcept;

// Blocks allocated and not yet freed, on all threads: for tests that check
// a block goes back exactly when its last container does.
size_t container_blocks_alive() noexcept;

// The allocator of Array and of Object's members. Stateless: any two are
// equal, so vectors move and swap their storage freely between documents
// and the heap.
template <class T>
struct ContainerAllocator {
  using value_type = T;
  ContainerAllocator() noexcept = default;
  template <class U>
  ContainerAllocator(const ContainerAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    static_assert(alignof(T) <= 8);
    if (n > SIZE_MAX / sizeof(T) - 1) throw std::bad_array_new_length();
    return static_cast<T*>(container_memory(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { free_container_memory(p); }
  template <class U>
  bool operator==(const ContainerAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace mq::json
