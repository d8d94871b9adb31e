// A strategy records the plan's choice only as the plan made it: it cannot
// make a plan row of its own to record in place of a row met at run time.
// refused: PlanRow.*private|private.*PlanRow
#include "evaluation/evaluation_plan.h"

namespace mq {

void give_way(EvaluationPlan& plan, const expr::GroupBy& g, const EvaluationPlan::GroupingChoice& choice) {
#ifdef REFUSED
  plan.ran(g, PlanRow(Route::KeyedPartsAggregations));
#else
  plan.ran(g, choice.row);
#endif
}

}  // namespace mq
