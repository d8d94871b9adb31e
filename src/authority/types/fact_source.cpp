/*
 * Gives the JSON record table for a registered fact source: six keys must be present and six may
 * be left out, with the PEM key kept as plain text.
 */
#include "authority/types/fact_source.h"

namespace mq::authority {

// The pointer parameter only selects this overload by its type and is never read. The table is
// built once and then shared.
const json::Record<FactSource>& json_record(const FactSource*) {
  static const json::Record<FactSource> r("FactSource", {
      json::required("id", &FactSource::id),
      json::required("source_class", &FactSource::source_class),
      json::required("allowed_paths", &FactSource::allowed_paths),
      json::required("evidence_required", &FactSource::evidence_required),
      json::required("signature_required", &FactSource::signature_required),
      json::required("max_response_latency_ms", &FactSource::max_response_latency_ms),
      json::optional("health_endpoint", &FactSource::health_endpoint),
      json::optional("credential_ref", &FactSource::credential_ref),
      json::optional("schema_ref", &FactSource::schema_ref),
      json::optional("owner", &FactSource::owner),
      json::optional("recovery_hint", &FactSource::recovery_hint),
      json::optional("public_key_pem", &FactSource::public_key_pem),
  });
  return r;
}

}  // namespace mq::authority
