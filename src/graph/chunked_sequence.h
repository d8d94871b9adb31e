// A sequence whose elements never move once the first chunk is full: they
// live in chunks of one power-of-two count, 4-8 MB each, so appending to a
// sequence of millions copies nothing and touches only the new element's
// memory (a vector doubling would move every record it holds, through
// memory it has to fault in twice). The first chunk grows like a vector up
// to the full count, so a sequence that fits in it costs what a vector does,
// and the allocator sees blocks as large as a vector's: it keeps such blocks
// for the next graph instead of handing back pages it must fault in again.
// Chunks large enough are aligned to large pages and ask for them: a graph
// of millions of records then faults them in 2 MB at a time instead of 4 KB
// at a time.
// Position i is chunk i >> shift, slot i & mask: two loads and no search.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/large_pages.h"
#include "support/prefetch.h"

namespace mq {

template <class T>
class ChunkedSequence {
  static constexpr size_t shift_for_bytes(size_t element, size_t bytes) {
    size_t shift = 0;
    while ((element << (shift + 1)) <= bytes) ++shift;
    return shift;
  }

 public:
  static constexpr size_t kShift = shift_for_bytes(sizeof(T), size_t{8} << 20);
  static constexpr size_t kChunk = size_t{1} << kShift;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const ChunkedSequence* s, size_t i) : s_(s), i_(i) {}

    reference operator*() const { return (*s_)[i_]; }
    pointer operator->() const { return &(*s_)[i_]; }
    reference operator[](difference_type n) const { return (*s_)[i_ + static_cast<size_t>(n)]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    const_iterator& operator--() {
      --i_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --i_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      i_ += static_cast<size_t>(n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      i_ -= static_cast<size_t>(n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

   private:
    const ChunkedSequence* s_ = nullptr;
    size_t i_ = 0;
  };

  ChunkedSequence() = default;
  ChunkedSequence(const ChunkedSequence& other) {
    reserve(other.size_);
    for (const T& x : other) emplace_back(x);
  }
  ChunkedSequence(ChunkedSequence&& other) noexcept { swap(other); }
  ChunkedSequence& operator=(const ChunkedSequence& other) {
    if (this != &other) {
      ChunkedSequence copy(other);
      swap(copy);
    }
    return *this;
  }
  ChunkedSequence& operator=(ChunkedSequence&& other) noexcept {
    if (this != &other) {
      ChunkedSequence taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  ~ChunkedSequence() {
    clear();
    for (size_t c = 0; c < chunks_.size(); ++c) free_chunk(chunks_[c], chunk_capacity(c));
  }

  void swap(ChunkedSequence& other) noexcept {
    chunks_.swap(other.chunks_);
    std::swap(size_, other.size_);
    std::swap(first_capacity_, other.first_capacity_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity()) grow(size_ + 1);
    T* at = &(*this)[size_];
    std::construct_at(at, std::forward<Args>(args)...);
    ++size_;
    return *at;
  }

  // Removes position i; the later elements move down one place.
  void erase_at(size_t i) {
    for (size_t j = i; j + 1 < size_; ++j) (*this)[j] = std::move((*this)[j + 1]);
    --size_;
    std::destroy_at(&(*this)[size_]);
  }

  // Destroys every element; the chunks stay for reuse. In a sequence of
  // millions each element is a cache miss: the ones a few places on start
  // loading while each is destroyed.
  void clear() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (size_t i = 0; i < size_; ++i) {
        if (i + kDestroyAhead < size_) prefetch_object(&(*this)[i + kDestroyAhead]);
        std::destroy_at(&(*this)[i]);
      }
    }
    size_ = 0;
  }

  void reserve(size_t n) {
    if (n > capacity()) grow(n);
  }

  // Starts loading, to be written, the room of the element at position
  // `i` when it is within the room reserved: a sequence filled in order
  // writes memory never touched before, a cache miss at each element.
  [[gnu::always_inline]] void prefetch_room(size_t i) const {
    if (i < capacity()) prefetch_object<true>(&(*this)[i]);
  }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  size_t capacity() const { return chunks_.size() <= 1 ? first_capacity_ : chunks_.size() * kChunk; }
  size_t chunk_capacity(size_t c) const { return c == 0 ? first_capacity_ : kChunk; }

  // Room for at least n elements: the first chunk grows by doubling (moving
  // its few elements) up to the full count; later chunks come whole.
  void grow(size_t n) {
    if (first_capacity_ < kChunk) {
      const size_t capacity = std::min(kChunk, std::max({n, first_capacity_ * 2, size_t{4}}));
      T* fresh = allocate_chunk(capacity);
      if (!chunks_.empty()) {
        std::uninitialized_move(chunks_[0], chunks_[0] + size_, fresh);
        std::destroy(chunks_[0], chunks_[0] + size_);
        free_chunk(chunks_[0], first_capacity_);
        chunks_[0] = fresh;
      } else {
        chunks_.push_back(fresh);
      }
      first_capacity_ = capacity;
    }
    while (capacity() < n) chunks_.push_back(allocate_chunk(kChunk));
  }

  static constexpr size_t kDestroyAhead = 8;

  static T* allocate_chunk(size_t count) { return static_cast<T*>(allocate_in_large_pages(count * sizeof(T))); }
  static void free_chunk(T* chunk, size_t count) noexcept { free_in_large_pages(chunk, count * sizeof(T)); }

  std::vector<T*> chunks_;
  size_t size_ = 0;
  size_t first_capacity_ = 0;
};

}  // namespace mq
