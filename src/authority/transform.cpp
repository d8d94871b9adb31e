/*
 * Derives new facts by running each configured transform over the first trusted fact on each of
 * its input paths. Each derived fact carries the oldest observation, the earliest expiry, the
 * lowest confidence and the weakest source class among its inputs. Each derived fact and its
 * lineage are pushed at the same index of the two result vectors. Transforms read only the facts
 * already in `trusted`, never a fact derived earlier in the same call.
 */
#include "authority/transform.h"

#include <algorithm>

#include "authority/trust_order.h"
#include "support/time.h"

namespace mq::authority {

Expected<DerivedFacts, AuthorityError> derive_facts(const std::vector<FactTransform>& configured,
                                                    const TransformLookup& registry, const TrustedFacts& trusted) {
  DerivedFacts out;
  for (const auto& declared : configured) {
    const std::string key = declared.key();
    // Exactly one '@' is allowed: "a@1" passes, while "a" and "a@1@2" fail before the registry is
    // asked.
    if (std::count(key.begin(), key.end(), '@') != 1)
      return unexpected(AuthorityError::invalid_transform(key, msg::kTransformKeyFormat));
    const FactTransform* t = registry.find_transform(key);
    if (!t) return unexpected(AuthorityError::invalid_transform(key, msg::kTransformNotRegistered));
    std::vector<const FactEnvelope*> inputs;
    for (const auto& in : t->inputs) {
      const FactEnvelope* f = trusted.first(in.fact_path);
      // Stopping at the first missing input leaves `inputs` shorter than the transform's list, so
      // the size check below skips the transform without an error.
      if (!f) break;
      inputs.push_back(f);
    }
    if (inputs.size() != t->inputs.size()) continue;

    FactEnvelope d;
    d.path = t->output.fact_path;
    // One input passes its value through unchanged. Otherwise the values form an array in input
    // order, so inputs 3 and "x" give [3, "x"], and no inputs give [].
    if (inputs.size() == 1) {
      d.value = inputs[0]->value;
    } else {
      json::Array values;
      for (const auto* f : inputs) values.push_back(f->value);
      d.value = std::move(values);
    }
    d.source_id = key;
    d.source_class = SourceClass::Derived;
    // As old as its oldest input: deriving must not make a fact look fresh.
    d.observed_at = inputs.empty() ? now_utc() : inputs[0]->observed_at;
    DerivedFactLineage lineage;
    lineage.transform_id = t->id;
    lineage.transform_version = t->version;
    lineage.transform_hash = t->hash;
    lineage.effective_trust = SourceClass::UnknownSource;
    for (size_t i = 0; i < inputs.size(); ++i) {
      const FactEnvelope& f = *inputs[i];
      if (f.observed_at < d.observed_at) d.observed_at = f.observed_at;
      if (f.expires_at && (!d.expires_at || *f.expires_at < *d.expires_at)) d.expires_at = f.expires_at;
      if (f.confidence && (!d.confidence || *f.confidence < *d.confidence)) d.confidence = f.confidence;
      // One input from the context makes the fact the context's to vouch for.
      d.from_context = d.from_context || f.from_context;
      lineage.input_fact_paths.push_back(f.path);
      lineage.input_source_classes.push_back(f.source_class);
      // The weakest input decides; with no inputs nothing vouches for it.
      if (i == 0 || trust_rank(f.source_class) > trust_rank(lineage.effective_trust))
        lineage.effective_trust = f.source_class;
    }
    d.lineage = lineage;
    d.environment_derived = true;
    out.facts.push_back(std::move(d));
    out.lineages.push_back(std::move(lineage));
  }
  return out;
}

}  // namespace mq::authority
