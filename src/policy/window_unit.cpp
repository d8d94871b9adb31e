/*
 * Maps a window unit name, in any case, singular or plural, to its length in seconds, giving 0
 * otherwise.
 */
#include "policy/window_unit.h"

#include <string>

#include "support/unicode.h"

namespace mq {

int64_t window_unit_seconds(std::string_view unit) {
  std::string lower = unicode::to_lower(unit);
  if (lower == "second" || lower == "seconds") return 1;
  if (lower == "minute" || lower == "minutes") return 60;
  if (lower == "hour" || lower == "hours") return 3600;
  if (lower == "day" || lower == "days") return 86400;
  return 0;
}

}  // namespace mq
