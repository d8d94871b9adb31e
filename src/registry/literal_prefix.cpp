#include "registry/literal_prefix.h"

namespace mq::registry {

uint64_t pattern_specificity(std::string_view pattern) {
  const size_t at = pattern.find_first_of("*?[\\]{}");
  return at == std::string_view::npos ? pattern.size() : at;
}

}  // namespace mq::registry
