// One member of a keyed walk's records (keyed_walk.h) folded for an
// aggregation whose filter holds a key test: the values of each class of
// records, and of each key's share of a class, summed, counted and their
// least and greatest kept, so that the records a decision keeps are folded
// from their parts rather than walked. A part where the test holds is the
// key's share; where it fails, the class's values but the share's (the sum
// and count less the share's, the least and greatest from the best key of
// the class other than the value's); where it meets null, the whole class.
// Only integers of magnitude at most 2^53 are folded so: their sums are
// exact in any order, as the decimal sum of them in walk order is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "evaluation/decimal_fold.h"
#include "evaluation/keyed_walk.h"
#include "evaluation/records.h"

namespace mq {

class KeyFolds {
 public:
  // None when a record's member holds a value that is no such integer
  // (one the aggregation skips, null or absent say, is no value).
  static std::optional<KeyFolds> build(const KeyedRecords& records, const RecordReader& reader,
                                       std::string_view field);

  // The values of the records some parts keep: their sum, how many (none
  // when 0), the least and the greatest.
  struct Totals {
    __int128 sum = 0;
    uint64_t count = 0;
    int64_t least = 0, greatest = 0;
    void add(int64_t v);
    void add(const Totals& t);
  };
  // Those of the records `kept` keeps.
  Totals total(const KeyedRecords& records, const KeptParts& kept);
  // Whether some record holds there a value that is neither such an
  // integer nor null: the folds skip it, as an aggregation does, where a
  // comprehension's projection would read it.
  bool holds_others() const { return others_; }

  // The values of the records `kept` keeps into `fold`, which holds none
  // yet, as adding them in walk order gives.
  void fold(const KeyedRecords& records, const KeptParts& kept, DecimalFold& fold);
  // The same apart: the values of part i into folds[into[i]], each fold
  // that some part goes into holding none yet.
  void fold_apart(const KeyedRecords& records, const KeptParts& kept, const std::vector<uint32_t>& into,
                  std::vector<DecimalFold>& folds);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Part i's values into into(i).
  template <class Into>
  void add_parts(const KeyedRecords& records, const KeptParts& kept, Into&& into);
  bool others_ = false;
  // A class's best value of one direction: the key whose share holds it,
  // and the best of the other keys' shares.
  struct Best {
    uint32_t key = kNone;
    int64_t value = 0;
    bool other_set = false;
    int64_t other = 0;
    void offer(uint32_t key, int64_t v, bool least);
    // The best of the class but key `key`'s share; false when none.
    bool but(uint32_t key, int64_t& out) const;
  };
  std::vector<Totals> classes_;  // by class
  std::vector<Totals> shares_;   // by share
  std::vector<Best> least_, greatest_;  // by class
  std::vector<uint32_t> share_of_;  // by class: the value's key's share, while folding
};

}  // namespace mq
