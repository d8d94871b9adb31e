// The work of one evaluation, tallied only while a caller asks for it: a
// test holds the work of a join to a bound as the graph grows, where a
// timing would depend on the machine. Nothing is counted, and nothing
// costs more than a test of one pointer, otherwise.
#pragma once

#include <cstdint>

namespace mq {

struct EvaluationWork {
  uint64_t indexed = 0;    // records read into a join's index
  uint64_t looked_up = 0;  // values looked up in a join's index
  uint64_t compared = 0;   // pairs of values compared one with the other in a lookup
  uint64_t walked = 0;     // items a walk decided, one by one or in blocks, and the records of the
                           // collections a subexpression handed to the expansion walks at least
  uint64_t probes = 0;     // slots or keys read by lookups in the hash tables of the evaluation

  // The tally of this thread's evaluation, when one is kept.
  static EvaluationWork* tallied() { return slot(); }

  // Keeps `work` as this thread's tally while it lives.
  class Tally {
   public:
    explicit Tally(EvaluationWork& work) : previous_(slot()) { slot() = &work; }
    ~Tally() { slot() = previous_; }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

   private:
    EvaluationWork* previous_;
  };

 private:
  static EvaluationWork*& slot() {
    thread_local EvaluationWork* work = nullptr;
    return work;
  }
};

}  // namespace mq
