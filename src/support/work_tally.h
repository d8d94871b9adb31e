// The work of an operation, tallied only while a caller asks for it: a test
// holds a table's probes per key, or an evaluation's records read, to a
// bound as the input grows, where a timing would depend on the machine.
// Otherwise a count costs one relaxed read of a process-wide count of
// tallies kept: a thread-local read from a loaded module is a call, which a
// lookup in a table or a walk over records would feel.
#pragma once

#include <atomic>
#include <cstdint>

namespace mq {

// The kinds of tally that name counts of their own, listed once so that no
// two share a number.
enum class TallyKind : uint8_t { Probes = 0, Evaluation = 1, MembersMoved = 2, NameWork = 3, SearchWork = 4 };

struct WorkTally {
  uint64_t probes = 0;      // slots read, or keys compared in a chain, by lookups and insertions
                            // in the hash tables keyed by input
  uint64_t candidates = 0;  // records compared with the key a lookup wants, by a table's equality
                            // or by the predicate that confirms a lookup's candidate, whatever
                            // finds the candidates: a chain, a slot, or a walk over every record

  WorkTally() = default;

  // Which tally this is: 0 for one of the probes alone.
  uint8_t kind() const { return kind_; }

  // This thread's tally, when one is kept.
  static WorkTally* kept() {
    if (tallies().load(std::memory_order_relaxed) == 0) return nullptr;
    return slot();
  }

  // Keeps `work` as this thread's tally while it lives.
  class Tally {
   public:
    explicit Tally(WorkTally& work) : previous_(slot()) {
      slot() = &work;
      tallies().fetch_add(1, std::memory_order_relaxed);
    }
    ~Tally() {
      tallies().fetch_sub(1, std::memory_order_relaxed);
      slot() = previous_;
    }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

   private:
    WorkTally* previous_;
  };

 protected:
  // A tally that names counts of its own beside the probes says which it
  // is, so that a count of its kind goes to no tally of another.
  explicit WorkTally(TallyKind kind) : kind_(static_cast<uint8_t>(kind)) {}

 private:
  uint8_t kind_ = 0;

  static std::atomic<uint32_t>& tallies() {
    static std::atomic<uint32_t> kept{0};
    return kept;
  }
  static WorkTally*& slot() {
    thread_local WorkTally* work = nullptr;
    return work;
  }
};

}  // namespace mq
