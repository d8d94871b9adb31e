// The registry's two readings of a pattern through the regex engine, one
// regular expression per pattern: the plain reference that the matcher,
// the prefix index and the one walk are held to.
#pragma once

#include "registry/file_selector.h"
#include "support/glob.h"
#include "support/ignore_rule.h"

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::registry::testing {

inline std::unique_ptr<RE2> reference_regex(const std::string& regex) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(true);
  return std::make_unique<RE2>(regex, options);
}

// Whether `path` matches one of `patterns` whole under the plain rules.
inline bool reference_plain_match(const std::vector<std::string>& patterns, std::string_view path) {
  for (const std::string& pattern : patterns) {
    auto regex = glob::to_regex(pattern);
    if (regex && RE2::FullMatch(path, *reference_regex(*regex))) return true;
  }
  return false;
}

// One pattern read as a gitignore line ("*" alone as "/*"), its regex
// compiled once for a walk of its own.
class ReferenceSelector {
 public:
  explicit ReferenceSelector(const std::string& pattern) {
    auto rule = glob::ignore_rule(pattern == "*" ? std::string_view("/*") : std::string_view(pattern));
    if (!rule || rule->effect == glob::IgnoreRule::Effect::None) return;
    rule_ = std::move(*rule);
    regex_ = reference_regex(rule_->regex);
  }

  FileSelector::Verdict test(std::string_view relative, bool is_directory) const {
    if (!rule_ || (rule_->only_directories && !is_directory) || !RE2::FullMatch(relative, *regex_))
      return FileSelector::Verdict::Skip;
    return rule_->effect == glob::IgnoreRule::Effect::Match ? FileSelector::Verdict::Select
                                                            : FileSelector::Verdict::Exclude;
  }

 private:
  std::optional<glob::IgnoreRule> rule_;
  std::unique_ptr<RE2> regex_;
};

}  // namespace mq::registry::testing
