/*
 * Builds the three built-in language profiles once and hands every caller the same list. Each
 * profile's feature list is turned into a set, so a feature named twice is kept once and the order
 * it was written in is lost.
 */
#include "parser/build/profiles.h"

namespace mq::ast {

LanguageProfile LanguageProfile::make(std::string name, std::string description,
                                      const std::vector<std::string>& features) {
  // The vector is copied into a std::set, so {"core", "cloud", "core"} becomes {"cloud", "core"}.
  return LanguageProfile{std::move(name), std::move(description), std::set<std::string>(features.begin(), features.end())};
}

const std::vector<LanguageProfile>& builtin_profiles() {
  // A function-local static: created by exactly one caller, the others wait.
  static const std::vector<LanguageProfile> profiles = {
      LanguageProfile::make("default", "Standard QEL DSL profile with all core features", {"core", "cloud", "data"}),
      LanguageProfile::make("cloud", "Cloud infrastructure modeling", {"core", "cloud"}),
      LanguageProfile::make("data", "Data modeling and governance", {"core", "data"}),
  };
  return profiles;
}

}  // namespace mq::ast
