// An export's failure reaches its caller as the record of the stage that
// failed, not as text.
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "projection/export_error.h"
#include "projection/lean/export.h"
#include "projection/lean/lean_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <variant>

namespace mq::projection {
namespace {

TEST(ExportError, CarriesTheFailingStagesRecord) {
  // The sink's root directory does not exist, so the write fails before any file is created.
  auto written = ArtifactSink::on_disk("/nonexistent/mq-export-root").write("f.txt", "x");
  ASSERT_FALSE(written);
  const auto* sink_error = std::get_if<ProjectionError>(&written.error().record);
  ASSERT_NE(sink_error, nullptr);
  EXPECT_EQ(sink_error->kind, ProjectionError::Kind::OutputRoot);
  // The shared error's message is taken from the stage record it holds.
  EXPECT_EQ(written.error().message(), sink_error->message());

  Graph graph;
  // The recipe text "{" cannot be parsed, so preparation stops with InvalidRecipe.
  auto prepared = ai::prepare_ai_learning(graph, std::string_view("{"), std::nullopt, "<in-memory>", std::nullopt,
                                          std::nullopt);
  ASSERT_FALSE(prepared);
  const auto* recipe_error = std::get_if<ai::AiError>(&prepared.error().record);
  ASSERT_NE(recipe_error, nullptr);
  EXPECT_EQ(recipe_error->kind, ai::AiError::Kind::InvalidRecipe);
  EXPECT_EQ(prepared.error().message(), recipe_error->message());

  // A target's own record passes through the shared error unchanged.
  Graph roles_missing;
  // The buyer role is never added to the graph, so the relation points at an unknown role id.
  Role buyer("Buyer", "default");
  ASSERT_TRUE(roles_missing.add_relation(Relation("trades", "default", buyer.id, "with", buyer.id)));
  auto package = lean::lean_package_files(roles_missing, "<in-memory>", "now");
  ASSERT_FALSE(package);
  const auto* target_error = std::get_if<TargetError>(&package.error().record);
  ASSERT_NE(target_error, nullptr);
  const auto* lean_error = target_error->get_if<lean::LeanError>();
  ASSERT_NE(lean_error, nullptr);
  EXPECT_EQ(lean_error->kind, lean::LeanError::Kind::UnknownRelationRole);
  // The record's text holds the relation's name, and its message is built from that text.
  EXPECT_EQ(lean_error->text, "trades");
  EXPECT_EQ(package.error().message(), "relation trades references an unknown role");
  // Asking the target error for a different target's record type gives null.
  EXPECT_EQ(target_error->get_if<ai::AiError>(), nullptr);
}

}  // namespace
}  // namespace mq::projection
