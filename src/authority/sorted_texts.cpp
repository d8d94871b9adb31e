#include "authority/sorted_texts.h"

#include <algorithm>

#include "support/search_work.h"

namespace mq::authority {

namespace {

// A text with its first eight bytes read as one number, most significant
// first (short texts padded with zero bytes): of two texts, the one with the
// smaller number sorts first, so most comparisons never read the text.
struct Keyed {
  uint64_t head;
  std::string_view text;
};

uint64_t head_of(std::string_view text) {
  uint64_t head = 0;
  for (size_t i = 0; i < 8; ++i) head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return head;
}

}  // namespace

SortedTexts::SortedTexts(const std::vector<std::string_view>& texts) {
  std::vector<Keyed> sorted;
  sorted.reserve(texts.size());
  for (std::string_view t : texts) sorted.push_back({head_of(t), t});
  std::sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
    return a.head != b.head ? a.head < b.head : a.text < b.text;
  });
  sorted.erase(std::unique(sorted.begin(), sorted.end(),
                           [](const Keyed& a, const Keyed& b) { return a.text == b.text; }),
               sorted.end());
  size_t total = 0;
  for (const Keyed& k : sorted) total += k.text.size();
  bytes_.reserve(total);
  starts_.reserve(sorted.size() + 1);
  for (const Keyed& k : sorted) {
    bytes_ += k.text;
    starts_.push_back(bytes_.size());
  }
}

uint32_t SortedTexts::rank_of(std::string_view query) const {
  Prefix p = prefix_of(query);
  return p.extend(query.size()) ? p.exact() : kNone;
}

SortedTexts::Prefix::Prefix(const SortedTexts& texts, std::string_view query)
    : texts_(&texts), query_(query), lo_(0), hi_(texts.size()) {}

bool SortedTexts::Prefix::extend(size_t length) {
  if (lo_ == hi_) return false;
  length = std::min(length, query_.size());
  if (length <= length_) return true;
  SearchWork::compare();
  // Every text of the range begins with query_[0, length_), so they stand in
  // the order of what follows; cut to the new length, that order still holds.
  const size_t from = length_;
  const std::string_view want = query_.substr(from, length - from);
  auto segment = [&](uint32_t rank) { return texts_->text(rank).substr(from, length - from); };
  uint32_t lo = lo_, hi = hi_;
  while (lo < hi) {  // the first text whose segment is not below `want`
    const uint32_t mid = lo + (hi - lo) / 2;
    SearchWork::visit();
    if (segment(mid) < want) lo = mid + 1;
    else hi = mid;
  }
  uint32_t end = lo;
  hi = hi_;
  while (end < hi) {  // the first text whose segment is above `want`
    const uint32_t mid = end + (hi - end) / 2;
    SearchWork::visit();
    if (segment(mid) == want) end = mid + 1;
    else hi = mid;
  }
  lo_ = lo;
  hi_ = end;
  length_ = length;
  return lo_ != hi_;
}

uint32_t SortedTexts::Prefix::exact() const {
  return lo_ != hi_ && texts_->text(lo_).size() == length_ ? lo_ : kNone;
}

}  // namespace mq::authority
