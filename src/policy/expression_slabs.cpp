#include "policy/expression_slabs.h"

#include <algorithm>
#include <new>

#include "support/counted_block.h"
#include "support/large_pages.h"

namespace mq::detail {

// Its holders: the cells not yet freed (uncarved ones too), plus one for
// the open scope.
struct ExprSlab : CountedBlock {
  using CountedBlock::CountedBlock;
};

namespace {

thread_local ExprSlabScope* innermost = nullptr;
std::atomic<size_t> slabs_alive{0};

// Each block of a scope has twice the cells of the one before, from 8 (a
// source with one short policy holds little) up to 65536, about 7 MB: a
// model of a million declarations then takes its nodes from a dozen blocks
// in large pages, faulted in 2 MB at a time. At most half of what a scope
// carved is left uncarved, and uncarved pages are never touched.
constexpr uint32_t kMostCells = 65536;

char* cells_of(ExprSlab* s) { return reinterpret_cast<char*>(s) + sizeof(ExprSlab); }

void release(ExprSlab* s, uint32_t count) noexcept {
  release_block(s, count, slabs_alive, [](void* block, uint32_t bytes) { free_in_large_pages(block, bytes); });
}

}  // namespace

ExprSlabScope::ExprSlabScope() noexcept : outer_(innermost) { innermost = this; }

ExprSlabScope::~ExprSlabScope() {
  close_open_slab();
  innermost = outer_;
}

void* ExprSlabScope::carve(size_t cell, ExprSlab*& slab) {
  if (!open_ || used_ == open_cells_) {
    const size_t bytes = sizeof(ExprSlab) + size_t{next_cells_} * cell;
    void* memory = allocate_in_large_pages(bytes);
    close_open_slab();
    open_ = ::new (memory) ExprSlab(next_cells_ + 1, static_cast<uint32_t>(bytes));
    open_cells_ = next_cells_;
    slabs_alive.fetch_add(1, std::memory_order_relaxed);
    used_ = 0;
    next_cells_ = std::min(next_cells_ * 2, kMostCells);
  }
  slab = open_;
  return cells_of(open_) + size_t{used_++} * cell;
}

void ExprSlabScope::close_open_slab() noexcept {
  if (!open_) return;
  release(open_, open_cells_ - used_ + 1);  // the cells never carved, and the scope's own count
  open_ = nullptr;
}

void* node_memory(size_t cell, ExprSlab*& slab) {
  if (ExprSlabScope* scope = innermost) return scope->carve(cell, slab);
  slab = nullptr;
  return ::operator new(cell);
}

void free_node_memory(void* memory, ExprSlab* slab) noexcept {
  if (slab) {
    release(slab, 1);
  } else {
    ::operator delete(memory);
  }
}

size_t expr_slabs_alive() noexcept { return slabs_alive.load(std::memory_order_relaxed); }

}  // namespace mq::detail
