// The patterns of one registry entry under the plain glob rules
// (support/glob.h): a relative path matches the entry when it matches any
// of them whole.
//
// Each pattern is compiled once, when the registry loads, and every path
// asked of it runs that automaton (support/glob_matcher.h), which costs
// about its pattern's text: a path is never the occasion of a build. Beside
// it a set keeps where the literal text that every match holds lies in the
// pattern, so a path without that text is refused by a comparison before
// any automaton runs.
#pragma once

#include "support/expected.h"
#include "support/glob_literals.h"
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
// of them as one set. No regular expression is kept.
Expected<void, PatternSetFailure> check_pattern_set(const std::vector<std::string>& patterns);

class PatternSet {
 public:
  PatternSet() = default;
  // The patterns as written, in order; a malformed one matches nothing.
  explicit PatternSet(std::vector<std::string> patterns);

  // The automata run in `scratch`, which a caller keeps for all the paths
  // of a call.
  bool matches(std::string_view relative_path, glob::GlobScratch& scratch) const;
  bool matches(std::string_view relative_path) const;

  // The heap bytes held beside the texts: automata and literal ends.
  size_t compiled_bytes() const;

  const std::vector<std::string>& texts() const { return patterns_; }
  auto begin() const { return patterns_.begin(); }
  auto end() const { return patterns_.end(); }
  size_t size() const { return patterns_.size(); }

 private:
  struct Compiled {
    glob::RequiredLiterals required;
    glob::CompiledGlob glob;  // matches nothing when the pattern is malformed
  };
  std::vector<std::string> patterns_;
  std::vector<Compiled> compiled_;  // one per pattern
};

}  // namespace mq::registry
