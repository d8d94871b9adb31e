// Lookup keys: the identity of a surface term.
#pragma once

#include <string>
#include <string_view>

namespace mq::pack {

// NFC, white space trimmed and each run of it made one blank, then full
// lower-casing (not normalised again).
std::string normalize_lookup_key(std::string_view text);

}  // namespace mq::pack
