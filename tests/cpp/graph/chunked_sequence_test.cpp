// Record chunks from 4 MB on come aligned to large pages and go back with
// the matching free; a sequence of several chunks keeps its elements
// through growth, copies, moves, erasure and clearing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graph/chunked_sequence.h"
#include "support/large_pages.h"

namespace mq {
namespace {

TEST(LargePages, BuffersFromFourMegabytesAreAlignedAndFreedAlike) {
  constexpr size_t kMb = size_t{1} << 20;
  for (size_t bytes : {size_t{1}, 4 * kMb - 1, 4 * kMb, 9 * kMb + 123}) {
    auto* data = static_cast<unsigned char*>(allocate_in_large_pages(bytes));
    ASSERT_NE(data, nullptr);
    if (bytes >= 4 * kMb) EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % (2 * kMb), 0u) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u) << bytes;
    std::memset(data, 0xA5, bytes);  // every byte is ours
    EXPECT_EQ(data[bytes - 1], 0xA5);
    free_in_large_pages(data, bytes);
  }
}

// Large enough that a chunk is some 8 MB and a few thousand fill one; the
// string owns heap memory, so a skipped destruction leaks.
struct Record {
  std::string name;
  char payload[232] = {};
  explicit Record(int i) : name("record number " + std::to_string(i) + " with a name past the short form") {
    std::memcpy(payload, &i, sizeof i);
  }
  int number() const {
    int i;
    std::memcpy(&i, payload, sizeof i);
    return i;
  }
};

void expect_numbers(const ChunkedSequence<Record>& s, int count, int skipped = -1) {
  ASSERT_EQ(s.size(), static_cast<size_t>(count - (skipped >= 0 ? 1 : 0)));
  int expected = 0;
  for (const Record& r : s) {
    if (expected == skipped) ++expected;
    ASSERT_EQ(r.number(), expected);
    ASSERT_EQ(r.name, Record(expected).name);
    ++expected;
  }
}

TEST(ChunkedSequence, SeveralAlignedChunksSurviveGrowthCopyMoveEraseAndClear) {
  const int n = static_cast<int>(ChunkedSequence<Record>::kChunk * 2 + 17);
  for (bool reserved : {false, true}) {
    ChunkedSequence<Record> s;
    if (reserved) s.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s.emplace_back(i);
    expect_numbers(s, n);
    const Record* first = &s[0];
    ChunkedSequence<Record> copy = s;
    ChunkedSequence<Record> moved = std::move(s);
    EXPECT_EQ(&moved[0], first);  // a move takes the chunks as they are
    expect_numbers(copy, n);
    moved.erase_at(ChunkedSequence<Record>::kChunk);  // the later elements move down across a chunk edge
    expect_numbers(moved, n, static_cast<int>(ChunkedSequence<Record>::kChunk));
    copy.clear();
    EXPECT_TRUE(copy.empty());
    for (int i = 0; i < 5; ++i) copy.emplace_back(i);  // the kept chunks are reused
    expect_numbers(copy, 5);
    copy = moved;
    expect_numbers(copy, n, static_cast<int>(ChunkedSequence<Record>::kChunk));
  }
}

// Room is loaded only where it is reserved: asked anywhere, in an empty
// sequence, inside the first chunk, across chunk edges and past the end of
// the last chunk, it leaves the elements as they were.
TEST(ChunkedSequence, RoomIsLoadedOnlyWhereReserved) {
  const size_t chunk = ChunkedSequence<Record>::kChunk;
  for (size_t n : {size_t{0}, size_t{3}, chunk + 5}) {
    SCOPED_TRACE(n);
    ChunkedSequence<Record> s;
    if (n > 0) s.reserve(n);
    for (size_t i = 0; i < n; i += 2) s.emplace_back(static_cast<int>(i / 2));
    for (size_t at : {size_t{0}, n / 2, n, chunk - 1, chunk, 2 * chunk, 4 * chunk + 1, ~size_t{0}}) s.prefetch_room(at);
    expect_numbers(s, static_cast<int>((n + 1) / 2));
  }
}

// Notes each destruction in a shared log, so that a clear that skips an
// element, destroys one twice or goes out of order shows.
struct Logged {
  static std::vector<int>* log;
  int number;
  explicit Logged(int i) : number(i) {}
  Logged(const Logged&) = default;
  ~Logged() { log->push_back(number); }
};
std::vector<int>* Logged::log = nullptr;

// Sizes around the distance a clear fetches ahead, and across a chunk edge;
// a sequence of plain values is cleared too.
TEST(ChunkedSequence, ClearDestroysEachElementOnceInOrder) {
  std::vector<int> log;
  Logged::log = &log;
  const int chunk = static_cast<int>(ChunkedSequence<Logged>::kChunk);
  for (int n : {0, 1, 7, 8, 9, 40, chunk + 3}) {
    SCOPED_TRACE(n);
    ChunkedSequence<Logged> s;
    for (int i = 0; i < n; ++i) s.emplace_back(i);
    log.clear();
    s.clear();
    ASSERT_EQ(log.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(log[static_cast<size_t>(i)], i);
    EXPECT_TRUE(s.empty());
    s.emplace_back(n);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].number, n);
    log.clear();
  }
  ChunkedSequence<uint64_t> plain;
  for (uint64_t i = 0; i < 20; ++i) plain.emplace_back(i);
  plain.clear();
  EXPECT_TRUE(plain.empty());
  plain.emplace_back(7);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], 7u);
}

}  // namespace
}  // namespace mq
