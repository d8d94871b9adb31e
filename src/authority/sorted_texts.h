// Distinct texts held sorted, end to end in one block of bytes, with the
// offset of each: 8 bytes beside each text's own, however the texts share
// prefixes. Which of them equal the leading bytes of a query, at cuts the
// caller chooses in ascending order, is found by narrowing the range of
// texts that begin with the query so far: each cut is a binary search over
// that range comparing only the bytes since the last cut, so a query costs
// its length times the log of the texts' count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mq::authority {

class SortedTexts {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  SortedTexts() = default;
  explicit SortedTexts(const std::vector<std::string_view>& texts);

  // Distinct texts held; each has its rank in byte order, 0 first.
  uint32_t size() const { return static_cast<uint32_t>(starts_.size()) - 1; }
  std::string_view text(uint32_t rank) const {
    return std::string_view(bytes_).substr(starts_[rank], starts_[rank + 1] - starts_[rank]);
  }
  // The rank of `query` among the texts, or kNone.
  uint32_t rank_of(std::string_view query) const;

  // Bytes held, for the tests that bound them by the input's.
  size_t bytes_held() const { return bytes_.capacity() + starts_.capacity() * sizeof(size_t); }

  // The texts that begin with the first `length` bytes of a query, for
  // lengths that only grow.
  class Prefix {
   public:
    // Narrows to the texts that begin with query[0, length); false when none
    // do, and then for every longer length.
    bool extend(size_t length);
    // The rank of the text equal to the query's first `length` bytes (the
    // last extended to), or kNone. The shortest text of the range sorts
    // first, so it is the only one that can be.
    uint32_t exact() const;

   private:
    friend class SortedTexts;
    Prefix(const SortedTexts& texts, std::string_view query);

    const SortedTexts* texts_;
    std::string_view query_;
    uint32_t lo_, hi_;   // ranks of the texts that begin with query_[0, length_)
    size_t length_ = 0;
  };
  Prefix prefix_of(std::string_view query) const { return Prefix(*this, query); }

 private:
  std::string bytes_;                 // the texts in byte order, end to end
  std::vector<size_t> starts_{0};     // where each begins, and where the last ends
};

}  // namespace mq::authority
