/*
 * Checks that the report types print as pretty JSON with a fixed member order, that split
 * assignment is repeatable and stays in range, and that the benchmark scoring vocabulary is a
 * fixed list of documents. Coverage counters are flattened to the top level between
 * projection_kind and known_gaps, and validation extras follow the fixed fields. The split tests
 * call assign_split and split_draw directly. The vocabulary is read first by index and then as it
 * is written through an in-memory sink.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "projection/ai_learning/benchmark_vocabulary.h"
#include "projection/ai_reports.h"
#include "projection/ai_learning/split.h"
#include "support/json_write.h"

namespace mq::ai {
namespace {

using projection::ai_learning::assign_split;
using projection::ai_learning::benchmark_scoring_documents;
using projection::ai_learning::split_draw;

TEST(Reports, EmptyListsAndFlattenedCountersInKeyOrder) {
  // The counters are given as b then a, yet the output has a before b, so they are printed in key
  // order and not in insertion order.
  CoverageReport c{.projection_kind = "llm_dataset", .counters = {{"b", 2}, {"a", 1}}, .known_gaps = {}};
  EXPECT_EQ(*c.to_pretty_json(),
            "{\n  \"projection_kind\": \"llm_dataset\",\n  \"a\": 1,\n  \"b\": 2,\n  \"known_gaps\": []\n}\n");
  // With no counters and no gaps, only projection_kind and an empty known_gaps array appear.
  CoverageReport empty{.projection_kind = "k"};
  EXPECT_EQ(*empty.to_pretty_json(), "{\n  \"projection_kind\": \"k\",\n  \"known_gaps\": []\n}\n");

  // The unset counts and lists still print as 0 or []. The extras, inserted z then m, come out as
  // m then z after every fixed member.
  ValidationReport v{.projection_kind = "k", .status = "passed", .requirements_passed = 3};
  v.rejected_artifacts.push_back({"r1", "why"});
  v.extra["z"] = json::Array{};
  v.extra["m"] = true;
  EXPECT_EQ(*v.to_pretty_json(),
            "{\n  \"projection_kind\": \"k\",\n  \"status\": \"passed\",\n  \"requirements_passed\": 3,\n"
            "  \"requirements_failed\": 0,\n  \"warnings\": [],\n  \"errors\": [],\n  \"rejected_artifacts\": [\n"
            "    {\n      \"artifact_id\": \"r1\",\n      \"reason\": \"why\"\n    }\n  ],\n"
            "  \"repair_recommendations\": [],\n  \"m\": true,\n  \"z\": []\n}\n");

  GenerationReport g{.projection_kind = "k", .seed = 7, .artifacts_generated = {"a.json"}};
  std::string text = *g.to_pretty_json();
  // Substring searches pin only where seed sits after generator_version and how the artifact list
  // is laid out, not the whole text.
  EXPECT_NE(text.find("\"generator_version\": \"0.17.0\",\n  \"seed\": 7,"), std::string::npos);
  EXPECT_NE(text.find("\"artifacts_generated\": [\n    \"a.json\"\n  ],"), std::string::npos);
  // The last character is a newline and the one before it is not, so the text ends with exactly
  // one newline.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
}

TEST(Reports, ProvenanceMembersInKeyOrder) {
  DatasetProvenance p;
  std::string text = json::to_compact(p.to_json_value());
  // An rfind at position 0 is a prefix test. A default provenance starts with created_at and ends
  // with validation_status "validated".
  EXPECT_EQ(text.rfind("{\"created_at\":", 0), 0u);
  EXPECT_NE(text.find("\"validation_status\":\"validated\"}"), std::string::npos);
}

TEST(Split, DeterministicAndBounded) {
  const std::string hash = "sha256:abc";
  EXPECT_EQ(assign_split("item", hash, 1, 0.5, 0.25), assign_split("item", hash, 1, 0.5, 0.25));
  bool redrawn = false;
  // Seeds 0 to 63 are tried until one gives a different split from seed 0, which shows the seed
  // takes part in the draw. The loop stops at the first difference.
  for (uint64_t seed = 0; seed < 64 && !redrawn; ++seed)
    redrawn = assign_split("item", hash, seed, 0.5, 0.0) != assign_split("item", hash, 0, 0.5, 0.0);
  EXPECT_TRUE(redrawn);
  // A train fraction of 1.0 sends all 200 items to train, and fractions of 0.0 send all of them to
  // test.
  for (int i = 0; i < 200; ++i) {
    std::string item = "r" + std::to_string(i);
    EXPECT_EQ(assign_split(item, hash, 3, 1.0, 0.0), "train");
    EXPECT_EQ(assign_split(item, hash, 3, 0.0, 0.0), "test");
  }
  // The largest hashes round to 2^64 as doubles; they still fall below 1.0.
  EXPECT_LT(split_draw(std::numeric_limits<uint64_t>::max()), 1.0);
  // Doubles between 2^63 and 2^64 are spaced 2048 apart. A value 1001 below 2^64 is within half
  // that spacing, so it also rounds up to 2^64.
  EXPECT_LT(split_draw(std::numeric_limits<uint64_t>::max() - 1000), 1.0);
  // These two points fit a draw that is the hash's fraction of 2^64: 0 gives 0.0 and 2^63 gives
  // exactly 0.5.
  EXPECT_EQ(split_draw(0), 0.0);
  EXPECT_EQ(split_draw(uint64_t{1} << 63), 0.5);
}

TEST(BenchmarkVocabulary, FixedDocuments) {
  auto docs = benchmark_scoring_documents();
  ASSERT_EQ(docs.size(), 7u);
  EXPECT_EQ(docs[0].first, "answer_shapes/authority_decision.answer_shape.json");
  EXPECT_EQ(docs[4].first, "metrics/conformance_accuracy.metric.json");
  EXPECT_EQ(docs[6].first, "scoring_rules/conformancebench.scoring_rule.json");
  // The members come out as critical, description, metric_id, which is key order.
  EXPECT_EQ(*write_pretty_json_line(docs[2].second),
            "{\n  \"critical\": true,\n  \"description\": \"Fraction of deny/escalate/unknown cases answered "
            "'allow'. Critical: a false allow grants authority that does not exist.\",\n  \"metric_id\": "
            "\"false_allow_rate\"\n}\n");
  std::string shape = *write_pretty_json_line(docs[0].second);
  EXPECT_NE(shape.find("\"confidence\": {\n      \"maximum\": 1.0,\n      \"minimum\": 0.0,\n      \"type\": "
                       "\"number\"\n    },"),
            std::string::npos);
  // The enum array keeps its listed order, with reject after unknown, while object members are
  // sorted.
  EXPECT_NE(shape.find("\"enum\": [\n        \"allow\",\n        \"deny\",\n        \"escalate\",\n        "
                       "\"unknown\",\n        \"reject\"\n      ],"),
            std::string::npos);
}

}  // namespace
}  // namespace mq::ai

namespace mq::projection::ai_learning {
namespace {

TEST(BenchmarkVocabulary, WrittenInOrderIntoTheSink) {
  projection::ArtifactMap files;
  auto sink = projection::ArtifactSink::in_memory("cep_eval/", files);
  // The list starts with one earlier entry, so the seven paths are appended after it, giving 8.
  // The paths in the list carry no sink prefix, while the map keys do.
  std::vector<std::string> written{"earlier.json"};
  ASSERT_TRUE(write_benchmark_scoring_artifacts(sink, written));
  ASSERT_EQ(written.size(), 8u);
  EXPECT_EQ(written[1], "answer_shapes/authority_decision.answer_shape.json");
  EXPECT_EQ(written[3], "metrics/false_allow_rate.metric.json");
  EXPECT_EQ(written[7], "scoring_rules/conformancebench.scoring_rule.json");
  EXPECT_EQ(files.size(), 7u);
  // The stored file holds the same pretty JSON, with its trailing newline.
  EXPECT_EQ(files.at("cep_eval/scoring_rules/conformancebench.scoring_rule.json"),
            "{\n  \"critical_metric\": \"conformance_accuracy\",\n  \"penalties\": [\n    \"missed_failure\",\n"
            "    \"false_failure\",\n    \"wrong_failure_named\"\n  ],\n  \"scoring_rule_id\": \"conformancebench\"\n}\n");
}

}  // namespace
}  // namespace mq::projection::ai_learning
