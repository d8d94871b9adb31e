// The policy methods of the Graph class: adding a policy, evaluating one
// over the graph, and the switch between two- and three-valued logic.
#include "python/entries.h"
#include "python/error_prefixes.h"
#include "python/evaluation.h"
#include "python/graph.h"
#include "evaluation/evaluate_policy.h"
#include "policy/policy.h"

namespace mq::py {
namespace {

// Adds the policy methods to the Graph class. read_policy is the one JSON reader shared by
// add_policy and evaluate_policy, so bad policy JSON fails the same way in both, under the
// InvalidPolicyJson prefix. add_policy changes the graph only after parsing succeeds, and reports
// a rejected add under AddPolicy. evaluate_policy runs the parsed policy against a const graph and
// reports engine errors under PolicyEvaluation. The last two methods set and read the graph's flag
// for two- or three-valued logic.
Result<mq::Policy> read_policy(std::string_view policy_json) {
  auto policy = mq::Policy::from_json(policy_json);
  if (!policy)
    return mq::unexpected(Failure::value(prefixed(ErrorPrefix::InvalidPolicyJson, policy.error().message())));
  return std::move(*policy);
}

Result<void> graph_add_policy(mq::Graph& graph, std::string_view policy_json) {
  auto policy = read_policy(policy_json);
  // The read failure already carries its prefix, so it is passed on unchanged rather than wrapped
  // a second time.
  if (!policy) return mq::unexpected(std::move(policy).error());
  auto added = graph.add_policy(std::move(*policy));
  // If the graph refuses the policy, the engine's message is wrapped under the AddPolicy prefix.
  if (!added) return mq::unexpected(Failure::value(prefixed(ErrorPrefix::AddPolicy, added.error().message())));
  return {};
}

// The policy is read and evaluated, never added; the graph is only read.
Result<mq::PolicyEvaluation> graph_evaluate_policy(const mq::Graph& graph, std::string_view policy_json) {
  auto policy = read_policy(policy_json);
  if (!policy) return mq::unexpected(std::move(policy).error());
  auto outcome = mq::evaluate_policy(*policy, graph);
  if (!outcome)
    return mq::unexpected(Failure::value(prefixed(ErrorPrefix::PolicyEvaluation, outcome.error().message())));
  return std::move(*outcome);
}

void graph_set_evaluation_mode(mq::Graph& graph, bool use_three_valued_logic) {
  graph.set_evaluation_mode(use_three_valued_logic);
}

// This is exposed as a plain method with no arguments, not as a property, so Python callers must
// call it.
bool graph_use_three_valued_logic(const mq::Graph& graph) { return graph.use_three_valued_logic(); }

constexpr CallableDescription kAddPolicy{"Graph", "add_policy", {"policy_json"}, 1};
constexpr CallableDescription kEvaluatePolicy{"Graph", "evaluate_policy", {"policy_json"}, 1};
constexpr CallableDescription kSetEvaluationMode{"Graph", "set_evaluation_mode", {"use_three_valued_logic"}, 1};

// add_policy and evaluate_policy have docstrings that hold only their signatures.
const GraphMethods policy_methods{
    method<kAddPolicy, &graph_add_policy>("add_policy($self, policy_json)\n--\n\n"),
    method<kEvaluatePolicy, &graph_evaluate_policy>("evaluate_policy($self, policy_json)\n--\n\n"),
    method<kSetEvaluationMode, &graph_set_evaluation_mode>(
        "set_evaluation_mode($self, use_three_valued_logic)\n--\n\n"
        "Set the evaluation mode for policy evaluation.\n"
        "When `use_three_valued_logic` is True, policies will use three-valued logic (True, False, NULL).\n"
        "When False, policies will use strict boolean logic (True, False)."),
    method_noargs<&graph_use_three_valued_logic>(
        "use_three_valued_logic",
        "use_three_valued_logic($self)\n--\n\n"
        "Get the current evaluation mode.\n"
        "Returns True if three-valued logic is enabled, False otherwise."),
};

}  // namespace
}  // namespace mq::py
