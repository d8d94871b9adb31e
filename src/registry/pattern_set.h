// The patterns of one registry entry under the plain glob rules
// (support/glob.h): a relative path matches the entry when it matches any
// of them whole.
//
// Nothing compiled is kept: a registry may hold many thousands of
// patterns, and an automaton costs several times its pattern's text. The
// loader checks the patterns once; a match builds the automaton of each
// pattern whose literal text begins the path, and drops it.
#pragma once

#include "support/expected.h"

#include <string>
#include <string_view>
#include <vector>

namespace mq::registry {

struct PatternSetFailure {
  std::string pattern;  // the pattern at fault, or all of them joined by ","
  std::string message;
};

// Refuses what the regex engine refuses, as the loader always has: each
// pattern in order (the first that fails is reported on its own), then all
// of them as one set.
Expected<void, PatternSetFailure> check_pattern_set(const std::vector<std::string>& patterns);

// Whether `relative_path` matches one of `patterns` (checked) whole.
bool pattern_set_matches(const std::vector<std::string>& patterns, std::string_view relative_path);

}  // namespace mq::registry
