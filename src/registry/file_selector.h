// One registry pattern read as a gitignore line, deciding for each walked
// entry whether `resolve_files` selects it, passes it by, or (for a "!"
// pattern) excludes it, so that an excluded directory is not entered.
#pragma once

#include "registry/registry_error.h"
#include "support/expected.h"
#include "support/ignore_rule.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace mq::registry {

class FileSelector {
 public:
  enum class Verdict { Skip, Select, Exclude };

  // "*" alone stands for the entries directly in the root. A pattern the
  // glob reader refuses is GlobBuild.
  static Expected<FileSelector, RegistryError> build(const std::string& pattern);

  // `relative` is the entry's path below the root, without "./".
  Verdict test(std::string_view relative, bool is_directory) const;

  // Whether `test` reads `is_directory` at all: only rules restricted to
  // directories do, so a walk can spare itself the file's status otherwise.
  bool needs_kind() const { return rule_.only_directories; }

  // Whether `test` can answer Select at all.
  bool selects() const { return regex_ && rule_.effect == glob::IgnoreRule::Effect::Match; }
  // Whether `test` can answer Exclude: only such a selector walks a tree of
  // its own, since it leaves out what it excludes.
  bool excludes() const { return regex_ && rule_.effect == glob::IgnoreRule::Effect::Negate; }

  // Text that begins every relative path `test` could select (empty when
  // the pattern begins with a wildcard), found from the compiled pattern
  // itself: the bytes that the least and the greatest text it could match
  // share.
  std::string literal_prefix() const;
  // For a pattern that matches a name at any depth: text without "/" that
  // begins a component of every path `test` could select (empty when the
  // name begins with a wildcard); nothing for any other pattern.
  std::optional<std::string> name_literal_prefix() const;

 private:
  glob::IgnoreRule rule_;
  std::shared_ptr<const re2::RE2> regex_;  // null for a comment or blank
};

}  // namespace mq::registry
