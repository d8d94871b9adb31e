/*
 * Shared string helpers: joining parts with a separator, dropping one trailing double quote, and
 * defaulting a missing creation time to the current RFC 3339 time.
 */
#include "projection/projection_text.h"

#include "support/time.h"

namespace mq::projection {

std::string_view strip_trailing_quote(std::string_view text) {
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::string creation_time_or_now(const std::optional<std::string>& created_at) {
  return created_at ? *created_at : current_time_rfc3339();
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Empty parts still get their separator, so {"a", "", "b"} with "," gives "a,,b".
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace mq::projection
