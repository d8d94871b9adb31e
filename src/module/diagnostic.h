// The error record of module resolution, graph building from a closure and
// application contracts. Operations that can fail in several places collect
// every problem as one of these instead of stopping at the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::modules {

// Fifteen kinds; the code is "APP" + the 1-based position in three digits.
enum class DiagnosticKind : uint8_t {
  MissingApplicationSemantics,
  UnknownContractReference,
  InvalidRecordShape,
  DuplicateField,
  InvalidAggregateKey,
  OperationTypeMismatch,
  PolicyScopeError,
  InvalidFailureDeclaration,
  InvalidStrategyReference,
  InvalidNotApplicable,
  EffectStateMismatch,
  ConstraintError,
  EnumError,
  ClosureResolutionError,
  ArtifactSchemaViolation,
};

// "APP001" .. "APP015".
std::string diagnostic_code(DiagnosticKind k);
// "missing_application_semantics" .. "artifact_schema_violation".
std::string_view diagnostic_slug(DiagnosticKind k);

// Sub-codes carried in `reason` by closure_resolution_error diagnostics.
namespace closure_reason {
inline constexpr std::string_view kUnresolvedSpecifier = "unresolved_specifier";
inline constexpr std::string_view kSymbolCollision = "symbol_collision";
inline constexpr std::string_view kImportCycle = "import_cycle";
inline constexpr std::string_view kNotExported = "not_exported";
inline constexpr std::string_view kUnresolvedAlias = "unresolved_alias";
}  // namespace closure_reason

// Where a declaration sits: its module's logical id and 1-based position.
struct DiagnosticLocation {
  std::string logical_module_id;
  uint64_t line = 0;
  uint64_t column = 0;
};

struct ApplicationDiagnostic {
  DiagnosticKind kind = DiagnosticKind::MissingApplicationSemantics;
  std::string slug;
  std::string severity;  // always "error"
  std::string message;
  // The context, in this order; all absent unless a producer sets them.
  std::optional<std::string> reason;
  std::optional<std::string> expected;
  std::optional<std::string> actual;
  std::optional<std::string> remediation;
  std::optional<std::string> logical_module_id;
  std::optional<uint64_t> line;
  std::optional<uint64_t> column;
  std::optional<std::string> symbol_id;
  std::optional<std::string> field_path;
  std::optional<std::string> document_kind;
  std::optional<std::string> schema_version;

  static ApplicationDiagnostic make(DiagnosticKind kind, std::string message);
  static ApplicationDiagnostic closure_error(std::string_view sub_code, std::string message);
  static ApplicationDiagnostic located(DiagnosticKind kind, std::string message, const DiagnosticLocation& at);
  // The diagnostic marked as a problem of the authored sources_json text.
  static ApplicationDiagnostic authored_source(ApplicationDiagnostic d);

  std::string code() const { return diagnostic_code(kind); }
};

using Diagnostics = std::vector<ApplicationDiagnostic>;

// Stable sort by module (absent first, then bytes), line, column (absent
// first, then ascending) and kind position.
void sort_diagnostics(Diagnostics& ds);

// The compact JSON array of the diagnostics, in list order: per diagnostic
// {code, slug, severity, message, context}, the context holding only its
// present members ({} when none), line and column as numbers.
std::string diagnostics_json(const Diagnostics& ds);

// The messages in order, joined with "; ".
std::string join_messages(const Diagnostics& ds);

}  // namespace mq::modules
