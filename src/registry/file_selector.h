// One registry pattern read as a gitignore line, deciding for each walked
// entry whether `resolve_files` selects it, passes it by, or (for a "!"
// pattern) excludes it, so that an excluded directory is not entered.
#pragma once

#include "registry/registry_error.h"
#include "support/expected.h"
#include "support/ignore_rule.h"

#include <memory>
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

 private:
  glob::IgnoreRule rule_;
  std::shared_ptr<const re2::RE2> regex_;  // null for a comment or blank
};

}  // namespace mq::registry
