// A strategy giving way at run time records the row met, never one the
// plan chooses: named there, a plan row fails to compile.
// refused: a_plan_row_met_at_run_time\(\)
#include "evaluation/evaluation_plan.h"

namespace mq {

void give_way(EvaluationPlan& plan, const expr::GroupBy& g) {
#ifdef REFUSED
  plan.ran(g, Route::KeyedPartsAggregations);
#else
  plan.ran(g, Route::KeyedPartsForKeyGroups);
#endif
}

}  // namespace mq
