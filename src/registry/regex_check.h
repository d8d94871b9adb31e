// What the regex engine refuses of the regular expressions that
// glob::to_regex writes: a registry refuses those patterns, as it always
// has, though it matches them without the engine (support/glob_matcher.h).
//
// The engine's parser accepts all that to_regex writes; only a program too
// large is refused. Measured on the densest pieces to_regex writes, the
// smallest refused expression holds some 230 KB of text alone and 65 KB in
// a set, so text under kNeverRefusedBytes is accepted without compiling
// it (regex_check_test.cpp holds the bound to the engine). Larger text is
// compiled, asked, and dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mq::registry {

inline constexpr size_t kNeverRefusedBytes = 8 << 10;

// The engine's message when it refuses `regex`; nothing when it accepts.
std::optional<std::string> regex_refusal(const std::string& regex);

// The same for several expressions together as one set (anchored at both
// ends): the message of the first refused, or a message of its own when
// the set is too large as a whole.
std::optional<std::string> regex_set_refusal(const std::vector<std::string>& regexes);

}  // namespace mq::registry
