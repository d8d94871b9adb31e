/*
 * Maps each DiagnosticKind to its code and slug, builds diagnostics, orders a list of them and
 * joins their messages. The three named factories all start from make, so the slug and severity of
 * a diagnostic built through them follow from its kind. The slug table is indexed by the enum's
 * position, so its order must match the enum's.
 */
#include "module/diagnostic.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace mq::modules {

namespace {
// Indexed by the kind's zero-based position: kSlugs[13] is the slug of ClosureResolutionError.
constexpr std::string_view kSlugs[] = {
    "missing_application_semantics", "unknown_contract_reference", "invalid_record_shape",
    "duplicate_field",               "invalid_aggregate_key",      "operation_type_mismatch",
    "policy_scope_error",            "invalid_failure_declaration", "invalid_strategy_reference",
    "invalid_not_applicable",        "effect_state_mismatch",      "constraint_error",
    "enum_error",                    "closure_resolution_error",   "artifact_schema_violation",
};
// This catches a kind added or removed without a matching slug, but not two entries swapped.
static_assert(std::size(kSlugs) == 15);

// Absent sorts before present.
template <class T>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  // Two absent values compare equal, so the next sort key decides; present values need only
  // operator<.
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  if (*a < *b) return -1;
  return *b < *a ? 1 : 0;
}
}  // namespace

std::string diagnostic_code(DiagnosticKind k) {
  char buf[8];
  // The 1-based position, zero-padded to three digits: ClosureResolutionError sits at position 13,
  // so this prints "APP014". The eight-byte buffer holds "APP", three digits and the terminator.
  std::snprintf(buf, sizeof buf, "APP%03u", static_cast<unsigned>(k) + 1);
  return buf;
}

// There is no range check, so this is valid only for the fifteen declared enumerators.
std::string_view diagnostic_slug(DiagnosticKind k) { return kSlugs[static_cast<size_t>(k)]; }

ApplicationDiagnostic ApplicationDiagnostic::make(DiagnosticKind kind, std::string message) {
  ApplicationDiagnostic d;
  d.kind = kind;
  d.slug = std::string(diagnostic_slug(kind));
  d.severity = "error";
  d.message = std::move(message);
  return d;
}

ApplicationDiagnostic ApplicationDiagnostic::closure_error(std::string_view sub_code, std::string message) {
  // The sub-code is meant to be one of the closure_reason constants.
  ApplicationDiagnostic d = make(DiagnosticKind::ClosureResolutionError, std::move(message));
  d.reason = std::string(sub_code);
  return d;
}

ApplicationDiagnostic ApplicationDiagnostic::located(DiagnosticKind kind, std::string message,
                                                     const DiagnosticLocation& at) {
  ApplicationDiagnostic d = make(kind, std::move(message));
  d.logical_module_id = at.logical_module_id;
  d.line = at.line;
  d.column = at.column;
  return d;
}

// Takes the diagnostic by value and returns the marked copy, so it wraps any factory's result.
ApplicationDiagnostic ApplicationDiagnostic::authored_source(ApplicationDiagnostic d) {
  d.document_kind = "authored_source";
  return d;
}

void sort_diagnostics(Diagnostics& ds) {
  std::stable_sort(ds.begin(), ds.end(), [](const ApplicationDiagnostic& a, const ApplicationDiagnostic& b) {
    if (int c = compare_optional(a.logical_module_id, b.logical_module_id)) return c < 0;
    if (int c = compare_optional(a.line, b.line)) return c < 0;
    if (int c = compare_optional(a.column, b.column)) return c < 0;
    // Kinds compare by enum position, the same order as their codes.
    return a.kind < b.kind;
  });
}

std::string join_messages(const Diagnostics& ds) {
  std::string out;
  for (size_t i = 0; i < ds.size(); ++i) {
    // The separator goes only between messages: an empty list gives "" and a single diagnostic
    // gives its message alone.
    if (i) out += "; ";
    out += ds[i].message;
  }
  return out;
}

}  // namespace mq::modules
