// The specificity rule as it reads, for the tests of the fast set: each
// policy's score on each dimension counted key by key, and the undominated
// found by weighing every pair.
#pragma once

#include <string>
#include <vector>

#include "authority/types/pack.h"
#include "support/dotted_name.h"

namespace authority_test {

inline std::vector<bool> undominated_by_every_pair(const std::vector<mq::authority::AuthorityPolicy>& policies,
                                                   const std::vector<std::string>& dims) {
  std::vector<std::vector<int>> scores;
  for (const auto& p : policies) {
    std::vector<int> s;
    for (const auto& d : dims) {
      int n = 0;
      for (const auto& [key, value] : p.applies_to.entries) n += key == d || mq::is_under_dotted(key, d);
      if (d == "condition" && p.when) n += static_cast<int>(p.when->entries.size());
      s.push_back(n);
    }
    scores.push_back(s);
  }
  std::vector<bool> out;
  for (size_t i = 0; i < scores.size(); ++i) {
    bool dominated = false;
    for (size_t j = 0; j < scores.size(); ++j) {
      bool ge = true, gt = false;
      for (size_t d = 0; d < dims.size(); ++d) {
        ge = ge && scores[j][d] >= scores[i][d];
        gt = gt || scores[j][d] > scores[i][d];
      }
      dominated = dominated || (ge && gt);
    }
    out.push_back(!dominated);
  }
  return out;
}

}  // namespace authority_test
