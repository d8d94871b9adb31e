// The patterns of one registry entry under the plain glob rules
// (support/glob.h): a relative path matches the entry when it matches any
// of them whole.
//
// Nothing compiled is kept: a registry may hold many thousands of
// patterns, and an automaton costs several times its pattern's text. A set
// keeps each pattern's text and where the literal text that every match
// holds lies in it (support/glob_matcher.h); a path without that text is
// refused by a comparison, and only the patterns left load their
// automaton, for that one match.
#pragma once

#include "support/expected.h"
#include "support/glob_matcher.h"

#include <cstdint>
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
// of them as one set. Nothing compiled is kept.
Expected<void, PatternSetFailure> check_pattern_set(const std::vector<std::string>& patterns);

class PatternSet {
 public:
  PatternSet() = default;
  // The patterns as written, in order; a malformed one matches nothing.
  explicit PatternSet(std::vector<std::string> patterns);

  // The automata are loaded into `matcher` (which reads "/" as an ordinary
  // character).
  bool matches(std::string_view relative_path, glob::GlobMatcher& matcher) const;
  bool matches(std::string_view relative_path) const;

  const std::vector<std::string>& texts() const { return patterns_; }
  auto begin() const { return patterns_.begin(); }
  auto end() const { return patterns_.end(); }
  size_t size() const { return patterns_.size(); }

 private:
  std::vector<std::string> patterns_;
  std::vector<glob::RequiredLiterals> required_;  // one per pattern
};

}  // namespace mq::registry
