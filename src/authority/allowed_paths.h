// A source's allowed paths, held sorted in one block of bytes. A fact's
// path is admitted by an allowed path that equals it, that ends with "." and
// begins it, or that it continues after a "." (path_allowed states the rule
// for one allowed path). Every such allowed path is the fact's path cut just
// before or just after one of its dots, or the whole path; so the cuts are
// tried in order, each narrowing the paths that begin the fact's, and a fact
// costs its length (times the log of the paths' count), however many paths
// the source allows. The index keeps about one byte per byte of the paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "authority/sorted_texts.h"

namespace mq::authority {

class AllowedPaths {
 public:
  AllowedPaths() = default;
  explicit AllowedPaths(const std::vector<std::string>& paths);

  bool admits(std::string_view path) const;

  size_t bytes_held() const { return paths_.bytes_held(); }

 private:
  SortedTexts paths_;
};

}  // namespace mq::authority
