#include "authority/allowed_paths.h"

#include "support/search_work.h"

namespace mq::authority {

AllowedPaths::AllowedPaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const uint32_t end = nodes_.insert(path);
    nodes_[end] = true;
  }
}

bool AllowedPaths::admits(std::string_view path) const {
  uint32_t at = 0;
  for (size_t i = 0;; ++i) {
    // `at` holds the first i bytes of the path.
    SearchWork::compare();
    if (nodes_[at]) {
      if (i == path.size()) return true;                // equal
      if (path[i] == '.') return true;                  // continued after a "."
      if (i > 0 && path[i - 1] == '.') return true;     // ends with "." and begins the path
    }
    if (i == path.size()) return false;
    at = nodes_.child(at, static_cast<unsigned char>(path[i]));
    if (at == ByteTrie<bool>::kNone) return false;
  }
}

}  // namespace mq::authority
