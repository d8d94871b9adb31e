/*
 * Tests the mapping of each diagnostic kind to a code and a slug, the `ApplicationDiagnostic`
 * builders, `sort_diagnostics`, and the JSON array writer. Each builder fills only its own context
 * members, and the tests check that every other optional stays empty.
 */
#include "module/diagnostic.h"

#include <gtest/gtest.h>

namespace mq::modules {
namespace {

TEST(ApplicationDiagnostic, CodesAndSlugsFollowKindPositions) {
  // The code is "APP" plus three digits, and the slug is the snake_case name of the kind.
  EXPECT_EQ(diagnostic_code(DiagnosticKind::MissingApplicationSemantics), "APP001");
  EXPECT_EQ(diagnostic_slug(DiagnosticKind::MissingApplicationSemantics), "missing_application_semantics");
  EXPECT_EQ(diagnostic_code(DiagnosticKind::ConstraintError), "APP012");
  EXPECT_EQ(diagnostic_slug(DiagnosticKind::EnumError), "enum_error");
  EXPECT_EQ(diagnostic_code(DiagnosticKind::ArtifactSchemaViolation), "APP015");
  EXPECT_EQ(diagnostic_slug(DiagnosticKind::ArtifactSchemaViolation), "artifact_schema_violation");
}

TEST(ApplicationDiagnostic, BuildersSetOnlyTheirContext) {
  // `make` sets the slug and an "error" severity and leaves every context optional empty.
  auto d = ApplicationDiagnostic::make(DiagnosticKind::EnumError, "m");
  EXPECT_EQ(d.slug, "enum_error");
  EXPECT_EQ(d.severity, "error");
  EXPECT_FALSE(d.reason || d.logical_module_id || d.line || d.column || d.document_kind);

  // `closure_error` gives APP014 and records the reason. `authored_source` copies the diagnostic,
  // adds the document kind and keeps the reason.
  auto c = ApplicationDiagnostic::closure_error(closure_reason::kImportCycle, "cycle");
  EXPECT_EQ(c.code(), "APP014");
  EXPECT_EQ(c.reason, "import_cycle");
  EXPECT_FALSE(c.document_kind || c.logical_module_id);
  auto a = ApplicationDiagnostic::authored_source(c);
  EXPECT_EQ(a.document_kind, "authored_source");
  EXPECT_EQ(a.reason, "import_cycle");

  auto l = ApplicationDiagnostic::located(DiagnosticKind::DuplicateField, "dup", {"a.qel", 3, 5});
  EXPECT_EQ(l.logical_module_id, "a.qel");
  EXPECT_EQ(l.line, 3u);
  EXPECT_EQ(l.column, 5u);
  EXPECT_FALSE(l.reason);
}

// Diagnostics with no module come first, in insertion order. After them come the module ids in
// string order ("a.qel" < "ab.qel" < "b.qel"). Within one module, one with no line comes before
// those with lines, then line and column decide. Kind breaks the remaining ties, with
// DuplicateField before EnumError, and fully equal keys keep their insertion order.
TEST(ApplicationDiagnostic, SortsByModuleLineColumnThenKindStably) {
  using K = DiagnosticKind;
  Diagnostics ds{
      ApplicationDiagnostic::located(K::EnumError, "b-3-1-enum", {"b.qel", 3, 1}),
      ApplicationDiagnostic::located(K::DuplicateField, "b-3-1-dup", {"b.qel", 3, 1}),
      ApplicationDiagnostic::located(K::EnumError, "a-9-9", {"a.qel", 9, 9}),
      ApplicationDiagnostic::located(K::EnumError, "ab-1-1", {"ab.qel", 1, 1}),
      ApplicationDiagnostic::make(K::ClosureResolutionError, "none-first"),
      ApplicationDiagnostic::located(K::EnumError, "a-2-7", {"a.qel", 2, 7}),
      ApplicationDiagnostic::make(K::ClosureResolutionError, "none-second"),
      ApplicationDiagnostic::located(K::EnumError, "a-2-7-again", {"a.qel", 2, 7}),
  };
  ApplicationDiagnostic no_line = ApplicationDiagnostic::make(K::EnumError, "a-noline");
  no_line.logical_module_id = "a.qel";
  ds.push_back(no_line);
  sort_diagnostics(ds);
  std::vector<std::string> got;
  for (const auto& d : ds) got.push_back(d.message);
  EXPECT_EQ(got, (std::vector<std::string>{"none-first", "none-second", "a-noline", "a-2-7", "a-2-7-again", "a-9-9",
                                           "ab-1-1", "b-3-1-dup", "b-3-1-enum"}));
  // `join_messages` separates the messages with "; ".
  EXPECT_EQ(join_messages(ds).substr(0, 24), "none-first; none-second;");
}

// Absent members are left out of "context" entirely. The ones present follow a fixed key order
// whatever order they were set in: reason, logical_module_id, line, column, symbol_id,
// schema_version. The quotes inside a message are escaped.
TEST(ApplicationDiagnostic, JsonArrayKeepsContextOrderAndOmitsAbsentMembers) {
  EXPECT_EQ(diagnostics_json({}), "[]");
  ApplicationDiagnostic bare = ApplicationDiagnostic::make(DiagnosticKind::ArtifactSchemaViolation, "a \"q\"");
  ApplicationDiagnostic full = ApplicationDiagnostic::located(DiagnosticKind::EnumError, "m", {"x.qel", 3, 7});
  full.schema_version = "s";
  full.symbol_id = "n.enum.E";
  full.reason = "r";
  EXPECT_EQ(diagnostics_json({bare, full}),
            "[{\"code\":\"APP015\",\"slug\":\"artifact_schema_violation\",\"severity\":\"error\","
            "\"message\":\"a \\\"q\\\"\",\"context\":{}},"
            "{\"code\":\"APP013\",\"slug\":\"enum_error\",\"severity\":\"error\",\"message\":\"m\","
            "\"context\":{\"reason\":\"r\",\"logical_module_id\":\"x.qel\",\"line\":3,\"column\":7,"
            "\"symbol_id\":\"n.enum.E\",\"schema_version\":\"s\"}}]");
}

}  // namespace
}  // namespace mq::modules
