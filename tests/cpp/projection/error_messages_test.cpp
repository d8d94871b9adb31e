// Message rows for the error kinds no export path reaches in the other
// suites: failures of the file system, of invariants the builders keep,
// and of authority environments the config reader already refuses.
#include <gtest/gtest.h>

#include <string>

#include "projection/ai_error.h"
#include "projection/lean/lean_error.h"
#include "projection/projection_error.h"

namespace mq::projection {
namespace {

TEST(ErrorMessages, KindsOutsideTheExportPaths) {
  using PK = ProjectionError::Kind;
  using AK = ai::AiError::Kind;
  struct Row {
    std::string message;
    const char* expected;
  };
  const Row rows[] = {
      {ProjectionError::of(PK::CreateFailed, "out/a", {}, "Permission denied").message(),
       "failed to create out/a: Permission denied"},
      {ProjectionError::of(PK::ArtifactPathUtf8).message(), "artifact path is not valid UTF-8"},
      {ProjectionError::of(PK::ArtifactContentsUtf8, "a.txt").message(), "contents of a.txt are not valid UTF-8"},
      {ProjectionError::of(PK::RdfProjection, {}, {}, "Unsupported format: xml").message(),
       "RDF projection failed: Unsupported format: xml"},
      {ProjectionError::triple(PK::ArchimateIllegalRelation, {}, "BusinessActor", "Flow", "Goal").message(),
       "illegal ArchiMate relation: BusinessActor --Flow--> Goal is not in the allowed-relations matrix"},
      {ai::AiError::of(AK::AuthorityCreate, {}, {}, "[InvalidAuthorityEnvironment] x").message(),
       "failed to create authority environment: [InvalidAuthorityEnvironment] x"},
      {ai::AiError::of(AK::AuthorityValidation, {}, {}, "[InvalidAuthorityEnvironment] y").message(),
       "authority environment validation failed: [InvalidAuthorityEnvironment] y"},
      {lean::LeanError::of(lean::LeanError::Kind::UnsupportedExpression).message(), "unsupported expression"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.message, r.expected);
}

}  // namespace
}  // namespace mq::projection
