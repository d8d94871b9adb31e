// An export's failure reaches its caller as the record of the stage that
// failed, not as text.
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "projection/export_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <variant>

namespace mq::projection {
namespace {

TEST(ExportError, CarriesTheFailingStagesRecord) {
  auto written = ArtifactSink::on_disk("/nonexistent/mq-export-root").write("f.txt", "x");
  ASSERT_FALSE(written);
  const auto* sink_error = std::get_if<ProjectionError>(&written.error().record);
  ASSERT_NE(sink_error, nullptr);
  EXPECT_EQ(sink_error->kind, ProjectionError::Kind::OutputRoot);
  EXPECT_EQ(written.error().message(), sink_error->message());

  Graph graph;
  auto prepared = ai::prepare_ai_learning(graph, std::string_view("{"), std::nullopt, "<in-memory>", std::nullopt,
                                          std::nullopt);
  ASSERT_FALSE(prepared);
  const auto* recipe_error = std::get_if<ai::AiError>(&prepared.error().record);
  ASSERT_NE(recipe_error, nullptr);
  EXPECT_EQ(recipe_error->kind, ai::AiError::Kind::InvalidRecipe);
  EXPECT_EQ(prepared.error().message(), recipe_error->message());
}

}  // namespace
}  // namespace mq::projection
