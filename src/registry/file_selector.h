// One registry pattern read as a gitignore line, deciding for each walked
// entry whether `resolve_files` selects it, passes it by, or (for a "!"
// pattern) excludes it, so that an excluded directory is not entered.
//
// A selector compiles the rule's automaton once, when it is built for a
// call, and runs it for every entry of the walk that its literal text does
// not already refuse.
#pragma once

#include "registry/registry_error.h"
#include "support/expected.h"
#include "support/glob_literals.h"
#include "support/glob_matcher.h"
#include "support/ignore_rule.h"

#include <optional>
#include <string>
#include <string_view>

namespace mq::registry {

class FileSelector {
 public:
  enum class Verdict { Skip, Select, Exclude };

  // "*" alone stands for the entries directly in the root. A pattern the
  // glob reader refuses, or whose regular expression the regex engine
  // refuses (too large, say), is GlobBuild.
  static Expected<FileSelector, RegistryError> build(const std::string& pattern);

  // `relative` is the entry's path below the root, without "./". The
  // rule's automaton runs in `scratch` only when the entry's kind and the
  // literal text at the path's ends leave the answer open.
  Verdict test(std::string_view relative, bool is_directory, glob::GlobScratch& scratch) const;
  Verdict test(std::string_view relative, bool is_directory) const;

  // Whether `test` reads `is_directory` at all: only rules restricted to
  // directories do, so a walk can spare itself the file's status otherwise.
  bool needs_kind() const { return only_directories_; }

  // Whether `test` can answer Select at all.
  bool selects() const { return effect_ == glob::IgnoreRule::Effect::Match; }
  // Whether `test` can answer Exclude: only such a selector walks a tree of
  // its own, since it leaves out what it excludes.
  bool excludes() const { return effect_ == glob::IgnoreRule::Effect::Negate; }

  // Text that begins every relative path `test` could select (empty when
  // the pattern begins with a wildcard): the rule's leading literal text.
  std::string_view literal_prefix() const;
  // For a rule whose glob begins with "**/" (a name at any depth among
  // them): text that every path `test` could select holds from the start
  // of one of its components on (empty when a wildcard follows the "**/");
  // nothing for any other rule.
  std::optional<std::string_view> component_literal_prefix() const;

 private:
  glob::IgnoreRule::Effect effect_ = glob::IgnoreRule::Effect::None;
  bool only_directories_ = false;
  std::string glob_;  // the rule's glob, "/" never matched by a wildcard
  glob::RequiredLiterals required_;  // of glob_
  glob::CompiledGlob compiled_;      // of glob_
};

}  // namespace mq::registry
