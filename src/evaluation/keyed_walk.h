// A quantifier whose condition holds a key test among other conjuncts
// (keyed_shape.h), decided for one value of the bindings around it without
// walking its records. Records are put into groups by what their conjuncts
// on the item expand to, whether their key is null, their partition, and
// what decides the parts on both sides for every value but a comparison's
// bool (its member null, no number or a number; all a part reads, for any
// other part): each group's conjuncts are decided once. A group's records
// are told apart into classes by all the parts on both sides read of them.
// For one value the key test holds on the records of its key, fails on the
// other keyed records and meets null on the rest (key_index.h): the records
// of the classes holding another key test's candidates are decided by
// class; the rest, the value's key's share of each group and the others,
// by group, once per group where no bool its comparisons give changes the
// outcome, else by class, or, beside other key tests, by tier (the
// records reading alike every part on both but those key tests: all but
// their candidates read alike), where only the outcome or the sums of
// what is kept are asked. The fold over the records is a fold over those
// parts, the first error taken at the first record (in walk order) of a
// part that fails: a value costs its key's groups, the candidates' classes
// and the groups, never every record or class.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "evaluation/decision_key.h"
#include "evaluation/entry_kept.h"
#include "evaluation/key_index.h"
#include "evaluation/key_column.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/quantifier_fold.h"
#include "evaluation/records.h"
#include "policy/expression.h"
#include "policy/policy_error.h"
#include "support/json_value.h"

namespace mq {

class PartKeyTests;

// What one conjunct of an item's condition expands to: its expansion
// error, or a literal, or another expression; and its outcome as the
// evaluation of the expanded condition meets it.
struct Conjunct {
  std::optional<PolicyError> failed;
  std::optional<json::Value> literal;
  PolicyExpected<TriState> value = TriState::Unknown;
};

// The outcome of a literal as the evaluation of a condition meets it.
using LiteralTruth = std::function<PolicyExpected<TriState>(const json::Value&)>;

// A conjunct as a decision reads it, added to `key`: what it expands to
// (its error, its literal, or neither) and how it is met (its outcome or
// its error). Two added alike expand alike, and are met alike.
void add_conjunct(DecisionKey& key, const Conjunct& c);
// What it expands to alone.
void add_expansion(DecisionKey& key, const Conjunct& c);

// What a key test expands to on a record, as a condition: its literal,
// or its outcome under each NOT.
Conjunct key_test_conjunct(const KeyTestExpansion& test, const LiteralTruth& truth);

// The records a keyed decision keeps, by part: the `count` records of
// class `at` that the key test meets as `outcome`, for the value `value`,
// the first of them (in walk order) at ordinal `first`. With `by_group`
// asked, a part may be the key's whole share of group `at` (`group`);
// with `sums_only` too (only sums and counts are read of them), less a
// class's share that is not kept (`minus`), or a tier's records the test
// meets as `outcome` (`tier`).
struct KeptParts {
  struct Part {
    uint32_t at = 0;
    KeyOutcome outcome = KeyOutcome::Holds;
    uint32_t count = 0;
    uint32_t first = 0;
    bool group = false;
    bool minus = false;
    bool tier = false;  // a tier's (keyed_walk.h), asked with sums_only
    // A whole group's part less the records its classes
    // excluded[excluded_begin .. excluded_end) (in their order in the
    // group) hold, each of those met its own way elsewhere.
    uint32_t excluded_begin = 0;
    uint32_t excluded_end = 0;
  };
  KeyValue value;
  std::vector<Part> parts;
  std::vector<uint32_t> excluded;
  bool by_group = false;
  bool sums_only = false;
};

class KeyedRecords {
 public:
  // The partition of records in none.
  static constexpr uint32_t kApart = UINT32_MAX;
  // What the parts on both sides expand to for one record under the
  // bindings of one value, appended in order.
  using BothParts = std::function<void(const RecordRef&, std::vector<Conjunct>&)>;
  // The member the comparison that is part `part` on both sides reads of
  // a record (null where it holds none).
  using Compared = std::function<json::Value(const RecordRef&, size_t part)>;
  enum : uint8_t { kNullRead = 0, kNumberRead = 1, kOtherRead = 2, kNotCompared = 3 };
  // What the parts on both sides read of one record, part by part: the
  // members each reads (a field each, so that records written alike read
  // alike), and how each is decided for every value but a comparison's
  // bool (shape.both_item): its member null, a number or neither
  // (kNullRead, kNumberRead, kOtherRead), else by all it reads
  // (kNotCompared). Kept across records: clearing it keeps its room.
  struct BothReads {
    DecisionKey reads;
    std::vector<uint32_t> ends;  // by part: where its field ends in reads
    std::vector<uint8_t> as;     // by part
    void clear() {
      reads.clear();
      ends.clear();
      as.clear();
    }
    void add_text(std::string_view read, uint8_t read_as) {
      reads.text(DecisionKey::Tag::Reads, read);
      close(read_as);
    }
    void add_numbers(std::span<const uint32_t> numbers, uint8_t read_as) {
      reads.numbers(DecisionKey::Tag::Numbers, numbers);
      close(read_as);
    }
    size_t parts() const { return ends.size(); }
    // Part i's field, its tag and length included.
    std::string_view part(size_t i) const {
      const size_t begin = i == 0 ? 0 : ends[i - 1];
      return std::string_view(reads.bytes()).substr(begin, ends[i] - begin);
    }

   private:
    void close(uint8_t read_as) {
      ends.push_back(static_cast<uint32_t>(reads.bytes().size()));
      as.push_back(read_as);
    }
  };
  // For record r: what each conjunct on the item expands to, appended to
  // `out` in order; and what the parts on both sides read of it, into
  // `both`.
  using ItemParts = std::function<void(const RecordRef& r, std::vector<Conjunct>& out, BothReads& both)>;

  // `index` holds the collection's records by the shape's key member, and
  // outlives these. With `partition`, records of different partitions
  // (`partition(r)`, a grouping's groups say) are never of one class, so
  // that what a decision keeps is kept apart by partition.
  // `part_indexes`: for each part on both that is a key test
  // (shape.both_keys), the collection's records by its member, else null.
  static KeyedRecords build(const KeyIndex& index, const KeyedShape& shape, const ItemParts& conjuncts,
                            const std::vector<const KeyIndex*>& part_indexes,
                            const std::function<uint32_t(const RecordRef&)>& partition = {});

  size_t size() const { return index_->size(); }
  const RecordRef& record(size_t i) const { return index_->record(i); }
  // Whether it was built for this shape's key and conjuncts on the item.
  bool built_for(const KeyedShape& shape) const {
    return key_leaf_ == shape.key_leaf && inner_ == shape.inner && both_ == shape.both;
  }

  // With `reading`, the caller's note for every value whose names around
  // read alike but for the keys (the key test's and the part keys', their
  // nulls included): where no record but a part key's candidates is kept
  // or meets an error for the first such value, none is for any, whatever
  // its keys, and a later exactly-one decision costs its candidates'
  // classes alone.
  struct Reading {
    bool known = false;
    bool others_unkept = false;
  };
  // With `literals`, for this value: what each part on both sides folds
  // to on a record, known off how its member meets a comparison (null, a
  // number, neither; by kNullRead, kNumberRead, kOtherRead): a bool
  // literal, either, and no error (kSomeBool); the null literal
  // (kNullLiteral); or not known (kUnknownLiteral), the part expanded.
  // Where the key test does not hold on a group's records and every bool
  // the parts could give leaves its condition as it is, that condition
  // is taken without expanding any part of its records.
  enum : uint8_t { kUnknownLiteral = 0, kSomeBool = 1, kNullLiteral = 2 };
  using PartLiterals = std::vector<std::array<uint8_t, 3>>;
  // What a decision is asked besides the quantifier's outcome (Asked):
  // nothing;
  struct OutcomeAlone {};
  // nothing, a group whose records an ordering's bools tell apart
  // decided by its classes ordered by the member `compared` reads (the
  // bools change at one place, found by halving, and each side's records
  // are counted, not visited);
  struct OutcomeInOrder {
    std::reference_wrapper<const Compared> compared;
  };
  // the records whose condition expands to the literal true, in walk
  // order (as an aggregation's filter keeps them), up to the first record
  // whose condition fails to expand;
  struct KeepRecords {
    std::reference_wrapper<std::vector<RecordRef>> kept;
  };
  // or the same as parts of classes, each record of a part kept (set
  // only when no record's condition fails to expand).
  struct KeepParts {
    std::reference_wrapper<KeptParts> parts;
  };
  using Asked = std::variant<OutcomeAlone, OutcomeInOrder, KeepRecords, KeepParts>;
  // One decision: the quantifier's outcome for `value` on the other side
  // of the key test, the conjuncts on the bindings around expanding to
  // `outer`. `both` expands the parts on both sides for a record;
  // `part_values` holds, for each of them that is a key test, the value
  // on its other side. `found`, where not empty: the value's place in
  // the index (found[0]) and each part key's value's in its own
  // (found[1 + part]), known beforehand, so that neither `value` nor
  // `part_values` is read.
  struct Request {
    Quantifier quantifier;
    const KeyedShape& shape;
    const json::Value& value;
    const std::vector<Conjunct>& outer;
    const BothParts& both;
    const std::vector<json::Value>& part_values;
    const LiteralTruth& truth;
    Asked asked = OutcomeAlone{};
    std::optional<Reading> reading;
    std::span<const std::array<uint8_t, 3>> literals;  // by part; empty for none known
    std::span<const KeyValue> found;
  };
  // Beside deciding each group once, what a decision took: some group by
  // its classes, the bools its comparisons give changing its outcome (or
  // unknown off its first record); some group by its classes in a
  // compared member's order. The trace shows both.
  struct Ran {
    bool by_class = false;
    bool by_order = false;
  };
  struct Decision {
    QuantifierOutcome outcome;
    Ran ran;
    // The caller's note, where this value wrote it (the first value of a
    // reading).
    std::optional<Reading> reading;
  };
  Decision decide(const Request& request);
  // A value read as a member of a record, for the key test (slot 0) or
  // part key test `part` (slot 1 + part): its place found once per
  // content of the member's column kept beside the graph (by the content's
  // number; `known` says which are found), for the evaluation.
  struct ValueContents {
    RecordKind kind = RecordKind::Flow;
    std::shared_ptr<const ContentKeyColumn> column;
    std::vector<KeyValue> found;
    std::vector<uint8_t> known;
  };
  // The index of part `part` on both where it is a key test over these
  // records (the one a decision looks its value up in), else null.
  const KeyIndex* part_index(size_t part) const {
    for (const PartKey& p : part_keys_)
      if (p.part == part) return p.index;
    return nullptr;
  }
  ValueContents& value_contents(size_t slot) {
    if (slot >= value_contents_.size()) value_contents_.resize(slot + 1);
    return value_contents_[slot];
  }

  // What a value's expansion of a record could fail on, known off the
  // records: whether every conjunct on the item expands, without error,
  // to a bool, to null or to no literal, which the condition's ANDs and
  // ORs fold without error; and for each part on both, whether every
  // record reads it as a comparison (kCompared: its member null, a
  // number or neither), and whether some record's member is neither a
  // number nor null (kOther).
  static constexpr uint8_t kCompared = 1, kOther = 2;
  bool items_fold() const { return items_fold_; }
  // Whether every part on both sides is decided by its keys' numbers
  // (key_pairs.h): none is then expanded but to order a group's classes
  // by a compared member, which no key test does.
  bool parts_by_key_numbers() const { return part_tests_ != nullptr; }
  // Whether a value's first records (bound_quantifiers.cpp) are worth
  // reading before an exactly-one decision: the last value decided took
  // some group by its classes (else a value costs its groups, fewer than
  // the first records' expansions), and they answered nearly every value
  // (open at most one time in five, past the first two tries): a value
  // they leave open costs both.
  bool first_records_pay() const { return last_by_class_ && 4 * first_open_ <= first_answered_ + 8; }
  void first_records_ran(bool answered) { ++(answered ? first_answered_ : first_open_); }
  uint8_t part_reads(size_t part) const { return part < part_reads_.size() ? part_reads_[part] : 0; }

  // The index it reads, its classes, each record's class, whether a class
  // holds the records whose key is null, and the records of class `at`.
  const KeyIndex& index() const { return *index_; }
  size_t classes() const { return classes_.size(); }
  uint32_t class_of(size_t ordinal) const { return class_of_[ordinal]; }
  bool null_key(size_t at) const { return groups_[classes_[at].group].null_key; }
  // The partition of class `at`'s records (0 when built without).
  uint32_t partition(size_t at) const { return groups_[classes_[at].group].partition; }
  // Key number `key`'s share of each class it holds records of: the class,
  // how many, the first; [begin, end) into share().
  uint32_t shares_begin(uint32_t key) const { return share_start_[key]; }
  uint32_t shares_end(uint32_t key) const { return share_start_[key + 1]; }
  uint32_t share_class(uint32_t share) const { return shares_[share].at; }
  // Key number `key`'s share of class `at`, found among its shares (held
  // in class order); kNoShare for none.
  static constexpr uint32_t kNoShare = UINT32_MAX;
  uint32_t share_in(uint32_t key, uint32_t at) const;
  // The same of groups: key number `key`'s share of group `at`, numbered
  // below group_shares().
  size_t groups() const { return groups_.size(); }
  size_t group_shares() const { return group_shares_.size(); }
  uint32_t group_share_in(uint32_t key, uint32_t at) const;
  uint32_t group_shares_begin(uint32_t key) const { return group_share_start_[key]; }
  uint32_t group_shares_end(uint32_t key) const { return group_share_start_[key + 1]; }
  uint32_t group_share_group(uint32_t share) const { return group_shares_[share].at; }
  uint32_t group_of(uint32_t class_at) const { return classes_[class_at].group; }
  // Group `at`'s classes in order first met, and class `c`'s place among them.
  const std::vector<uint32_t>& group_classes(uint32_t at) const { return groups_[at].classes; }
  uint32_t class_position(uint32_t c) const { return class_position_[c]; }
  // The same of tiers (none without parts on both that are key tests).
  size_t tiers() const { return tiers_.size(); }
  uint32_t tier_of(uint32_t class_at) const { return tier_of_class_[class_at]; }
  size_t tier_shares() const { return tier_shares_.size(); }
  uint32_t tier_shares_begin(uint32_t key) const { return tiers_.empty() ? 0 : tier_share_start_[key]; }
  uint32_t tier_shares_end(uint32_t key) const { return tiers_.empty() ? 0 : tier_share_start_[key + 1]; }
  uint32_t tier_share_tier(uint32_t share) const { return tier_shares_[share].at; }
  // Key number `key`'s share of tier `at` (kNoShare for none).
  uint32_t tier_share_in(uint32_t key, uint32_t at) const;

  // The evaluator's, not the records': what it keeps beside them.
  std::shared_ptr<EntryKept> kept;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Records in walk order: how many, the first, its key, and the first of
  // another key.
  struct Span {
    uint32_t size = 0;
    uint32_t first = 0;
    uint32_t first_key = 0;
    uint32_t first_other = kNone;
    void add(uint32_t ordinal, uint32_t key) {
      if (size++ == 0) {
        first = ordinal;
        first_key = key;
      } else if (first_other == kNone && key != first_key) {
        first_other = ordinal;
      }
    }
    // The first record whose key is not `key` (kNone for none asked).
    uint32_t first_but(uint32_t key) const { return first_key == key ? first_other : first; }
  };
  struct Group {
    bool null_key = false;            // the key is null or absent
    std::vector<Conjunct> conjuncts;  // on the item
    uint32_t partition = 0;
    Span records;
    std::vector<uint32_t> classes;  // its classes, in order first met
    std::vector<uint32_t> members;  // its records in walk order, with part keys
    std::vector<uint32_t> tiers;    // its tiers, in order first met (with part keys)
    // By part on both: how every record of it reads a comparison's member
    // (kNullRead, kNumberRead, kOtherRead), else kNotCompared.
    std::vector<uint8_t> reads_as;
  };
  // With parts on both that are key tests: a group's records that read
  // alike every other part on both, so that all but a part key's
  // candidates are decided alike for one value.
  struct Tier {
    uint32_t group = 0;
    Span records;
    std::vector<uint32_t> members;  // in walk order
  };
  struct Class {
    uint32_t group = 0;
    Span records;
  };
  // A key's records of one class or group: how many, and the first.
  struct Share {
    uint32_t at = 0;
    uint32_t count = 0;
    uint32_t first = 0;
  };
  // A part of the records one condition decides: `count` records of class
  // or group `at` (`whole`) that the key test meets as `outcome`, the
  // first at `first`.
  struct Decided {
    const Conjunct* item;
    size_t count;
    uint32_t first;
    uint32_t at;
    bool whole;
    KeyOutcome outcome;
    bool tier = false;  // `at` a tier
  };
  // The records of class `at` the key test meets as `outcome` for a value
  // of key `key` (kNone for none) whose share of it is `matched`: how many
  // and the first.
  Share rest_of(uint32_t at, KeyOutcome outcome, uint32_t key, uint32_t matched) const;
  // Notes what a new group's conjuncts on the item and its profile (as
  // ItemParts gives it) could fail on.
  void note_reads(const BothReads& both, const std::vector<Conjunct>& conjuncts);

  const KeyIndex* index_ = nullptr;
  const Expression* key_leaf_ = nullptr;
  std::vector<const Expression*> inner_;
  std::vector<const Expression*> both_;
  std::vector<uint32_t> class_of_;  // by record
  std::vector<uint32_t> class_position_;  // by class, in its group
  std::vector<Class> classes_;
  std::vector<Group> groups_;
  // The shares of key number i in classes are shares_[share_start_[i] ..
  // share_start_[i + 1]), in groups group_shares_[group_share_start_[i] ..
  // group_share_start_[i + 1]); its records by_key_[key_start_[i] ..
  // key_start_[i + 1]), in walk order.
  std::vector<uint32_t> share_start_;
  std::vector<Share> shares_;
  std::vector<uint32_t> group_share_start_;
  std::vector<Share> group_shares_;
  // Each group share's records, in walk order, at
  // by_group_share_[group_share_first_[s] ..]: where past the classes a
  // value decides apart the rest of its share starts.
  std::vector<uint32_t> group_share_first_;
  std::vector<uint32_t> by_group_share_;
  std::vector<uint32_t> key_start_;
  std::vector<uint32_t> by_key_;
  // A part on both that is a key test: its number among the parts, its
  // member's index, each key's records by_key[start[i] .. start[i + 1]),
  // and each key's classes classes[class_start[i] .. class_start[i + 1]).
  struct PartKey {
    size_t part = 0;
    const KeyIndex* index = nullptr;
    std::vector<uint32_t> start;
    std::vector<uint32_t> by_key;
    std::vector<uint32_t> class_start;
    std::vector<uint32_t> classes;
  };
  std::vector<PartKey> part_keys_;
  // Where every part on both is a key test: each decided by its keys'
  // numbers (key_pairs.h), none expanded.
  std::shared_ptr<PartKeyTests> part_tests_;
  // The tiers (with part keys only), each class's, and each key's shares
  // of them, as of classes.
  std::vector<Tier> tiers_;
  std::vector<uint32_t> tier_of_class_;
  std::vector<uint32_t> tier_share_start_;
  std::vector<Share> tier_shares_;
  // While deciding a value: the candidate classes' records each tier holds.
  std::vector<uint32_t> tier_candidate_count_;
  // Of a decision's parts: the tiers kept as one.
  std::vector<uint8_t> tier_merged_;
  // Kept across the values of one evaluation: what the key test expands
  // to (holds, fails, null), each group's share of the last value's key,
  // and, with no conjuncts on the bindings around, what each
  // group's condition is where the key test holds, fails and meets null.
  std::vector<Conjunct> key_conjuncts_;
  std::vector<uint32_t> group_share_of_;
  std::vector<std::array<std::optional<Conjunct>, 3>> fixed_;
  // Folds of parts that are bool or null literals or outcomes: how the
  // evaluation meets a literal true, false and null (none where a bool
  // errs), the error a null meets, and each light outcome's condition.
  // A part, or a condition folded of parts, that is a bool or null
  // literal or an outcome, erring only as a null literal does: folded on
  // two bytes, so that trying a comparison's bools makes and moves no part.
  struct Light {
    enum : uint8_t { kNone, kTrue, kFalse, kNull };
    static constexpr uint8_t kNullError = 3;  // beside the TriStates
    uint8_t lit = kNone;
    uint8_t value = 0;
    bool operator==(const Light&) const = default;
    size_t slot() const { return 4 * lit + value; }
  };
  bool light_checked_ = false;
  std::optional<std::array<uint8_t, 3>> light_truths_;
  std::optional<PolicyError> null_error_;
  std::array<std::optional<Conjunct>, 16> light_conjuncts_;
  // The literals true and null as parts, for folding a condition whose
  // parts on both sides are known off their records' reads alone.
  std::optional<Conjunct> true_part_;
  std::optional<Conjunct> null_part_;
  // With no conjunct on the bindings around, such a condition is the same
  // for every value whose parts fold alike on a group's records: by group
  // and outcome (fails, null), each way the parts fold (a number in base
  // three of kSomeBool or kNullLiteral by part) and its condition (none
  // for none known off the reads).
  std::vector<std::vector<std::pair<uint32_t, const Conjunct*>>> off_reads_;
  // Room of decide() kept across values, used in place by the outermost
  // call: its parts decided, conditions made, a fold's operands and what
  // it makes, the parts on both sides of each class a value reaches (the
  // slots, each class's, kNone for none yet, and the classes given one),
  // the bools tried, a light fold's stack, and the candidate classes.
  struct Scratch {
    std::vector<Decided> decided;
    std::deque<Conjunct> computed;
    std::vector<const Conjunct*> operands;
    std::vector<Conjunct> made;
    std::vector<std::vector<Conjunct>> both_slots;
    std::vector<uint32_t> both_slot_of;
    std::vector<uint32_t> both_touched;
    std::vector<size_t> flips;
    std::vector<Conjunct> flipped;
    std::vector<int8_t> flip_at;
    std::vector<Light> light_stack;
    std::vector<uint32_t> candidates;
    std::vector<std::pair<uint32_t, uint32_t>> left_out;  // (part, class position)
    std::vector<Conjunct> probe;  // the parts on both of one class, tried for its bool
    std::vector<std::pair<uint32_t, uint32_t>> candidates_by_group;  // (group, class)
    std::vector<const Conjunct*> guessed;  // parts on both known off their reads
    std::vector<int8_t> guessed_flip_at;
  };
  Scratch scratch_;
  bool scratch_busy_ = false;
  // Which parts keep their records, by class, then by group, then outcome.
  std::vector<uint8_t> keeps_;
  // While deciding a value: whether each class holds a part key's
  // candidates, how many records of each group they hold, and which
  // parts' bools are known off the candidates.
  std::vector<uint8_t> candidate_;
  std::vector<uint32_t> candidate_count_;
  // How many of the value's key's records each group's candidate classes hold.
  std::vector<uint32_t> candidate_key_count_;
  // The groups whose share of the value's key is kept whole.
  std::vector<uint8_t> whole_holds_;
  // By group, where the test holds and elsewhere: a candidate class's
  // records left unkept; the group's kept as one part.
  std::vector<uint8_t> unkept_;
  std::vector<uint8_t> merged_;  // 1: kept whole, 2: kept less its candidate classes
  std::vector<uint32_t> group_part_of_;
  std::vector<uint8_t> known_;
  // Whether the last decision took some group by its classes.
  bool last_by_class_ = false;
  bool items_fold_ = true;
  uint32_t first_answered_ = 0;
  uint32_t first_open_ = 0;
  std::vector<uint8_t> part_reads_;  // by part on both
  // A group's classes ordered by the member one comparison on both sides
  // reads (as that comparison orders numbers), each class's records, and
  // how many records the classes before each place hold: built the first
  // time a value needs them.
  struct Ordered {
    bool built = false;
    bool usable = false;  // every class's member a number
    std::vector<uint32_t> classes;
    std::vector<uint32_t> records_before;
  };
  std::vector<std::vector<Ordered>> ordered_;  // by group, then part
  // By part, each class's place in its group's order.
  std::vector<std::vector<uint32_t>> ordered_position_;
  const Ordered& ordered(uint32_t group, size_t part, const Compared& compared);
  // Of build(): each key's records together, its shares of the classes,
  // groups and tiers, and each part key's classes.
  void index_by_keys();
  // What the key test expands to, and how the evaluation meets a literal
  // true, false and null: the same for every value of the evaluation.
  void prepare(const KeyedShape& shape, const LiteralTruth& truth);
  // One decision while it runs (keyed_deciding.h).
  struct Deciding;
  std::vector<ValueContents> value_contents_;
};

}  // namespace mq
