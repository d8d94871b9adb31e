// The policy JSON reader, then the policy's normal form, its expression
// written back as JSON and read again, and its evaluation over an empty graph.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "graph/graph.h"
#include "evaluation/evaluate_policy.h"
#include "policy/expression_json.h"
#include "policy/normalize/normalized_expression.h"
#include "policy/policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto policy = mq::Policy::from_json(text);
  if (!policy) return 0;
  (void)policy->normalized();
  (void)mq::stable_hash(policy->expression);
  auto back = mq::expression_from_json(mq::expression_to_json(policy->expression));
  if (!back) {
    std::fprintf(stderr, "written expression does not read back: %s\n", back.error().message().c_str());
    std::abort();
  }
  const mq::Graph graph;
  (void)mq::evaluate_policy(*policy, graph);
  return 0;
}
