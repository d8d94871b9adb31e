#include "projection/projection_text.h"

#include "support/time.h"

namespace mq::projection {

std::string_view strip_trailing_quote(std::string_view text) {
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::string current_time_rfc3339() { return format_rfc3339(now_utc(), ZoneStyle::PlusZero, -1); }

std::string creation_time_or_now(const std::optional<std::string>& created_at) {
  return created_at ? *created_at : current_time_rfc3339();
}

}  // namespace mq::projection
