// A source's allowed paths, held as one tree of their bytes. A fact's path
// is admitted by an allowed path that equals it, that ends with "." and
// begins it, or that it continues after a "." (path_allowed states the rule
// for one allowed path). Every such allowed path begins the fact's path, so
// one step per byte of the fact's path finds them all, however many paths
// the source allows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/byte_trie.h"

namespace mq::authority {

class AllowedPaths {
 public:
  AllowedPaths() = default;
  explicit AllowedPaths(const std::vector<std::string>& paths);

  bool admits(std::string_view path) const;

 private:
  ByteTrie<bool> nodes_;  // true where an allowed path ends
};

}  // namespace mq::authority
