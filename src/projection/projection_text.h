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

// The caller's creation time unchanged, or the current time when missing.
std::string creation_time_or_now(const std::optional<std::string>& created_at);

}  // namespace mq::projection
