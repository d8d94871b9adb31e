// The AI-learning datasets built from the learning context: per family the
// records that are written, with what validation set aside, before any text.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "projection/ai_context.h"
#include "projection/ai_learning/benchmark_cases.h"
#include "projection/ai_learning/llm_records.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::ai_learning {

struct LlmDataset {
  uint64_t generated = 0;
  std::vector<LlmRecord> accepted;  // with ids and splits, in generation order
  std::vector<ai::RejectedArtifact> rejected;
  std::map<std::string, uint64_t> rejection_counts;
  std::vector<std::string> warnings;
  std::set<std::string> known_refs;
};

struct GraphMlNode {
  std::string node_id;
  std::string name;
  std::string node_type;
  std::string ns;
};

struct GraphMlEdge {
  std::string edge_id;
  std::string edge_type;
  std::string source;
  std::string target;
  std::map<std::string, std::string> attributes;
};

struct GraphMlSample {
  std::string sample_id;
  std::string role_ref;
  std::string operation;
  std::string resource_ref;
  std::string label;
  std::string reason;
  std::string resolver_reason_code;
  std::vector<std::string> applicable_policies;
};

struct GraphMlDataset {
  std::vector<GraphMlNode> nodes;  // by node id
  std::vector<GraphMlEdge> edges;  // by edge id, both ends known
  std::vector<ai::RejectedArtifact> rejected;
  std::vector<GraphMlSample> positives;
  std::vector<GraphMlSample> negatives;
  std::map<std::string, std::vector<std::string>> masks;  // split name to node ids
  std::vector<std::string> warnings;
};

// Each fails with the authority-environment text when a family the recipe
// asks for needs the resolver and there is none.
ExportResult<LlmDataset> build_llm_dataset(const ai::AiLearningContext& context);
ExportResult<GraphMlDataset> build_graph_ml_dataset(const ai::AiLearningContext& context);
ExportResult<BenchmarkValidation> build_benchmark_dataset(const ai::AiLearningContext& context);

}  // namespace mq::projection::ai_learning
