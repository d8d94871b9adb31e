// Reading a ~5 MB authority configuration (2,000 sources, 200 transforms,
// 50 packs of 200 policies): the text path (`from_json`), the packs on the
// value path, and the generic JSON reader on the same text as reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "authority/types/config.h"
#include "authority/types/pack.h"
#include "support/json_read.h"

namespace {

// Builds the whole configuration as one JSON string: 2,000 fact sources, 200 transforms and 50
// packs of 200 policies each, 10,000 policies in all. Every id carries its loop index, so no two
// entries of one array share an id.
std::string generate_config() {
  // One purity object with every flag false, pasted unchanged into each transform.
  const std::string purity =
      R"({"network_access":false,"filesystem_access":false,"clock_access":false,"random_access":false,"side_effects":false,"global_state_access":false})";
  std::string s = R"({"resolver_semantics_version":"1.0","specificity_profile":{"id":"default","dimensions":["resource","actor","condition"],"scoring_rules":{"resource":2},"hash":"ph"},)";
  s += R"("unknown_handling":{"permission":{"default":"deny"},"prohibition":{"default":"deny"},"obligation":{"default":"escalate"},"override_":{"default":"deny"}},)";
  s += R"("fact_sources":[)";
  for (int i = 0; i < 2000; ++i) {
    // A comma goes before every element but the first, which keeps the array valid JSON; the
    // transform, pack and policy loops do the same.
    if (i) s += ',';
    const std::string n = std::to_string(i);
    // signature_required is true only when i % 3 == 0 (sources 0, 3, 6, ...). The latency cycles
    // through 50 to 249 ms, and the owner is one of 17 teams.
    s += R"({"id":"source-)" + n + R"(","source_class":"system_of_record","allowed_paths":["org.)" + n +
         R"(.","employee.grade"],"evidence_required":false,"signature_required":)" + (i % 3 ? "false" : "true") +
         R"(,"max_response_latency_ms":)" + std::to_string(50 + i % 200) +
         R"(,"health_endpoint":"https://health.example/)" + n + R"(","owner":"team )" + std::to_string(i % 17) +
         R"(","recovery_hint":"page the on-call owner"})";
  }
  s += R"(],"fact_transforms":[)";
  for (int i = 0; i < 200; ++i) {
    if (i) s += ',';
    const std::string n = std::to_string(i);
    // Each transform has a hash of sixteen 'a' characters and two inputs, the second with an empty
    // source_classes list.
    s += R"({"id":"transform-)" + n + R"(","version":"1.)" + n + R"(","hash":"sha256:)" + std::string(16, 'a') +
         R"(","inputs":[{"fact_path":"org.)" + n + R"(.grade","source_classes":["system_of_record","attested"]},{"fact_path":"org.)" +
         n + R"(.level","source_classes":[]}],"output":{"fact_path":"derived.)" + n + R"("},"purity":)" + purity +
         R"(,"determinism_tests":["test-)" + n + R"("]})";
  }
  s += R"(],"authority_packs":[)";
  for (int p = 0; p < 50; ++p) {
    if (p) s += ',';
    const std::string pn = std::to_string(p);
    // The pack hash is "h" followed by the pack number, so pack 7 gets "h7".
    s += R"({"id":"pack-)" + pn + R"(","version":"1","semantics_version":"1.0","required_specificity_profile":"default","hash":"h)" +
         pn + R"(","owner":"governance","policies":[)";
    for (int i = 0; i < 200; ++i) {
      if (i) s += ',';
      // The policy id joins pack and policy numbers; pack 3, policy 17 gives "policy-3-17", which
      // keeps ids unique across packs.
      const std::string n = pn + "-" + std::to_string(i);
      // The modality follows i % 4: 0 is Prohibition, 1 and 3 are Permission, 2 is Obligation.
      // Each pack therefore holds 50 prohibitions, 100 permissions and 50 obligations, with
      // priority i % 10 and one of 20 resource types.
      s += R"({"policy_id":"policy-)" + n + R"(","modality":")" +
           (i % 4 == 0 ? "Prohibition" : i % 4 == 1 ? "Permission" : i % 4 == 2 ? "Obligation" : "Permission") +
           R"(","priority":)" + std::to_string(i % 10) + R"(,"applies_to":{"action":"read","resource.type":"doc-)" +
           std::to_string(i % 20) + R"("},"when":{"region":{"__neq":"eu"}},"requires_fact":[{"fact_path":"employee.grade","allowed_source_classes":["system_of_record"],"max_age":[3600,0]}],"semantics_version":"1.0","description":"Readers of documents of this type may proceed while the grade fact is fresh; policy number )" +
           n + R"("})";
    }
    // Closes this pack's policies array and the pack object.
    s += "]}";
  }
  // Closes authority_packs, then appends the trailing top-level fields and closes the root object.
  s += R"(],"strict_mode":false,"compatibility_lowering_version":"1","resolver_version":"r1"})";
  return s;
}

// The function-local static builds the text once, on first call, so generation stays outside every
// timed loop and all benchmarks and main read the same document.
const std::string& document() {
  static const std::string doc = generate_config();
  return doc;
}

// Reads each raw pack value of an already-read config again through from_value and discards the
// result; DoNotOptimize keeps the call from being dropped.
void read_packs(const mq::authority::AuthorityEnvironmentConfig& c) {
  for (const auto& raw : c.authority_packs) benchmark::DoNotOptimize(mq::authority::AuthorityPack::from_value(raw));
}

void BM_ConfigFromJson(benchmark::State& state) {
  // Each iteration reads the full text. Bytes are counted as iterations times document size, the
  // same measure the reference row uses.
  for (auto _ : state) benchmark::DoNotOptimize(mq::authority::AuthorityEnvironmentConfig::from_json(document()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void BM_PacksFromValue(benchmark::State& state) {
  // The config is read once, outside the loop, so only the pack value path is timed. Its rate is
  // still credited with the whole document size, which keeps its MB/s on the same scale as the
  // other rows.
  auto c = mq::authority::AuthorityEnvironmentConfig::from_json(document());
  for (auto _ : state) read_packs(*c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void BM_JsonParseReference(benchmark::State& state) {
  // Generic parse of the same text with no configuration reading: the baseline for both ratios.
  for (auto _ : state) benchmark::DoNotOptimize(mq::json::parse(document()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

BENCHMARK(BM_ConfigFromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacksFromValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseReference)->Unit(benchmark::kMillisecond);

// Best of several runs, in MB/s.
template <class F>
double megabytes_per_second(F f) {
  // Starts far above any real time, so the first run always replaces it.
  double best = 1e30;
  // Eight runs; the shortest steady_clock time wins. The rate is size / 1e6 / best, so 5 MB in
  // 0.05 s gives 100 MB/s.
  for (int i = 0; i < 8; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return static_cast<double>(document().size()) / 1e6 / best;
}

}  // namespace

// Runs the registered benchmarks first, then prints its own best-of-eight table.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Reads once to confirm the document is accepted and to supply the config whose packs the second
  // row times. If reading fails, it prints the error and exits 1.
  auto config = mq::authority::AuthorityEnvironmentConfig::from_json(document());
  if (!config) {
    std::printf("configuration did not read: %s\n", config.error().message().c_str());
    return 1;
  }
  // Each ratio divides our rate by the reference rate; above 1 means faster than the generic
  // parse.
  const double ours = megabytes_per_second([] { (void)mq::authority::AuthorityEnvironmentConfig::from_json(document()); });
  const double packs = megabytes_per_second([&] { read_packs(*config); });
  const double reference = megabytes_per_second([] { (void)mq::json::parse(document()); });
  std::printf("document %.2f MB\n", static_cast<double>(document().size()) / 1e6);
  // Column widths match the row format used below.
  std::printf("%-28s %10s %10s %8s\n", "row", "ours MB/s", "ref MB/s", "ratio");
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "config from_json vs parse", ours, reference, ours / reference);
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "packs value path vs parse", packs, reference, packs / reference);
  return 0;
}
