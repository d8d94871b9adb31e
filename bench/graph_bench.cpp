// Graph building and keyed lookup through the engine API: N entities, N
// resources and 2N flows, for N = 10k, 100k and (building) 1M. Both should
// grow linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "module/closure.h"
#include "module/closure_graph.h"
#include "module/source_map.h"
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

// A typed model whose N instances each reference the one before by key,
// built through the module closure (the same road Graph.parse takes for a
// typed source, without its 2 MB boundary on the text): the cost per
// instance should stay flat.
std::string typed_model(int n) {
  std::string text = "@namespace \"bench\"\nentity \"Node\" {\n  key code: string\n  next: ref<Node> optional\n}\n"
                     "instance n0 of \"Node\" { code: \"c0\" }\n";
  for (int i = 1; i < n; ++i) {
    text += "instance n" + std::to_string(i) + " of \"Node\" { code: \"c" + std::to_string(i) + "\", next: \"c" +
            std::to_string(i - 1) + "\" }\n";
  }
  return text;
}

void BM_TypedInstancesReferencingAnother(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const mq::modules::SourceMap sources({mq::modules::SourceMap::Entry("main.qel", typed_model(n))});
  for (auto _ : state) {
    auto closure = mq::modules::resolve_module_closure(sources, "main.qel");
    if (!closure) {
      state.SkipWithError("closure failed");
      return;
    }
    auto graph = mq::modules::build_graph_from_closure(std::move(*closure));
    if (!graph || graph->entity_instances().size() != static_cast<size_t>(n)) {
      state.SkipWithError("build failed");
      return;
    }
    benchmark::DoNotOptimize(graph->entity_instances().size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_BuildGraph)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedLookups)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Every size runs for two seconds, so that 100k, like 1k, is measured over
// several iterations rather than one first run on untouched memory.
BENCHMARK(BM_TypedInstancesReferencingAnother)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
