// Graph building and keyed lookup through the engine API: N entities, N
// resources and 2N flows, for N = 10k, 100k and (building) 1M. Both should
// grow linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "graph/graph.h"
#include "units/unit_registry.h"

namespace {

struct Built {
  mq::Graph graph;
  std::vector<mq::Uuid> entities, resources, flows;
};

Built build(int n) {
  Built b;
  mq::Unit kg = mq::unit_for_symbol("kg");
  b.entities.reserve(n);
  b.resources.reserve(n);
  b.flows.reserve(2 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    mq::Entity e("Entity" + std::to_string(i), "bench");
    b.entities.push_back(e.id);
    (void)b.graph.add_entity(std::move(e));
    mq::Resource r("Resource" + std::to_string(i), kg, "bench");
    b.resources.push_back(r.id);
    (void)b.graph.add_resource(std::move(r));
  }
  for (int i = 0; i < 2 * n; ++i) {
    mq::Flow f(b.resources[i % n], b.entities[i % n], b.entities[(i + 1) % n], mq::Decimal::from_i64(i));
    b.flows.push_back(f.id);
    (void)b.graph.add_flow(std::move(f));
  }
  return b;
}

void BM_BuildGraph(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Built b = build(n);
    benchmark::DoNotOptimize(b.graph.flow_count());
  }
  state.SetItemsProcessed(state.iterations() * 4 * n);
}

void BM_KeyedLookups(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Built b = build(n);
  for (auto _ : state) {
    size_t found = 0;
    for (const auto& id : b.entities) found += b.graph.get_entity(id) != nullptr;
    for (const auto& id : b.resources) found += b.graph.has_resource(id);
    for (const auto& id : b.flows) found += b.graph.get_flow(id) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 4 * n);
}

BENCHMARK(BM_BuildGraph)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedLookups)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
