/*
 * Describes how the pack and its trust block are read from and written to JSON, and provides the
 * compact writer. Every pack member is read as required, so a document that omits one, even an
 * empty list, does not read. In the trust block, only the approval and signature states are
 * required; the signer, algorithm and signature text may be absent. The compact text written here
 * keeps the collections in their stored order, unlike the sorted canonical text that content_hash
 * hashes.
 */
#include "semantic_pack/pack.h"

namespace mq::pack {

// A trust block carrying signature text but no signer or algorithm still reads, since all three
// are independently optional.
const json::Record<PackTrust>& json_record(const PackTrust*) {
  using T = PackTrust;
  static const json::Record<T> r("PackTrust", {
                                                  json::required("approval_state", &T::approval_state),
                                                  json::required("signature_state", &T::signature_state),
                                                  json::optional("signed_by", &T::signed_by),
                                                  json::optional("signature_alg", &T::signature_alg),
                                                  json::optional("signature", &T::signature),
                                              });
  return r;
}

const json::Record<SemanticPack>& json_record(const SemanticPack*) {
  using P = SemanticPack;
  static const json::Record<P> r("SemanticPack", {
                                                     json::required("schema_version", &P::schema_version),
                                                     json::required("pack_id", &P::pack_id),
                                                     json::required("org_id", &P::org_id),
                                                     json::required("domain_id", &P::domain_id),
                                                     json::required("pack_version", &P::pack_version),
                                                     json::required("meaning_version", &P::meaning_version),
                                                     json::required("meaning_fingerprint", &P::meaning_fingerprint),
                                                     json::required("source_graph_hash", &P::source_graph_hash),
                                                     json::required("build_config_hash", &P::build_config_hash),
                                                     json::required("review_manifest_hash", &P::review_manifest_hash),
                                                     json::required("created_at", &P::created_at),
                                                     json::required("generator", &P::generator),
                                                     json::required("trust", &P::trust),
                                                     json::required("concepts", &P::concepts),
                                                     json::required("relations", &P::relations),
                                                     json::required("metrics", &P::metrics),
                                                     json::required("dimensions", &P::dimensions),
                                                     json::required("units", &P::units),
                                                     json::required("aliases", &P::aliases),
                                                     json::required("mapping_rules", &P::mapping_rules),
                                                     json::required("compatibility", &P::compatibility),
                                                 });
  return r;
}

// Reading does not sort or check meaning; self_validate and sort_for_hashing are separate steps.
json::ReadResult<SemanticPack> SemanticPack::read_json(std::string_view text) {
  return json::from_text<SemanticPack>(text);
}

// This text is not the hashed form: content_hash blanks several fields, sorts and writes canonical
// text instead.
std::string SemanticPack::to_json() const { return json::to_compact_text(*this); }

}  // namespace mq::pack
