// The benchmark ("cep_eval") family: AuthorityBench cases from the resolver's
// decisions, ConformanceBench cases from one of them, answer keys, the fixed
// vocabulary documents, a manifest, validation and reports.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "projection/ai_learning/benchmark_vocabulary.h"
#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::projection::ai_learning {

Expected<std::vector<std::string>> generate_cep_eval_dataset(const ai::AiLearningContext& context,
                                                             ArtifactSink& sink);

struct BenchmarkValidation {
  std::vector<BenchmarkCaseRecord> accepted;
  std::vector<ai::RejectedArtifact> rejected;
  uint64_t resolver_disagreements = 0;
};

BenchmarkCaseRecord build_authoritybench_case(const ai::AiLearningContext& context, const ai::AuthorityCase& c);
std::vector<BenchmarkCaseRecord> build_conformance_cases(const ai::AiLearningContext& context, const json::Value& base);
BenchmarkValidation run_benchmark_validation(std::vector<BenchmarkCaseRecord> candidates,
                                             const ai::AiLearningContext& context);

}  // namespace mq::projection::ai_learning
