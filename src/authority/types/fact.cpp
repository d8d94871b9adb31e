/*
 * Describes, as JSON record tables, how a derived fact's lineage and a fact envelope are read:
 * each table pairs a key with a member and says whether the key must appear. Both time fields go
 * through read_date_time rather than a plain member entry, and list_from_json reads a whole array
 * of envelopes through the same tables.
 */
#include "authority/types/fact.h"

#include "authority/types/date_time.h"

namespace mq::authority {

const json::Record<DerivedFactLineage>& json_record(const DerivedFactLineage*) {
  using L = DerivedFactLineage;
  // Function-local static: built on the first call, then the same table is returned to every later
  // caller.
  static const json::Record<L> r("DerivedFactLineage", {
      json::required("transform_id", &L::transform_id),
      json::required("transform_version", &L::transform_version),
      json::required("transform_hash", &L::transform_hash),
      json::required("input_fact_paths", &L::input_fact_paths),
      json::required("input_source_classes", &L::input_source_classes),
      json::required("effective_trust", &L::effective_trust),
      json::required("trust_upgrade_applied", &L::trust_upgrade_applied),
  });
  return r;
}

const json::Record<FactEnvelope>& json_record(const FactEnvelope*) {
  using F = FactEnvelope;
  static const json::Record<F> r("FactEnvelope", {
      json::required("path", &F::path),
      json::required("value", &F::value),
      json::required("source_class", &F::source_class),
      json::required("source_id", &F::source_id),
      json::custom<F>("observed_at", json::Presence::Required,
                      [](json::Source& s, F& f) { return read_date_time(s, f.observed_at); }),
      json::custom<F>(
          "expires_at", json::Presence::Optional,
          [](json::Source& s, F& f) { return read_date_time(s, f.expires_at.emplace()); },
          [](F& f) { f.expires_at.reset(); }),
      json::optional("evidence_ref", &F::evidence_ref),
      json::optional("signature", &F::signature),
      json::optional("confidence", &F::confidence),
      json::optional("lineage", &F::lineage),
  });
  return r;
}

json::ReadResult<std::vector<FactEnvelope>> FactEnvelope::list_from_json(std::string_view text) {
  return json::from_text<std::vector<FactEnvelope>>(text);
}

}  // namespace mq::authority
