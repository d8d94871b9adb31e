// Dotted names: "order.line.amount" lies under "order" and "order.line".
#pragma once

#include <string_view>

namespace mq {

// Whether `name` is `prefix` followed by '.' (and whatever comes after it):
// "a.b" is under "a", while "a" itself and "ab" are not.
inline bool is_under_dotted(std::string_view name, std::string_view prefix) {
  return name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '.';
}

}  // namespace mq
