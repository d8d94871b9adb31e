#include "registry/pattern_set.h"

#include "registry/regex_check.h"
#include "support/glob.h"

namespace mq::registry {

Expected<void, PatternSetFailure> check_pattern_set(const std::vector<std::string>& patterns) {
  std::vector<std::string> regexes;
  for (const std::string& pattern : patterns) {
    auto regex = glob::to_regex(pattern);
    if (!regex) return mq::unexpected(PatternSetFailure{pattern, regex.error().message()});
    if (auto refused = regex_refusal(*regex)) return mq::unexpected(PatternSetFailure{pattern, std::move(*refused)});
    regexes.push_back(std::move(*regex));
  }
  if (auto refused = regex_set_refusal(regexes)) {
    std::string joined;
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (i) joined += ",";
      joined += patterns[i];
    }
    return mq::unexpected(PatternSetFailure{std::move(joined), std::move(*refused)});
  }
  return {};
}

PatternSet::PatternSet(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  required_.reserve(patterns_.size());
  for (const std::string& pattern : patterns_) required_.push_back(glob::required_literals(pattern));
}

bool PatternSet::matches(std::string_view relative_path, glob::GlobMatcher& matcher) const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const std::string& pattern = patterns_[i];
    if (glob::holds_required_literals(pattern, required_[i], relative_path) && matcher.load(pattern) &&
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
