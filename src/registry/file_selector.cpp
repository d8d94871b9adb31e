#include "registry/file_selector.h"

#include <re2/re2.h>

#include "support/search_work.h"

namespace mq::registry {

namespace {

constexpr glob::GlobOptions kGitignore{.literal_separator = true};

}  // namespace

Expected<FileSelector, RegistryError> FileSelector::build(const std::string& pattern) {
  // Read as a gitignore line, "*" would match names at any depth.
  auto rule = glob::ignore_rule(pattern == "*" ? std::string_view("/*") : std::string_view(pattern));
  if (!rule) return mq::unexpected(RegistryError::glob_build(pattern, rule.error().message()));
  FileSelector selector;
  selector.effect_ = rule->effect;
  selector.only_directories_ = rule->only_directories;
  selector.any_depth_ = rule->any_depth;
  if (selector.effect_ != glob::IgnoreRule::Effect::None) {
    // Matching needs no regex engine, but what it refuses is refused, as it
    // always was; the compiled form is dropped at once.
    RE2::Options options;
    options.set_log_errors(false);
    options.set_dot_nl(true);
    const RE2 regex(rule->regex, options);
    if (!regex.ok()) return mq::unexpected(RegistryError::glob_build(pattern, regex.error()));
    selector.glob_ = std::move(rule->glob);
  }
  return selector;
}

FileSelector::Tester FileSelector::tester() const {
  std::optional<glob::GlobProgram> program;
  if (effect_ != glob::IgnoreRule::Effect::None) {
    // The glob was read when the selector was built; it reads again alike.
    if (auto built = glob::GlobProgram::compile(glob_, kGitignore)) program = std::move(*built);
  }
  return Tester(*this, std::move(program));
}

FileSelector::Verdict FileSelector::Tester::test(std::string_view relative, bool is_directory) const {
  SearchWork::compare();
  if (!program_) return Verdict::Skip;
  if (selector_.only_directories_ && !is_directory) return Verdict::Skip;
  if (!program_->matches(relative)) return Verdict::Skip;
  return selector_.effect_ == glob::IgnoreRule::Effect::Match ? Verdict::Select : Verdict::Exclude;
}

std::string FileSelector::literal_prefix() const {
  return effect_ == glob::IgnoreRule::Effect::None ? std::string() : glob::literal_prefix(glob_);
}

std::optional<std::string> FileSelector::name_literal_prefix() const {
  if (effect_ == glob::IgnoreRule::Effect::None || !any_depth_) return std::nullopt;
  // The glob is "**/" and a name without "/", so the name's literal text
  // stays within the component it begins.
  return glob::literal_prefix(std::string_view(glob_).substr(3));
}

}  // namespace mq::registry
