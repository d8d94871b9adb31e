// The probes of the hash tables keyed by input, tallied only while a caller
// asks for it: a test holds a table's probes per key to a bound as the keys
// grow, where a timing would depend on the machine. Otherwise a lookup pays
// one read of a process-wide count of tallies: a thread-local read from a
// loaded module is a call, which a lookup would feel.
#pragma once

#include <atomic>
#include <cstdint>

namespace mq {

struct TableProbes {
  uint64_t probes = 0;  // slots read, or keys compared in a chain, by lookups and insertions

  static TableProbes* tallied() { return slot(); }

  // Adds `n` probes to this thread's tally, when one is kept.
  static void add(uint64_t n) {
    if (tallies().load(std::memory_order_relaxed) == 0) return;
    if (TableProbes* t = slot()) t->probes += n;
  }

  // Keeps `probes` as this thread's tally while it lives.
  class Tally {
   public:
    explicit Tally(TableProbes& probes) : previous_(slot()) {
      slot() = &probes;
      tallies().fetch_add(1, std::memory_order_relaxed);
    }
    ~Tally() {
      tallies().fetch_sub(1, std::memory_order_relaxed);
      slot() = previous_;
    }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

   private:
    TableProbes* previous_;
  };

 private:
  static std::atomic<uint32_t>& tallies() {
    static std::atomic<uint32_t> kept{0};
    return kept;
  }
  static TableProbes*& slot() {
    thread_local TableProbes* probes = nullptr;
    return probes;
  }
};

// The equality of a node-based table's keys, counting each comparison: a
// lookup compares the keys of its chain that share its hash, so the count
// is what a flood of one hash would make quadratic.
template <class Equal>
struct CountedEqual : Equal {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    TableProbes::add(1);
    return Equal::operator()(a, b);
  }
};

}  // namespace mq
