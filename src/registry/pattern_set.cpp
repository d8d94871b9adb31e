#include "registry/pattern_set.h"

#include "support/glob.h"
#include "support/glob_program.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

namespace mq::registry {

namespace {

RE2::Options regex_options() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(true);
  return options;
}

// The bytes before the first character that is not literal in a plain
// glob. ("}" and "," before any "{" are literal; "]" outside a set is.)
std::string_view leading_literal(std::string_view pattern) {
  return pattern.substr(0, std::min(pattern.size(), pattern.find_first_of("*?[{\\")));
}

}  // namespace

Expected<void, PatternSetFailure> check_pattern_set(const std::vector<std::string>& patterns) {
  const RE2::Options options = regex_options();
  std::vector<std::string> regexes;
  for (const std::string& pattern : patterns) {
    auto regex = glob::to_regex(pattern);
    if (!regex) return mq::unexpected(PatternSetFailure{pattern, regex.error().message()});
    const RE2 re(*regex, options);
    if (!re.ok()) return mq::unexpected(PatternSetFailure{pattern, re.error()});
    regexes.push_back(std::move(*regex));
  }
  auto joined = [&] {
    std::string out;
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (i) out += ",";
      out += patterns[i];
    }
    return out;
  };
  RE2::Set all(options, RE2::ANCHOR_BOTH);
  for (const std::string& regex : regexes) {
    std::string error;
    if (all.Add(regex, &error) < 0) return mq::unexpected(PatternSetFailure{joined(), error});
  }
  if (!all.Compile()) return mq::unexpected(PatternSetFailure{joined(), "the patterns together are too large to compile"});
  return {};
}

bool pattern_set_matches(const std::vector<std::string>& patterns, std::string_view relative_path) {
  for (const std::string& pattern : patterns) {
    // Most patterns of a large registry differ from the path in their
    // literal text, which is cheaper to compare than a program to build.
    if (!relative_path.starts_with(leading_literal(pattern))) continue;
    auto program = glob::GlobProgram::compile(pattern);
    if (program && program->matches(relative_path)) return true;
  }
  return false;
}

}  // namespace mq::registry
