// Small text helpers the projections share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::projection {

// The parts with `sep` between them.
std::string joined(const std::vector<std::string>& parts, std::string_view sep);

// Without its last character when that is a double quote.
std::string_view strip_trailing_quote(std::string_view text);

// The current UTC time in RFC 3339 form: seconds, a fraction of 3, 6 or 9
// digits only when the instant has one, and "+00:00".
std::string current_time_rfc3339();

// The caller's creation time unchanged, or the current time when missing.
std::string creation_time_or_now(const std::optional<std::string>& created_at);

}  // namespace mq::projection
