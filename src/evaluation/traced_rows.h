// The rows a grouping's route records, by who may name them. The plan
// chooses plan rows; a strategy records the plan's choice as the plan made
// it, or names a row it meets at run time. A row named where the other
// kind belongs fails to compile: a fallback inside a strategy can never be
// traced under a row whose reason is a check the plan makes, and the plan
// never chooses what only a strategy meets.
#pragma once

#include "evaluation/route_table.h"

namespace mq {

class EvaluationPlan;

// Never defined: a constant evaluation reaching one fails, naming it.
void a_run_time_row_chosen_by_the_plan();
void a_plan_row_met_at_run_time();

// A row the plan chose. Only the plan makes one (a strategy passes on the
// one its choice holds), and only from a plan row.
class PlanRow {
 public:
  constexpr operator Route() const { return route_; }

 private:
  friend class EvaluationPlan;
  consteval PlanRow(Route route) : route_(route) {
    if (route_row(route).kind != RouteKind::Plan) a_run_time_row_chosen_by_the_plan();
  }
  Route route_;
};

// A row a strategy meets as it runs, in place of the route chosen or
// within it: only a run-time row.
class RunTimeRow {
 public:
  consteval RunTimeRow(Route route) : route_(route) {
    if (route_row(route).kind != RouteKind::RunTime) a_plan_row_met_at_run_time();
  }
  constexpr operator Route() const { return route_; }

 private:
  Route route_;
};

// What a strategy records as it runs: the plan's choice, or a row met at
// run time. A row named where it is recorded is one met at run time.
class RanRow {
 public:
  constexpr RanRow(PlanRow chosen) : route_(chosen) {}
  constexpr RanRow(RunTimeRow met) : route_(met) {}
  consteval RanRow(Route met) : RanRow(RunTimeRow(met)) {}
  constexpr operator Route() const { return route_; }

 private:
  Route route_;
};

}  // namespace mq
