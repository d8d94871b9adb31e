// Language profiles: the fixed list of profiles a source file may name in
// its header. Created once per process and only read afterwards.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace mq::ast {

struct LanguageProfile {
  std::string name;
  std::string description;
  std::set<std::string> features;

  static LanguageProfile make(std::string name, std::string description, const std::vector<std::string>& features);
};

// "default", "cloud", "data", in that order; the same list for every caller.
const std::vector<LanguageProfile>& builtin_profiles();

}  // namespace mq::ast
