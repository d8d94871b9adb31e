// The candidates of a request among the policies of an environment's packs,
// found by what the policies apply to instead of by trying each. A policy is
// a candidate when the request meets every entry of its `applies_to`; each
// policy is listed under the one of its entries whose value is a text (a
// request meets it only with that same text under that key) that the fewest
// policies hold, and a policy with no such entry is tried for every request. A request then looks up its own attributes,
// one lookup each, and tries only the policies listed under them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authority/types/pack.h"
#include "authority/types/request.h"
#include "support/hash_tables.h"

namespace mq::authority {

// The request's value for an `applies_to` key (null when it has none).
json::Value request_attribute(const AuthorityRequest& request, std::string_view key);

// Whether the request meets every entry of the policy's `applies_to`.
bool is_candidate(const AuthorityPolicy& policy, const AuthorityRequest& request);

class PolicyCandidates {
 public:
  struct Position {
    uint32_t pack;
    uint32_t policy;
  };

  PolicyCandidates() = default;
  explicit PolicyCandidates(const std::vector<AuthorityPack>& packs);

  // The candidates among `packs` (the packs indexed), packs in order, then
  // policies in order.
  std::vector<Position> of(const std::vector<AuthorityPack>& packs, const AuthorityRequest& request) const;

 private:
  std::vector<Position> positions_;            // every policy, in order
  TextMap<std::vector<uint32_t>> by_entry_;    // an entry's key and text -> the policies listed there
  std::vector<uint32_t> always_;               // policies with no text entry
};

}  // namespace mq::authority
