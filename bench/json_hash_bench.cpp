// Canonical-JSON SHA-256 content hash of a ~10 MB generated document: parse,
// canonicalize and hash, and each step alone. bench/json_hash.py times the
// same work in CPython on the same document (same generator).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/content_hash.h"
#include "support/digests.h"
#include "support/json_read.h"
#include "support/json_write.h"

namespace {

// Deterministic document; bench/json_hash.py builds the identical text.
std::string generate_document(int records) {
  uint64_t state = 42;
  auto next = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  std::string s = "{\"schema\":\"bench/v1\",\"records\":[";
  char buf[64];
  for (int i = 0; i < records; ++i) {
    if (i) s += ',';
    uint64_t a = next(), b = next(), c = next(), d = next();
    std::snprintf(buf, sizeof buf, "%06d", i);
    s += "{\"id\":\"rec-";
    s += buf;
    s += "\",\"name\":\"Record number ";
    s += std::to_string(a % 100000);
    s += " with a \\\"quoted\\\" part\\nand a second line\",\"score\":";
    std::snprintf(buf, sizeof buf, "%llu.%02llu", static_cast<unsigned long long>(b % 10000),
                  static_cast<unsigned long long>(c % 100));
    s += buf;
    s += ",\"count\":" + std::to_string(c % 1000000);
    s += ",\"delta\":-" + std::to_string(d % 5000 + 1);
    s += ",\"active\":";
    s += (a & 1) ? "true" : "false";
    s += ",\"tags\":[\"alpha\",\"t" + std::to_string(b % 97) + "\",\"zeta\"]";
    s += ",\"meta\":{\"zone\":\"eu-" + std::to_string(d % 7) + "\",\"backup\":null,\"ratio\":0." +
         std::to_string(a % 9 + 1) + ",\"Owner\":\"team " + std::to_string(c % 31) + "\"}}";
  }
  s += "]}";
  return s;
}

const std::string& document() {
  static const std::string doc = generate_document(40000);
  return doc;
}

void BM_ParseCanonicalizeHash(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = mq::json::parse(doc);
    benchmark::DoNotOptimize(mq::canonical_json_hash(*v));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
  state.counters["doc_MB"] = static_cast<double>(doc.size()) / 1e6;
  state.SetLabel(mq::canonical_json_hash(*mq::json::parse(doc)));
}

void BM_Parse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(mq::json::parse(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// Parsing alone, with the parsed value freed outside the timing: the
// difference to BM_Parse is what freeing the value costs.
void BM_ParseWithoutFree(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = mq::json::parse(doc);
    state.PauseTiming();
    *v = mq::json::Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// Best of five runs of SHA-256 alone over the canonical text, in ms: the
// limit the canonical hash is measured against.
// Thread CPU time, as the benchmark's own rates use CPU time.
double sha256_alone_ms(const std::string& text) {
  auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  };
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    double t = now();
    benchmark::DoNotOptimize(mq::sha256_tagged_hex(text));
    best = std::min(best, now() - t);
  }
  return best;
}

void BM_CanonicalizeHash(benchmark::State& state) {
  auto v = mq::json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(mq::canonical_json_hash(*v));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document().size()));
  // Ours vs SHA-256 alone over the same canonical text, measured in this run.
  const double sha_ms = sha256_alone_ms(mq::json::canonical_json_string(*v));
  state.counters["sha256_alone_ms"] = sha_ms;
  state.counters["x_sha256_alone"] =
      benchmark::Counter(sha_ms / 1e3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Sha256Alone(benchmark::State& state) {
  const std::string text = mq::json::canonical_json_string(*mq::json::parse(document()));
  for (auto _ : state) benchmark::DoNotOptimize(mq::sha256_tagged_hex(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ParseCanonicalizeHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWithoutFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizeHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Alone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
