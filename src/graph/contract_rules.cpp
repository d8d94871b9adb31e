/*
 * Computes the hash a contract rule is filed under and the test that confirms a filed rule,
 * counting each confirming test as one candidate compared.
 */
#include "graph/contract_rules.h"

#include "support/ascii.h"
#include "support/keyed_hash.h"

namespace mq {

uint64_t contract_rule_hash(std::string_view kind, std::string_view name) {
  return keyed_hash_pair(keyed_hash(ascii_lower(kind)), keyed_hash(name));
}

bool contract_rule_applies(std::string_view rule_kind, std::string_view rule_name, std::string_view kind,
                           std::string_view name) {
  CandidatesCompared::add(1);
  return rule_name == name && ascii_iequal(rule_kind, kind);
}

}  // namespace mq
