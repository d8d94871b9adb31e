// The hash of unordered containers keyed by text, so that a lookup by a
// string_view needs no string built for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace mq {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace mq
