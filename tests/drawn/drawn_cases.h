// Graphs and policies drawn from the whole policy language, for the one
// differential tester that holds every way of evaluating a policy to the
// expansion (evaluate_policy_by_expansion). The same drawing serves three
// runs: a fixed-seed slice in the C++ tests, a libFuzzer target that draws
// from its input bytes, and a long run from any seed (bench/).
//
// A case is a log of graph writes and evaluations. The graph under test
// takes every write as it comes, its kept columns and indexes in step or
// not; each evaluation is held to the expansion over a graph made fresh
// from the log up to that point, so a cache that outlives a write shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "graph/elements.h"
#include "evaluation/route_table.h"
#include "graph/graph.h"
#include "policy/expression.h"
#include "policy/policy.h"

namespace mq::drawn {

// Choices from a fuzzer's bytes (zeros once they run out) or from a
// seeded generator (splitmix64), so that one drawing serves both.
class Choices {
 public:
  explicit Choices(uint64_t seed) : state_(seed), seeded_(true) {}
  explicit Choices(std::span<const uint8_t> bytes) : bytes_(bytes), seeded_(false) {}

  // A number in [0, n); 0 when n is 0.
  uint32_t below(uint32_t n);
  bool percent(uint32_t p) { return below(100) < p; }
  template <class T, size_t N>
  const T& pick(const T (&options)[N]) {
    return options[below(static_cast<uint32_t>(N))];
  }

 private:
  uint64_t next();
  uint64_t state_ = 0;
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool seeded_;
};

// One write to the graph, kept so that a fresh graph can be made from the
// writes before any evaluation.
struct Write {
  enum class Kind : uint8_t { AddEntity, AddFlow, ReplaceEntity, AddAssociation, Mode };
  Kind kind = Kind::AddEntity;
  std::optional<Entity> entity;  // AddEntity, ReplaceEntity
  std::optional<Flow> flow;      // AddFlow
  Uuid owner, owned;             // AddAssociation
  bool three_valued = false;     // Mode
};

struct Evaluate {
  Policy policy;
};

using Step = std::variant<Write, Evaluate>;

struct Case {
  uint64_t seed = 0;
  std::vector<Step> steps;
  // Made by hand, its expansion's cost known: never skipped as too costly
  // by the estimate, which counts a walk over a group as one over all.
  bool sized_by_hand = false;
};

// A case: a graph of 0 to 12 records per collection, then evaluations of
// drawn policies with writes between them. `reversed` draws the same
// records in the opposite order (the writes that make the graph first).
Case draw_case(Choices& choices, bool reversed);

// Cases of many records, each of its own values, no random drawing of
// the small slice meets: bindings past what a route keeps decisions or
// outcomes for, where it gives way to the walk. Run beside the drawn ones.
std::vector<Case> many_binding_cases();

// Cases of a grouping whose condition compares a keyed sum of each group
// with what the binding expects: the group holding the binding's key
// decides the answer, its levels such that the sum rounds in some orders
// (1e25 beside 0.000001) or is a plain decimal. In both record orders,
// with writes between evaluations. Run beside the drawn ones.
std::vector<Case> key_group_sum_cases();

// Cases of a least or greatest level of the entities whose keys differ
// from a flow's (three unequal keys; or one equal and one unequal, the
// second null or absent on some): the kept groups and shares folded less
// their candidates' classes. In both logics and record orders. Run beside
// the drawn ones.
std::vector<Case> unequal_key_best_cases();

// Cases of a sum or count over the entities whose keys differ from a
// flow's (either or both) beside a level against its quantity: several
// keys' records in a part taken whole, by tiers. In both logics and record
// orders. Run beside the drawn ones.
std::vector<Case> unequal_key_sum_cases();

// One policy drawn alone (the graph's members and names are fixed).
Expression draw_expression(Choices& choices);

// Applies one write to `graph`.
void apply(const Write& write, Graph& graph);

// What one evaluation gave: its answer or its error text.
struct Outcome {
  std::string text;  // "error: ..." or the answer and violations
  bool operator==(const Outcome&) const = default;
};

// Route names met (a fold's after kFoldPrefix), with how many evaluations
// met each; kTooCostly counts the evaluations skipped because expanding
// them whole would take too long.
using RouteTally = std::map<std::string, uint64_t>;
inline constexpr const char* kTooCostly = "(skipped: too costly to expand)";

// Rows of the route table met, with how many traced routes each: several
// rows share a name, and a row no case reaches is held to nothing.
using RowTally = std::map<Route, uint64_t>;

// Runs the case: each evaluation on the graph under test (every way the
// plan takes, traced into `routes` by name and into `rows` by row) against
// the expansion over a fresh graph. Returns the first difference, described
// with the policy, the writes and both outcomes, or a traced route whose
// name is not its row's; none when every evaluation agreed.
std::optional<std::string> run_case(const Case& c, RouteTally* routes, RowTally* rows = nullptr);

// A row's name, numbered among the rows sharing it ("KeyGroups 2"), for
// printing coverage.
std::string row_label(Route row);

// Every route name a trace can hold, read from the route table (a fold's
// with kFoldPrefix, as RouteTally names it): a tester that reaches none of
// a name's cases cannot hold that route to the reference.
inline constexpr const char* kFoldPrefix = "Fold";
const std::vector<std::string>& route_names();

}  // namespace mq::drawn
