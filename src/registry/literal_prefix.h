// How specific a pattern is: the more of it is literal before its first
// wildcard, the more specific. Competing namespaces are settled by it.
#pragma once

#include <cstdint>
#include <string_view>

namespace mq::registry {

// The number of bytes before the first of `*` `?` `[` `\` `]` `{` `}`, or
// the whole length when there is none. ("!", "/" and "#" are ordinary.)
uint64_t pattern_specificity(std::string_view pattern);

}  // namespace mq::registry
