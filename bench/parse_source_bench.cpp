// Source text to syntax tree, to JSON document and to graph, for generated
// models of growing size: the time per declaration should stay flat.
#include <benchmark/benchmark.h>

#include <string>

#include "parser/syntax/ast_json.h"
#include "parser/ast_to_graph.h"
#include "parser/source_parser.h"

namespace {

// About `n` declarations: entities, resources, flows, roles, instances and
// policies in a fixed mix.
std::string model(int n) {
  // The namespace directive comes first, before any declaration.
  std::string s = "@namespace \"bench\"\n";
  // Six declarations per group, so n is rounded down to a multiple of 6; n = 1000 gives 166 groups
  // and 996 declarations.
  const int groups = n / 6;
  for (int i = 0; i < groups; ++i) {
    std::string k = std::to_string(i);
    s += "entity \"E" + k + "\"\n";
    s += "resource \"R" + k + "\" kg\n";
    s += "role \"Role" + k + "\"\n";
    // Flows go from E_i to E_(i/2), an entity already declared since i/2 ≤ i. The quantity is k
    // followed by ".5", so group 3 gets 3.5.
    s += "flow \"R" + k + "\" from \"E" + k + "\" to \"E" + std::to_string(i / 2) + "\" quantity " + k + ".5\n";
    s += "instance i" + k + " of \"E" + k + "\" { n: " + k + ", note: \"x\" }\n";
    // The upper bound grows with the group; group 0 gets f.quantity < 0.
    s += "policy P" + k + " as: forall f in flows: (f.quantity >= 0 and f.quantity < " + k + ")\n";
  }
  return s;
}

void BM_ParseSource(benchmark::State& state) {
  // The text is generated outside the loop, so only parsing is timed. Items processed uses the
  // requested n, not the rounded declaration count.
  const std::string text = model(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto ast = mq::ast::parse_source(text);
    benchmark::DoNotOptimize(ast);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AstJsonDocument(benchmark::State& state) {
  const std::string text = model(static_cast<int>(state.range(0)));
  // Parsed once, so only the conversion to a JSON document is timed.
  auto ast = mq::ast::parse_source(text);
  for (auto _ : state) {
    auto doc = mq::ast::ast_to_json_document(*ast);
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseToGraph(benchmark::State& state) {
  const std::string text = model(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Each iteration takes the whole path from text to graph.
    auto g = mq::ast::parse_to_graph(text);
    benchmark::DoNotOptimize(g);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Three sizes, each ten times the last, show whether time per declaration stays flat.
BENCHMARK(BM_ParseSource)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AstJsonDocument)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseToGraph)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
