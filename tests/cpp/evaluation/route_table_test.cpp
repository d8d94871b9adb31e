// The route table is the one list of what the trace can name: the drawn
// tester reads its names from it, each fold's under the tester's prefix,
// so that it lists every name the table holds (else a route goes
// untested) and none it lacks (else the tester waits for a route no code
// takes). Who may record a row is the table's too: a row met at run time
// must read apart from every row the plan chooses.
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "drawn/drawn_cases.h"
#include "evaluation/evaluation_plan.h"
#include "evaluation/route_table.h"

namespace mq {
namespace {

bool folds(Route route) {
  return route == Route::FoldByParts || route == Route::FoldWalkNameTaken ||
         route == Route::FoldWalkProjectionApart || route == Route::FoldWalkProjectionReadsNames ||
         route == Route::FoldWalkGivenWay;
}

TEST(RouteTable, NamesTheRoutesTheTesterReaches) {
  std::set<std::string> table;
  // The tester names a fold's route "Fold" and its name.
  for (const RouteRow& row : route_rows()) {
    EXPECT_EQ(fold_row(row.route), folds(row.route)) << row.name;
    table.insert(folds(row.route) ? "Fold" + std::string(row.name) : row.name);
  }
  std::set<std::string> tester;
  for (const std::string& name : drawn::route_names()) EXPECT_TRUE(tester.insert(name).second) << name;
  EXPECT_EQ(table, tester);
}

// A trace shows a row's name and its reason: a row met at run time that
// shared both with a plan row would trace as that choice, and the rows
// reached could not tell a fallback from it.
TEST(RouteTable, ARowMetAtRunTimeReadsApartFromEveryPlanRow) {
  size_t plan = 0, met = 0;
  for (const RouteRow& row : route_rows()) {
    (row.kind == RouteKind::Plan ? plan : met) += 1;
    if (row.kind != RouteKind::RunTime) continue;
    for (const RouteRow& chosen : route_rows())
      if (chosen.kind == RouteKind::Plan)
        EXPECT_FALSE(std::string(row.name) == chosen.name && std::string(row.why) == chosen.why)
            << drawn::row_label(row.route) << " traces as " << drawn::row_label(chosen.route);
  }
  EXPECT_GT(plan, 0u);
  EXPECT_GT(met, 0u);
}

// A grouping row runs the strategy its name says; a run-time walk runs the
// walk. Rows sharing a name share their strategy.
TEST(RouteTable, RowsOfOneNameRunOneStrategy) {
  std::map<std::string, GroupingRoute> by_name;
  for (const RouteRow& row : route_rows()) {
    const std::string name = row.name;
    if (name.rfind("Walk", 0) == 0 && !folds(row.route))
      EXPECT_EQ(grouping_route_of(row.route), GroupingRoute::Walk) << name;
    auto [it, inserted] = by_name.try_emplace(name, grouping_route_of(row.route));
    EXPECT_EQ(it->second, grouping_route_of(row.route)) << name;
  }
  EXPECT_EQ(by_name.at("KeyGroups"), GroupingRoute::KeyedParts);
  EXPECT_EQ(by_name.at("KeptByKey"), GroupingRoute::KeptByKey);
  EXPECT_EQ(by_name.at("ButKey"), GroupingRoute::ButKey);
}

}  // namespace
}  // namespace mq
