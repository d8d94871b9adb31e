/*
 * Compiles one gitignore-style pattern into a selector and tests walked paths against it. build
 * reads the rule, refuses expressions the regex check rejects, then compiles the automaton and
 * gathers the literals that every match needs. test tries the cheap conditions first and runs the
 * automaton last.
 */
#include "registry/file_selector.h"

#include "registry/regex_check.h"
#include "support/search_work.h"

namespace mq::registry {

Expected<FileSelector, RegistryError> FileSelector::build(const std::string& pattern) {
  // Read as a gitignore line, "*" would match names at any depth.
  auto rule = glob::ignore_rule(pattern == "*" ? std::string_view("/*") : std::string_view(pattern));
  if (!rule) return mq::unexpected(RegistryError::glob_build(pattern, rule.error().message()));
  FileSelector selector;
  selector.effect_ = rule->effect;
  selector.only_directories_ = rule->only_directories;
  // A rule whose effect is None keeps an empty glob, literals and automaton, and test answers Skip
  // for it.
  if (selector.effect_ != glob::IgnoreRule::Effect::None) {
    if (auto refused = regex_refusal(rule->regex)) return mq::unexpected(RegistryError::glob_build(pattern, *refused));
    glob::TokenList tokens;
    if (auto read = glob::read_tokens(rule->glob, tokens); !read)
      return mq::unexpected(RegistryError::glob_build(pattern, read.error().message()));
    auto compiled = glob::CompiledGlob::compile(rule->glob, tokens, glob::GlobOptions{.literal_separator = true});
    if (!compiled) return mq::unexpected(RegistryError::glob_build(pattern, compiled.error().message()));
    selector.compiled_ = std::move(*compiled);
    // required_ is taken from the same glob and tokens the automaton was compiled from; the prefix
    // methods slice glob_ by its lengths.
    selector.required_ = glob::required_literals(rule->glob, tokens);
    selector.glob_ = std::move(rule->glob);
  }
  return selector;
}

FileSelector::Verdict FileSelector::test(std::string_view relative, bool is_directory,
                                         glob::GlobScratch& scratch) const {
  SearchWork::compare();
  // The kind and literal checks come first, so the automaton runs only when they leave the answer
  // open.
  if (effect_ == glob::IgnoreRule::Effect::None || (only_directories_ && !is_directory) ||
      !glob::holds_required_literals(glob_, required_, relative) || !compiled_.matches(glob_, relative, scratch))
    return Verdict::Skip;
  return effect_ == glob::IgnoreRule::Effect::Match ? Verdict::Select : Verdict::Exclude;
}

// Makes a new scratch on each call; a walk can pass one in to reuse it.
FileSelector::Verdict FileSelector::test(std::string_view relative, bool is_directory) const {
  glob::GlobScratch scratch;
  return test(relative, is_directory, scratch);
}

std::string_view FileSelector::literal_prefix() const { return std::string_view(glob_).substr(0, required_.prefix); }

std::optional<std::string_view> FileSelector::component_literal_prefix() const {
  if (effect_ == glob::IgnoreRule::Effect::None || !glob_.starts_with("**/")) return std::nullopt;
  return std::string_view(glob_).substr(3, required_.component_prefix);
}

}  // namespace mq::registry
