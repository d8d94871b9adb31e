// Memory for expression nodes, carved in runs from shared blocks while a
// builder of many trees (the source parser) holds a scope open on its
// thread, and from the heap otherwise.
//
// A model of a hundred thousand policies holds about a million nodes. As
// one heap block each they cost a malloc and a free apiece, sixteen bytes
// of header, and a walk of the whole heap when the allocator gathers its
// freed small blocks; freed long after they were made, they miss the cache
// one by one. Carved in order from blocks that grow with the scope, they
// sit next to each other as they were built, and a block goes back to the
// heap in one free when its last node is freed.
//
// A node still lives and dies alone: it may be shared with other trees,
// outlive the scope it was made in, and be freed on any thread. Each block
// counts its nodes still alive (atomically, as the last one may go on
// another thread), plus one while its scope may still carve from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mq::detail {

struct ExprSlab;

// While alive, nodes made on this thread come from blocks of this scope.
// Scopes nest; the innermost carves. Not copyable or movable: the thread
// refers to it by address.
class ExprSlabScope {
 public:
  ExprSlabScope() noexcept;
  ~ExprSlabScope();
  ExprSlabScope(const ExprSlabScope&) = delete;
  ExprSlabScope& operator=(const ExprSlabScope&) = delete;

  // Room for one node of `cell` bytes from the open block (a new one when
  // it is full); `slab` is set to the block.
  void* carve(size_t cell, ExprSlab*& slab);

 private:
  void close_open_slab() noexcept;
  ExprSlabScope* outer_;
  ExprSlab* open_ = nullptr;
  uint32_t open_cells_ = 0;  // cells of open_
  uint32_t used_ = 0;        // cells of open_ carved so far
  uint32_t next_cells_ = 8;  // cells of the next block: doubling up to a cap
};

// Memory for one node of `cell` bytes: from the thread's innermost scope,
// else from the heap (then `slab` is null).
void* node_memory(size_t cell, ExprSlab*& slab);
// Gives back what node_memory returned, once the node in it is destroyed.
void free_node_memory(void* memory, ExprSlab* slab) noexcept;

// Blocks allocated and not yet freed, on all threads: for tests that check
// a block goes back exactly when its last node does.
size_t expr_slabs_alive() noexcept;

}  // namespace mq::detail
