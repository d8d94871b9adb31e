#include "registry/file_selector.h"

#include <re2/re2.h>

#include <algorithm>

#include "support/search_work.h"

namespace mq::registry {

namespace {

// Longer literal text would narrow the candidates little more.
constexpr int kLiteralPrefixBytes = 256;

// The bytes that begin every text `regex` matches whole: those that the
// least and the greatest text it could match share.
std::string shared_prefix(const RE2& regex) {
  std::string least, greatest;
  if (!regex.PossibleMatchRange(&least, &greatest, kLiteralPrefixBytes)) return {};
  size_t n = 0;
  while (n < least.size() && n < greatest.size() && least[n] == greatest[n]) ++n;
  least.resize(n);
  return least;
}

}  // namespace

Expected<FileSelector, RegistryError> FileSelector::build(const std::string& pattern) {
  // Read as a gitignore line, "*" would match names at any depth.
  auto rule = glob::ignore_rule(pattern == "*" ? std::string_view("/*") : std::string_view(pattern));
  if (!rule) return mq::unexpected(RegistryError::glob_build(pattern, rule.error().message()));
  FileSelector selector;
  selector.rule_ = std::move(*rule);
  if (selector.rule_.effect != glob::IgnoreRule::Effect::None) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_dot_nl(true);
    auto regex = std::make_shared<const RE2>(selector.rule_.regex, options);
    if (!regex->ok()) return mq::unexpected(RegistryError::glob_build(pattern, regex->error()));
    selector.regex_ = std::move(regex);
  }
  return selector;
}

std::string FileSelector::literal_prefix() const { return regex_ ? shared_prefix(*regex_) : std::string(); }

std::optional<std::string> FileSelector::name_literal_prefix() const {
  if (!regex_ || rule_.name_regex.empty()) return std::nullopt;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(true);
  const RE2 name(rule_.name_regex, options);
  if (!name.ok()) return std::string();
  // A name that matches across a "/" begins at a component all the same;
  // only the text before it is known to stay within that component.
  std::string prefix = shared_prefix(name);
  prefix.resize(std::min(prefix.size(), prefix.find('/')));
  return prefix;
}

FileSelector::Verdict FileSelector::test(std::string_view relative, bool is_directory) const {
  SearchWork::compare();
  if (!regex_) return Verdict::Skip;
  if (rule_.only_directories && !is_directory) return Verdict::Skip;
  if (!RE2::FullMatch(relative, *regex_)) return Verdict::Skip;
  return rule_.effect == glob::IgnoreRule::Effect::Match ? Verdict::Select : Verdict::Exclude;
}

}  // namespace mq::registry
