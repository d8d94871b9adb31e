// Every way of evaluating a policy held to the expansion on graphs and
// policies drawn from the whole language, with writes between
// evaluations (tests/drawn/). A fixed slice of seeds; `bench/` and the
// fuzz target run any other for as long as wanted. The routes the slice
// reaches are counted by name and by row of the route table: a route no
// case reaches is held to nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "drawn/drawn_cases.h"
#include "support/time.h"

namespace mq::drawn {
namespace {

// The slice: about a minute and a half on one core; a tenth of it under
// the sanitizers, which run every instruction several times over and
// look for what the full slice does not (memory misuse), not for routes.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kSlice = 12000;
constexpr bool kWholeSlice = false;
#else
constexpr uint64_t kSlice = 120000;
constexpr bool kWholeSlice = true;
#endif

uint64_t from_environment(const char* name, uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

TEST(Differential, EveryRouteAgreesWithTheExpansion) {
  set_fixed_clock_for_testing(*parse_rfc3339("2024-06-01T12:00:00Z"));
  const uint64_t first = from_environment("MQ_DIFFERENTIAL_SEED", 1);
  const uint64_t cases = from_environment("MQ_DIFFERENTIAL_CASES", kSlice);
  RouteTally routes;
  RowTally rows;
  int shown = 0;
  uint64_t differing = 0;
  for (uint64_t seed = first; seed < first + cases; ++seed) {
    Choices choices(seed);
    const Case c = draw_case(choices, seed % 2 == 1);
    if (auto difference = run_case(c, &routes, &rows)) {
      ++differing;
      if (shown++ < static_cast<int>(from_environment("MQ_DIFFERENTIAL_SHOWN", 5))) ADD_FAILURE() << "seed " << seed << ":\n" << *difference;
    }
  }
  for (const Case& c : many_binding_cases())
    if (auto difference = run_case(c, &routes, &rows)) {
      ++differing;
      ADD_FAILURE() << "a case of many bindings:\n" << *difference;
    }
  for (const Case& c : key_group_sum_cases())
    if (auto difference = run_case(c, &routes, &rows)) {
      ++differing;
      ADD_FAILURE() << "a case of sums by key group:\n" << *difference;
    }
  for (const Case& c : unequal_key_best_cases())
    if (auto difference = run_case(c, &routes, &rows)) {
      ++differing;
      ADD_FAILURE() << "a case of a least or greatest by unequal keys:\n" << *difference;
    }
  for (const Case& c : unequal_key_sum_cases())
    if (auto difference = run_case(c, &routes, &rows)) {
      ++differing;
      ADD_FAILURE() << "a case of a sum by unequal keys:\n" << *difference;
    }
  std::string coverage;
  for (const auto& [name, count] : routes) coverage += "  " + name + ": " + std::to_string(count) + "\n";
  std::printf("cases %llu, differing %llu; routes reached:\n%s", static_cast<unsigned long long>(cases),
              static_cast<unsigned long long>(differing), coverage.c_str());
  std::printf("rows reached:\n");
  for (const RouteRow& row : route_rows())
    std::printf("  %-22s %9llu  %s\n", row_label(row.route).c_str(),
                static_cast<unsigned long long>(rows.contains(row.route) ? rows.at(row.route) : 0), row.when);
  // Every route the plan can name is reached by the whole slice.
  if (kWholeSlice && first == 1 && cases >= kSlice)
    for (const std::string& name : route_names())
      EXPECT_GT(routes[name], 0u) << "no drawn case reached the route " << name;
  // And every row of the route table: rows sharing a name are reached apart.
  if (kWholeSlice && first == 1 && cases >= kSlice)
    for (const RouteRow& row : route_rows())
      EXPECT_GT(rows[row.route], 0u) << "no drawn case reached the row " << row_label(row.route) << " (" << row.when
                                     << ")";
  for (const auto& [name, count] : routes) {
    if (name == kTooCostly) continue;
    bool known = false;
    for (const std::string& n : route_names()) known = known || name == n;
    EXPECT_TRUE(known) << "a trace names the route " << name << ", which the tester does not list";
  }
  set_fixed_clock_for_testing(std::nullopt);
}

}  // namespace
}  // namespace mq::drawn
