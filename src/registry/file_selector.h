// One registry pattern read as a gitignore line, deciding for each walked
// entry whether `resolve_files` selects it, passes it by, or (for a "!"
// pattern) excludes it, so that an excluded directory is not entered.
//
// A selector keeps the rule's glob text, never an automaton: a registry
// may hold many thousands of patterns, and the automaton of one costs
// several times its text. The automaton is built where entries are tested
// and dropped after them.
#pragma once

#include "registry/registry_error.h"
#include "support/expected.h"
#include "support/glob_program.h"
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

  // The selector with its automaton built, for a run of tests.
  class Tester {
   public:
    // `relative` is the entry's path below the root, without "./".
    Verdict test(std::string_view relative, bool is_directory) const;

   private:
    friend class FileSelector;
    Tester(const FileSelector& selector, std::optional<glob::GlobProgram> program)
        : selector_(selector), program_(std::move(program)) {}
    const FileSelector& selector_;
    std::optional<glob::GlobProgram> program_;  // none for a comment or blank
  };
  Tester tester() const;

  // One test, the automaton built for it alone.
  Verdict test(std::string_view relative, bool is_directory) const { return tester().test(relative, is_directory); }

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
  std::string literal_prefix() const;
  // For a pattern that matches a name at any depth: text without "/" that
  // begins a component of every path `test` could select (empty when the
  // name begins with a wildcard); nothing for any other pattern.
  std::optional<std::string> name_literal_prefix() const;

 private:
  glob::IgnoreRule::Effect effect_ = glob::IgnoreRule::Effect::None;
  bool only_directories_ = false;
  bool any_depth_ = false;
  std::string glob_;  // the rule's glob, "/" never matched by a wildcard
};

}  // namespace mq::registry
