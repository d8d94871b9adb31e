#include "authority/allowed_paths.h"

#include <algorithm>

#include "support/search_work.h"

namespace mq::authority {

AllowedPaths::AllowedPaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    uint32_t at = 0;
    for (char ch : path) {
      const auto c = static_cast<unsigned char>(ch);
      uint32_t to = child(at, c);
      if (to == kNone) {
        to = static_cast<uint32_t>(nodes_.size());
        auto& next = nodes_[at].next;
        next.insert(std::lower_bound(next.begin(), next.end(), std::make_pair(c, 0u)), {c, to});
        nodes_.emplace_back();
      }
      at = to;
    }
    nodes_[at].allowed = true;
  }
}

uint32_t AllowedPaths::child(uint32_t node, unsigned char c) const {
  const auto& next = nodes_[node].next;
  auto at = std::lower_bound(next.begin(), next.end(), std::make_pair(c, 0u));
  return at != next.end() && at->first == c ? at->second : kNone;
}

bool AllowedPaths::admits(std::string_view path) const {
  uint32_t at = 0;
  for (size_t i = 0;; ++i) {
    // `at` holds the first i bytes of the path.
    SearchWork::compare();
    if (nodes_[at].allowed) {
      if (i == path.size()) return true;                // equal
      if (path[i] == '.') return true;                  // continued after a "."
      if (i > 0 && path[i - 1] == '.') return true;     // ends with "." and begins the path
    }
    if (i == path.size()) return false;
    at = child(at, static_cast<unsigned char>(path[i]));
    if (at == kNone) return false;
  }
}

}  // namespace mq::authority
