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

namespace mq::ai {

Expected<std::vector<std::string>> generate_cep_eval_dataset(const AiLearningContext& context,
                                                             projection::ArtifactSink& sink);

struct BenchmarkValidation {
  std::vector<BenchmarkCaseRecord> accepted;
  std::vector<RejectedArtifact> rejected;
  uint64_t resolver_disagreements = 0;
};

BenchmarkCaseRecord build_authoritybench_case(const AiLearningContext& context, const AuthorityCase& c);
std::vector<BenchmarkCaseRecord> build_conformance_cases(const AiLearningContext& context, const json::Value& base);
BenchmarkValidation run_benchmark_validation(std::vector<BenchmarkCaseRecord> candidates,
                                             const AiLearningContext& context);

}  // namespace mq::ai
