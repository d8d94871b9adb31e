#include "graph/contract_rules.h"

#include "support/ascii.h"
#include "support/keyed_hash.h"

namespace mq {

uint64_t contract_rule_hash(std::string_view kind, std::string_view name) {
  // Two keyed hashes mixed, as the graph files a name within a namespace:
  // neither part can be chosen to meet another key's hash without the key.
  const uint64_t h = keyed_hash(ascii_lower(kind)) * 0x9e3779b97f4a7c15ULL ^ keyed_hash(name);
  return h ^ (h >> 29);
}

bool contract_rule_applies(std::string_view rule_kind, std::string_view rule_name, std::string_view kind,
                           std::string_view name) {
  CandidatesCompared::add(1);
  return rule_name == name && ascii_iequal(rule_kind, kind);
}

}  // namespace mq
