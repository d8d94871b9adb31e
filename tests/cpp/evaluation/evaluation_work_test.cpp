// One tally holds an evaluation's counts and the hash tables' probes: each
// count goes to the innermost tally kept on its thread, a count of the
// evaluation only to a tally of an evaluation, and nothing when none is kept.
#include <gtest/gtest.h>

#include <thread>

#include "evaluation/evaluation_work.h"
#include "support/table_probes.h"

namespace mq {
namespace {

TEST(EvaluationWork, CountsGoToTheInnermostTallyOfTheirKind) {
  EvaluationWork::walk(7);  // none kept: nowhere to go
  TableProbes::add(7);
  TableProbes outer;
  {
    TableProbes::Tally outer_tally(outer);
    TableProbes::add(2);
    EvaluationWork::walk(5);  // a tally of probes alone takes no walk
    EXPECT_EQ(EvaluationWork::tallied(), nullptr);
    EvaluationWork work;
    {
      EvaluationWork::Tally tally(work);
      EvaluationWork::walk(3);
      TableProbes::add(4);
      ASSERT_EQ(EvaluationWork::tallied(), &work);
      EvaluationWork::tallied()->looked_up += 1;
    }
    TableProbes::add(1);
    EvaluationWork::walk(9);
    EXPECT_EQ(work.walked, 3u);
    EXPECT_EQ(work.probes, 4u);
    EXPECT_EQ(work.looked_up, 1u);
  }
  EXPECT_EQ(outer.probes, 3u);
  TableProbes::add(5);
  EXPECT_EQ(outer.probes, 3u);
}

TEST(EvaluationWork, AnotherThreadsTallyTakesNoneOfThisThreadsCounts) {
  EvaluationWork work;
  EvaluationWork::Tally tally(work);
  std::thread other([] {
    EvaluationWork::walk(6);
    TableProbes::add(6);
    EXPECT_EQ(EvaluationWork::tallied(), nullptr);
  });
  other.join();
  EvaluationWork::walk(2);
  EXPECT_EQ(work.walked, 2u);
  EXPECT_EQ(work.probes, 0u);
}

}  // namespace
}  // namespace mq
