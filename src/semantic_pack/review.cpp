/*
 * Describes how review records, compatibility windows and generator details are read from JSON and
 * written to it. A review record must carry its id, subject, decision, rationale, reviewer, time
 * and definition hash, while the previous and new definition hashes may be absent. In the
 * compatibility block, the minimum version and replaced pack ids fall back to defaults when
 * missing, and every other bound may be absent. A generator entry needs both its name and version.
 */
#include "semantic_pack/review.h"

namespace mq::pack {

const json::Record<ReviewRecord>& json_record(const ReviewRecord*) {
  using R = ReviewRecord;
  static const json::Record<R> r("ReviewRecord",
                                 {
                                     json::required("decision_id", &R::decision_id),
                                     json::required("subject_type", &R::subject_type),
                                     json::required("subject_id", &R::subject_id),
                                     json::required("decision", &R::decision),
                                     json::required("rationale", &R::rationale),
                                     json::required("reviewer", &R::reviewer),
                                     json::required("reviewed_at", &R::reviewed_at),
                                     json::required("definition_hash", &R::definition_hash),
                                     json::optional("previous_definition_hash", &R::previous_definition_hash),
                                     json::optional("new_definition_hash", &R::new_definition_hash),
                                 });
  return r;
}

const json::Record<CompatibilityInfo>& json_record(const CompatibilityInfo*) {
  using C = CompatibilityInfo;
  static const json::Record<C> r("CompatibilityInfo",
                                 {
                                     json::defaulted("marrowquill_min_version", &C::marrowquill_min_version),
                                     json::optional("marrowquill_max_version", &C::marrowquill_max_version),
                                     json::optional("lsp_min_version", &C::lsp_min_version),
                                     json::optional("deprecated_after", &C::deprecated_after),
                                     json::optional("retired_after", &C::retired_after),
                                     json::defaulted("replaces_pack_ids", &C::replaces_pack_ids),
                                 });
  return r;
}

const json::Record<GeneratorInfo>& json_record(const GeneratorInfo*) {
  static const json::Record<GeneratorInfo> r("GeneratorInfo", {
                                                                  json::required("name", &GeneratorInfo::name),
                                                                  json::required("version", &GeneratorInfo::version),
                                                              });
  return r;
}

}  // namespace mq::pack
