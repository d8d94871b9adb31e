/*
 * Provides the JSON records for the reference types and the helpers that make whole-document
 * source refs. at_uri leaves every byte, line and column position at its zero default, so a ref
 * built this way points at a document as a whole. pack_source_ref uses it to name a pack by id
 * under a fixed scheme prefix, and validation diagnostics use that ref when they concern the pack
 * itself. Every source-ref and pack-ref member is required when read, so positions and priority
 * must be written out even when they are zero.
 */
#include "semantic_pack/references.h"

namespace mq::pack {

SourceRef SourceRef::at_uri(std::string uri) {
  SourceRef r;
  r.uri = std::move(uri);
  return r;
}

SourceRef pack_source_ref(std::string_view pack_id) {
  // The id is appended as given, without escaping, so an id containing "/" produces extra path
  // segments.
  return SourceRef::at_uri("marrowquill://semantic-pack/" + std::string(pack_id));
}

const json::Record<SourceRef>& json_record(const SourceRef*) {
  static const json::Record<SourceRef> r("SourceRef", {
                                                          json::required("uri", &SourceRef::uri),
                                                          json::required("start_byte", &SourceRef::start_byte),
                                                          json::required("end_byte", &SourceRef::end_byte),
                                                          json::required("start_line", &SourceRef::start_line),
                                                          json::required("start_col", &SourceRef::start_col),
                                                          json::required("end_line", &SourceRef::end_line),
                                                          json::required("end_col", &SourceRef::end_col),
                                                      });
  return r;
}

const json::Record<PackRef>& json_record(const PackRef*) {
  static const json::Record<PackRef> r("PackRef", {
                                                      json::required("pack_id", &PackRef::pack_id),
                                                      json::required("pack_content_hash", &PackRef::pack_content_hash),
                                                      json::required("path_or_uri", &PackRef::path_or_uri),
                                                      json::required("priority", &PackRef::priority),
                                                  });
  return r;
}

const json::Record<PackSetRef>& json_record(const PackSetRef*) {
  // The nested PackRef list is read through the PackRef record above, so each entry must carry all
  // four members.
  static const json::Record<PackSetRef> r("PackSetRef", {
                                                            json::required("merged_pack_hash", &PackSetRef::merged_pack_hash),
                                                            json::required("pack_refs", &PackSetRef::pack_refs),
                                                        });
  return r;
}

const json::Record<ExpectedHashCheck>& json_record(const ExpectedHashCheck*) {
  // actual_hash may be absent, for instance when nothing was hashed. matched is still required and
  // is read as given, not recomputed from the two hashes.
  static const json::Record<ExpectedHashCheck> r("ExpectedHashCheck",
                                                 {
                                                     json::required("path", &ExpectedHashCheck::path),
                                                     json::required("expected_hash", &ExpectedHashCheck::expected_hash),
                                                     json::optional("actual_hash", &ExpectedHashCheck::actual_hash),
                                                     json::required("matched", &ExpectedHashCheck::matched),
                                                 });
  return r;
}

}  // namespace mq::pack
