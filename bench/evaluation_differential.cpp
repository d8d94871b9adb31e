// The differential tester of every way of evaluating a policy, from any
// seed for as long as wanted:
//   evaluation_differential [--seed N] [--seconds S]
// (default: seed 1000000, 10 s: past the slice the C++ tests run). Prints
// each case that differs from the expansion, the cases run and the routes
// reached; exits 1 when any differed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drawn/drawn_cases.h"
#include "support/time.h"

int main(int argc, char** argv) {
  uint64_t seed = 1000000;
  double seconds = 10;
  for (int i = 1; i < argc; i += 2) {
    const bool valued = i + 1 < argc;
    if (valued && std::strcmp(argv[i], "--seed") == 0) {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (valued && std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::strtod(argv[i + 1], nullptr);
    } else {
      std::fprintf(stderr, "usage: %s [--seed N] [--seconds S]\n", argv[0]);
      return 2;
    }
  }
  mq::set_fixed_clock_for_testing(*mq::parse_rfc3339("2024-06-01T12:00:00Z"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  mq::drawn::RouteTally routes;
  uint64_t cases = 0, differing = 0;
  for (uint64_t s = seed; std::chrono::steady_clock::now() < until; ++s, ++cases) {
    mq::drawn::Choices choices(s);
    const mq::drawn::Case c = mq::drawn::draw_case(choices, s % 2 == 1);
    if (auto difference = mq::drawn::run_case(c, &routes)) {
      ++differing;
      std::printf("seed %llu:\n%s\n", static_cast<unsigned long long>(s), difference->c_str());
    }
  }
  std::printf("seeds %llu to %llu: %llu cases, %llu differing\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed + cases), static_cast<unsigned long long>(cases),
              static_cast<unsigned long long>(differing));
  for (const auto& [name, count] : routes) std::printf("  %-18s %llu\n", name.c_str(), static_cast<unsigned long long>(count));
  return differing ? 1 : 0;
}
