/*
 * Binds Suggestion and SemanticDiagnostic to json::Record field tables, then builds suggestion
 * ordering and the diagnostic's JSON texts on top of those tables. Each json_record returns a
 * function-local static, built on its first call and shared by every later call. write_json,
 * to_json and diagnostics_json all serialize through these records, so the member names and their
 * order come from the tables alone.
 */
#include "semantic_pack/diagnostic.h"

#include <algorithm>

namespace mq::pack {

const json::Record<Suggestion>& json_record(const Suggestion*) {
  // Both fields are required, so a suggestion object that lacks either label or rank is not
  // accepted when read.
  static const json::Record<Suggestion> r("Suggestion", {
                                                            json::required("label", &Suggestion::label),
                                                            json::required("rank", &Suggestion::rank),
                                                        });
  return r;
}

const json::Record<SemanticDiagnostic>& json_record(const SemanticDiagnostic*) {
  using D = SemanticDiagnostic;
  // `suggestions` may be left out of an object; the positional form still
  // needs all eight values, as the hint comes after it.
  static const json::Record<D> r("SemanticDiagnostic", {
                                                           json::required("code", &D::code),
                                                           json::required("severity", &D::severity),
                                                           json::required("semantic_truth", &D::semantic_truth),
                                                           json::required("message", &D::message),
                                                           json::required("source_ref", &D::source_ref),
                                                           json::required("pack_ref", &D::pack_ref),
                                                           json::defaulted("suggestions", &D::suggestions),
                                                           json::required("recoverability_hint", &D::recoverability_hint),
                                                       });
  return r;
}

// Goes through the same record as to_json, so the streamed object and the compact text keep one
// member order.
void SemanticDiagnostic::write_json(json::Writer& w) const { json::write_value(w, *this); }

std::string SemanticDiagnostic::to_json() const { return json::to_compact_text(*this); }

void order_suggestions(std::vector<Suggestion>& suggestions) {
  // Stable sort: entries equal in both rank and label keep their input order. For example, {1
  // "b"}, {3 "a"}, {1 "a"} become 3 "a", 1 "a", 1 "b".
  std::stable_sort(suggestions.begin(), suggestions.end(), [](const Suggestion& a, const Suggestion& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return std::string_view(a.label) < std::string_view(b.label);
  });
}

std::string diagnostics_json(const std::vector<SemanticDiagnostic>& diagnostics) {
  // Serializes through the SemanticDiagnostic record for each element, so every object in the
  // array matches to_json.
  return json::to_compact_text(diagnostics);
}

}  // namespace mq::pack
