// Facts derived by the registered transforms from the trusted facts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "authority/trusted_facts.h"
#include "authority/types/error.h"
#include "authority/types/fact.h"
#include "authority/types/transform.h"
#include "support/expected.h"

namespace mq::authority {

class TransformLookup {
 public:
  virtual ~TransformLookup() = default;
  virtual const FactTransform* find_transform(std::string_view key) const = 0;
};

struct DerivedFacts {
  std::vector<FactEnvelope> facts;  // in transform order, lineage set
  std::vector<DerivedFactLineage> lineages;
};

// Runs every configured transform (in configuration order) over the caller
// and trusted supplied facts, each input reading the first fact on its path;
// a transform with an input missing derives nothing, and one with an input
// from the context derives a fact marked as from the context. Fails on a key
// that is not "id@version" or not registered.
Expected<DerivedFacts, AuthorityError> derive_facts(const std::vector<FactTransform>& configured,
                                                    const TransformLookup& registry, const TrustedFacts& trusted);

}  // namespace mq::authority
