// The cases of the benchmark ("cep_eval") family: AuthorityBench cases from
// the resolver's decisions, ConformanceBench cases from one of them, and the
// validation that decides which are written.
#pragma once

#include <cstdint>
#include <vector>

#include "projection/ai_learning/benchmark_vocabulary.h"
#include "projection/ai_context.h"
#include "support/json_value.h"

namespace mq::projection::ai_learning {

struct BenchmarkValidation {
  std::vector<BenchmarkCaseRecord> accepted;
  std::vector<ai::RejectedArtifact> rejected;
  uint64_t resolver_disagreements = 0;
};

BenchmarkCaseRecord build_authoritybench_case(const ai::AiLearningContext& context, const ai::AuthorityCase& c);
std::vector<BenchmarkCaseRecord> build_conformance_cases(const ai::AiLearningContext& context, const json::Value& base);
BenchmarkValidation run_benchmark_validation(std::vector<BenchmarkCaseRecord> candidates,
                                             const ai::AiLearningContext& context);

// Same-named roles or resources in two namespaces give one tuple twice. A
// later accepted AuthorityBench case whose id is taken gets an id that also
// names its role and resource refs, so each accepted case keeps its own files.
void give_accepted_cases_their_own_ids(std::vector<BenchmarkCaseRecord>& accepted);

}  // namespace mq::projection::ai_learning
