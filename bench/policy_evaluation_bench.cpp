// A ForAll policy over every flow of a graph, evaluated end to end (check,
// expansion, evaluation) in both logics. Cost per flow should stay flat from
// 10k to 100k flows: expansion and evaluation are linear and never recurse
// on the chain that the quantifier builds.
#include <benchmark/benchmark.h>

#include "graph/graph.h"
#include "evaluation/evaluate_policy.h"
#include "policy/policy.h"
#include "units/unit_registry.h"

namespace {

mq::Graph graph_with_flows(int64_t n) {
  mq::Graph g;
  mq::Entity a("A", "default"), b("B", "default");
  mq::Resource r("R", *mq::lookup_unit("kg"), "default");
  (void)g.add_entity(a);
  (void)g.add_entity(b);
  (void)g.add_resource(r);
  for (int64_t i = 0; i < n; ++i) (void)g.add_flow(mq::Flow(r.id, a.id, b.id, mq::Decimal::from_i64(i + 1)));
  return g;
}

mq::Policy for_all_positive() {
  using mq::Expression;
  auto condition = Expression::binary(mq::BinaryOp::GreaterThan, Expression::member_access("f", "quantity"),
                                      Expression::literal(mq::json::Value(0)));
  return mq::Policy("Positive", "default",
                    Expression::quantifier(mq::Quantifier::ForAll, "f", Expression::variable("flows"),
                                           std::move(condition)));
}

void BM_ForAllFlows(benchmark::State& state) {
  mq::Graph g = graph_with_flows(state.range(0));
  g.set_evaluation_mode(state.range(1) != 0);
  mq::Policy p = for_all_positive();
  for (auto _ : state) {
    auto r = mq::evaluate_policy(p, g);
    if (!r || !r->is_satisfied) state.SkipWithError("policy did not hold");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ForAllFlows)
    ->ArgNames({"flows", "three_valued"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
