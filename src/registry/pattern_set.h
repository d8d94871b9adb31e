// The patterns of one registry entry compiled together under the plain glob
// rules (support/glob.h): a relative path matches the set when it matches
// any of them whole. Immutable once built; copies share the compiled form.
#pragma once

#include "support/expected.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mq::registry {

struct PatternSetFailure {
  std::string pattern;  // the pattern at fault, or all of them joined by ","
  std::string message;
};

class PatternSet {
 public:
  // Compiles each pattern in order (the first that fails is reported on
  // its own), then all of them as one set.
  static Expected<PatternSet, PatternSetFailure> compile(const std::vector<std::string>& patterns);

  bool matches(std::string_view relative_path) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace mq::registry
