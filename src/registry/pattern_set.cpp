#include "registry/pattern_set.h"

#include "support/glob.h"

#include <re2/re2.h>
#include <re2/set.h>

namespace mq::registry {

namespace {

RE2::Options regex_options() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(true);
  return options;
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

PatternSet::PatternSet(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  ends_.reserve(patterns_.size());
  for (const std::string& pattern : patterns_) ends_.push_back(glob::literal_ends(pattern));
}

bool PatternSet::matches(std::string_view relative_path, glob::GlobMatcher& matcher) const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const std::string& pattern = patterns_[i];
    if (glob::holds_literal_ends(pattern, ends_[i], relative_path) && matcher.load(pattern) &&
        matcher.matches(relative_path))
      return true;
  }
  return false;
}

bool PatternSet::matches(std::string_view relative_path) const {
  glob::GlobMatcher matcher;
  return matches(relative_path, matcher);
}

}  // namespace mq::registry
