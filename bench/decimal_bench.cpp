// Throughput of the decimal operations that aggregations and unit
// conversion run per item.
#include <benchmark/benchmark.h>

#include "support/decimal.h"

namespace {

// Six texts cover an integer, a negative value, a small fraction and long fractional parts.
const char* kTexts[] = {"12.50", "0.001", "45359237.1234", "-7.25", "100", "0.3333333333333333"};

void BM_DecimalParse(benchmark::State& state) {
  // i++ % 6 walks the texts in turn, so each parse gets the next one.
  size_t i = 0;
  for (auto _ : state) {
    auto d = mq::Decimal::parse(kTexts[i++ % 6]);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DecimalParse);

void BM_DecimalToString(benchmark::State& state) {
  // Parsed once before the loop, so only formatting is timed.
  auto d = *mq::Decimal::parse("45359237.1234");
  for (auto _ : state) benchmark::DoNotOptimize(d.to_string());
}
BENCHMARK(BM_DecimalToString);

void BM_DecimalSum(benchmark::State& state) {
  auto a = *mq::Decimal::parse("0.001");
  for (auto _ : state) {
    // Each iteration starts from a default Decimal and adds 0.001 a thousand times; items
    // processed counts every add.
    mq::Decimal sum;
    for (int k = 0; k < 1000; ++k) sum = *sum.checked_add(a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DecimalSum);

void BM_DecimalConvert(benchmark::State& state) {
  // value x from-factor / to-factor, as a unit conversion does.
  auto v = *mq::Decimal::parse("1500");
  auto from = *mq::Decimal::parse("0.001");
  auto to = *mq::Decimal::parse("0.45359237");
  for (auto _ : state) {
    // Computes 1500 × 0.001 / 0.45359237, a multiply followed by a divide, each checked.
    auto r = v.checked_mul(from)->checked_div(to);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalConvert);

void BM_DecimalFromF64(benchmark::State& state) {
  // One fixed double, so every iteration converts the same value.
  double x = 123.456;
  for (auto _ : state) {
    auto d = mq::Decimal::from_f64(x);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DecimalFromF64);

void BM_DecimalToF64(benchmark::State& state) {
  auto d = *mq::Decimal::parse("123.456");
  for (auto _ : state) benchmark::DoNotOptimize(d.to_f64());
}
BENCHMARK(BM_DecimalToF64);

}  // namespace

BENCHMARK_MAIN();
