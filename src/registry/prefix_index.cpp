#include "registry/prefix_index.h"

#include <algorithm>

namespace mq::registry {

void PrefixIndex::SortedTexts::add(std::string_view text, uint32_t pattern) {
  texts_.push_back(Text{static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(text.size()), pattern});
  arena_.append(text);
}

void PrefixIndex::SortedTexts::seal() {
  std::sort(texts_.begin(), texts_.end(), [&](const Text& a, const Text& b) {
    const int order = view(a).compare(view(b));
    return order != 0 ? order < 0 : a.pattern < b.pattern;
  });
  arena_.shrink_to_fit();
  texts_.shrink_to_fit();
}

void PrefixIndex::SortedTexts::beginning(std::string_view text, bool with_empty, std::vector<uint32_t>& out) const {
  // [lo, hi): the texts that begin with text[0, k). Sorted, those of length
  // k (the ones equal to it) come first; the rest are narrowed by their
  // byte at k, so the search ends within the longest text filed.
  auto lo = texts_.begin(), hi = texts_.end();
  for (size_t k = 0;; ++k) {
    for (; lo != hi && lo->size == k; ++lo)
      if (k > 0 || with_empty) out.push_back(lo->pattern);
    if (lo == hi || k == text.size()) return;
    const auto c = static_cast<unsigned char>(text[k]);
    auto byte_at = [&](const Text& t) { return static_cast<unsigned char>(arena_[t.at + k]); };
    lo = std::partition_point(lo, hi, [&](const Text& t) { return byte_at(t) < c; });
    hi = std::partition_point(lo, hi, [&](const Text& t) { return byte_at(t) == c; });
  }
}

void PrefixIndex::candidates(std::string_view path, std::vector<uint32_t>& out) const {
  out.clear();
  paths_.beginning(path, true, out);
  for (size_t start = 0; start <= path.size(); start = std::min(path.find('/', start), path.size()) + 1)
    at_components_.beginning(path.substr(start), start == 0, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace mq::registry
