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

struct PatternSet::Compiled {
  std::vector<std::unique_ptr<RE2>> each;
  std::unique_ptr<RE2::Set> all;
};

Expected<PatternSet, PatternSetFailure> PatternSet::compile(const std::vector<std::string>& patterns) {
  auto compiled = std::make_shared<Compiled>();
  const RE2::Options options = regex_options();
  std::vector<std::string> regexes;
  for (const std::string& pattern : patterns) {
    auto regex = glob::to_regex(pattern);
    if (!regex) return mq::unexpected(PatternSetFailure{pattern, regex.error().message()});
    auto re = std::make_unique<RE2>(*regex, options);
    if (!re->ok()) return mq::unexpected(PatternSetFailure{pattern, re->error()});
    compiled->each.push_back(std::move(re));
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
  compiled->all = std::make_unique<RE2::Set>(options, RE2::ANCHOR_BOTH);
  for (const std::string& regex : regexes) {
    std::string error;
    if (compiled->all->Add(regex, &error) < 0) return mq::unexpected(PatternSetFailure{joined(), error});
  }
  if (!compiled->all->Compile())
    return mq::unexpected(PatternSetFailure{joined(), "the patterns together are too large to compile"});
  PatternSet set;
  set.compiled_ = std::move(compiled);
  return set;
}

bool PatternSet::matches(std::string_view relative_path) const {
  if (!compiled_) return false;
  RE2::Set::ErrorInfo info{};
  if (compiled_->all->Match(relative_path, nullptr, &info)) return true;
  if (info.kind == RE2::Set::kNoError) return false;
  // The set's automaton ran out of memory: ask each pattern on its own,
  // which falls back to a slower engine that always answers.
  for (const auto& re : compiled_->each)
    if (RE2::FullMatch(relative_path, *re)) return true;
  return false;
}

}  // namespace mq::registry
