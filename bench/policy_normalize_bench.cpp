// Normalise and hash long AND chains; the cost should grow like n log n.
#include <benchmark/benchmark.h>

#include <string>

#include "policy/normalize/normalized_expression.h"

namespace {

mq::Expression left_deep_and(int n) {
  // Operand names in scrambled order so that sorting does real work.
  auto name = [](int i) { return "v" + std::to_string((static_cast<long>(i) * 7919) % 1000003); };
  mq::Expression e = mq::Expression::variable(name(0));
  for (int i = 1; i < n; ++i)
    e = mq::Expression::binary(mq::BinaryOp::And, std::move(e), mq::Expression::variable(name(i)));
  return e;
}

void BM_NormalizeAndHashAndChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  mq::Expression e = left_deep_and(n);
  for (auto _ : state) {
    auto normal = mq::NormalizedExpression::make(e);
    benchmark::DoNotOptimize(normal.stable_hash);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_NormalizeAndHashAndChain)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity(benchmark::oNLogN);

// A conjunction of two-variable clauses: every operand is a Binary of the
// dual connective, which absorption has to consider.
mq::Expression clause_chain(int n) {
  auto clause = [](int i) {
    return mq::Expression::binary(mq::BinaryOp::Or, mq::Expression::variable("a" + std::to_string(i)),
                                  mq::Expression::variable("b" + std::to_string(i)));
  };
  mq::Expression e = clause(0);
  for (int i = 1; i < n; ++i) e = mq::Expression::binary(mq::BinaryOp::And, std::move(e), clause(i));
  return e;
}

void BM_NormalizeAndHashClauseChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  mq::Expression e = clause_chain(n);
  for (auto _ : state) {
    auto normal = mq::NormalizedExpression::make(e);
    benchmark::DoNotOptimize(normal.stable_hash);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_NormalizeAndHashClauseChain)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity(benchmark::oNLogN);

// x0 AND (x0 OR y0) AND x1 AND (x1 OR y1) ...: every clause is absorbed by
// the operand before it.
mq::Expression absorbing_chain(int n) {
  auto x = [](int i) { return mq::Expression::variable("x" + std::to_string(i)); };
  mq::Expression e = x(0);
  for (int i = 0; i < n / 2; ++i) {
    if (i > 0) e = mq::Expression::binary(mq::BinaryOp::And, std::move(e), x(i));
    auto clause = mq::Expression::binary(mq::BinaryOp::Or, x(i), mq::Expression::variable("y" + std::to_string(i)));
    e = mq::Expression::binary(mq::BinaryOp::And, std::move(e), std::move(clause));
  }
  return e;
}

void BM_NormalizeAndHashAbsorbingChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  mq::Expression e = absorbing_chain(n);
  for (auto _ : state) {
    auto normal = mq::NormalizedExpression::make(e);
    benchmark::DoNotOptimize(normal.stable_hash);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_NormalizeAndHashAbsorbingChain)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
