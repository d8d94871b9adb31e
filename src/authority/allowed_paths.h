// A source's allowed paths, held as one tree of their bytes. A fact's path
// is admitted by an allowed path that equals it, that ends with "." and
// begins it, or that it continues after a "." (path_allowed states the rule
// for one allowed path). Every such allowed path begins the fact's path, so
// one step per byte of the fact's path finds them all, however many paths
// the source allows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mq::authority {

class AllowedPaths {
 public:
  AllowedPaths() = default;
  explicit AllowedPaths(const std::vector<std::string>& paths);

  bool admits(std::string_view path) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    std::vector<std::pair<unsigned char, uint32_t>> next;  // by byte
    bool allowed = false;                                  // an allowed path ends here
  };
  uint32_t child(uint32_t node, unsigned char c) const;

  std::vector<Node> nodes_{Node{}};  // 0 is the empty prefix
};

}  // namespace mq::authority
