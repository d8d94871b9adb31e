#include "evaluation/keyed_walk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "evaluation/evaluation_work.h"
#include "evaluation/key_pairs.h"
#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"
#include "support/hash_tables.h"
#include "support/json_write.h"

namespace mq {
namespace {


using Tag = DecisionKey::Tag;

// What a group of records is known by besides what its parts on both
// read, added to `key`: records alike in it are decided alike for any
// value.
void add_group_fields(DecisionKey& key, uint32_t partition, bool null_key, const std::vector<Conjunct>& conjuncts) {
  key.number(Tag::Partition, partition);
  key.flag(null_key ? Tag::NullKey : Tag::HasKey);
  for (const Conjunct& c : conjuncts) add_conjunct(key, c);
}

Conjunct literal_conjunct(json::Value v, const LiteralTruth& truth) {
  Conjunct c;
  c.value = truth(v);
  c.literal = std::move(v);
  return c;
}

// A AND b or a OR b, as the expansion folds two literals and the
// evaluation meets anything else: the left operand's error first.
Conjunct joined(BinaryOp op, const Conjunct& a, const Conjunct& b, const LiteralTruth& truth) {
  if (a.failed) return a;
  if (b.failed) return b;
  if (a.literal && b.literal) {
    auto folded = fold_literals_or_null(op, *a.literal, *b.literal);
    if (!folded) return Conjunct{.failed = std::move(folded).error()};
    return literal_conjunct(std::move(*folded), truth);
  }
  Conjunct c;
  if (!a.value) c.value = a.value;
  else if (!b.value) c.value = b.value;
  else c.value = op == BinaryOp::And ? kleene_and(*a.value, *b.value) : kleene_or(*a.value, *b.value);
  return c;
}

// NOT a: never folded, so no literal; the operand's error first.
Conjunct negated(Conjunct c) {
  c.literal.reset();
  if (c.value) c.value = kleene_not(*c.value);
  return c;
}

bool same_error(const PolicyError& a, const PolicyError& b) {
  return a.kind == b.kind && a.subject == b.subject && a.target == b.target && a.value == b.value &&
         a.detail == b.detail;
}

// Whether two conditions are one: the same expansion error, or the same
// literal (or none) and the same outcome.
bool same(const Conjunct& a, const Conjunct& b) {
  if (a.failed || b.failed) return a.failed && b.failed && same_error(*a.failed, *b.failed);
  if (a.literal.has_value() != b.literal.has_value()) return false;
  if (a.literal && (a.literal->kind() != b.literal->kind() || !(*a.literal == *b.literal))) return false;
  if (a.value.has_value() != b.value.has_value()) return false;
  return a.value ? *a.value == *b.value : same_error(a.value.error(), b.value.error());
}

// How each part on both sides of a group's records reads a comparison's
// member (a part no record's reads tell of, as none).
std::vector<uint8_t> reads_as_of(const KeyedRecords::BothReads& both, size_t parts) {
  std::vector<uint8_t> out(parts, KeyedRecords::kNotCompared);
  for (size_t i = 0; i < parts && i < both.as.size(); ++i) out[i] = both.as[i];
  return out;
}

// Sized to `n`, new places `fill`: a vector found sized costs no call.
template <class Vector, class T>
void size_to(Vector& v, size_t n, const T& fill) {
  if (v.size() != n) v.resize(n, fill);
}

// The most comparisons whose bools are each tried both ways.
constexpr size_t kMostFlips = 6;

// The fewest classes (or tiers) a group takes in a compared member's
// order: below, visiting each costs no more than halving (two ends and
// the tries).
constexpr size_t kLeastOrdered = 16;

}  // namespace

void add_expansion(DecisionKey& key, const Conjunct& c) {
  if (c.failed) key.error(*c.failed);
  else if (c.literal) key.literal(*c.literal);
  else key.flag(Tag::Expanded);
}

void add_conjunct(DecisionKey& key, const Conjunct& c) {
  add_expansion(key, c);
  // A failed expansion is met as nothing more.
  if (c.failed) return;
  if (c.value) key.number(Tag::Outcome, static_cast<uint64_t>(*c.value));
  else key.error(c.value.error());
}

Conjunct key_test_conjunct(const KeyTestExpansion& test, const LiteralTruth& truth) {
  Conjunct c;
  c.value = truth(test.literal());
  // Under a NOT it is no literal, only an outcome.
  for (unsigned i = 0; i < test.negations; ++i)
    if (c.value) c.value = kleene_not(*c.value);
  if (test.is_literal()) c.literal.emplace(test.literal());
  return c;
}

void KeyedRecords::note_reads(const BothReads& both, const std::vector<Conjunct>& conjuncts) {
  for (const Conjunct& c : conjuncts)
    if (c.failed || (c.literal && !c.literal->is_bool() && !c.literal->is_null())) items_fold_ = false;
  // A part read as a comparison keeps its mark (and notes a member
  // neither null nor a number); any other, or one not told of, loses it.
  for (size_t i = 0; i < part_reads_.size(); ++i) {
    uint8_t& reads = part_reads_[i];
    const uint8_t as = i < both.as.size() ? both.as[i] : uint8_t{kNotCompared};
    if (as == kOtherRead) reads |= kOther;
    else if (as == kNotCompared) reads = 0;
  }
}

KeyedRecords KeyedRecords::build(const KeyIndex& index, const KeyedShape& shape, const ItemParts& conjuncts,
                                 const std::vector<const KeyIndex*>& part_indexes,
                                 const std::function<uint32_t(const RecordRef&)>& partition) {
  KeyedRecords out;
  out.index_ = &index;
  out.key_leaf_ = shape.key_leaf;
  out.inner_ = shape.inner;
  out.both_ = shape.both;
  BothReads both;
  DecisionKey kept_by;
  // Looked up only, never walked: groups and classes are numbered in walk
  // order.
  // A group kept by: how each part on both is decided but for a bool (and
  // all it reads where that is not a comparison's member), the partition,
  // whether the key is null, and each conjunct on the item.
  TextMap<uint32_t> group_numbers;
  // A class kept by: its group, and all each part on both reads.
  TextMap<uint32_t> class_numbers;
  std::vector<Conjunct> decided;
  const size_t size = index.size();
  out.class_of_.reserve(size);
  // The indexes of the parts that are key tests, over the same records in
  // the same order.
  for (size_t i = 0; i < part_indexes.size(); ++i)
    if (part_indexes[i] && part_indexes[i]->size() == size) out.part_keys_.push_back(PartKey{i, part_indexes[i], {}, {}, {}, {}});
  if (auto tests = PartKeyTests::of(shape, part_indexes, size)) out.part_tests_ = std::make_shared<PartKeyTests>(std::move(*tests));
  // The parts on both that are key tests: their reads tell no tier apart.
  std::vector<uint8_t> part_key(shape.both.size(), 0);
  for (const PartKey& part : out.part_keys_) part_key[part.part] = 1;
  // A tier kept by: its group, and all each part on both but the key
  // tests reads.
  TextMap<uint32_t> tier_numbers;
  DecisionKey tier_key;
  std::array<uint32_t, 1> number_of{};
  out.part_reads_.assign(shape.both.size(), kCompared);
  for (uint32_t ordinal = 0; ordinal < size; ++ordinal) {
    const RecordRef& record = index.record(ordinal);
    const uint32_t key = index.key_of(ordinal);
    const bool null_key = key == KeyIndex::kNull;
    decided.clear();
    both.clear();
    conjuncts(record, decided, both);
    if (out.part_tests_) {
      // Every part on both a key test decided by its keys' numbers: those
      // numbers are all it reads, and whether its key is null all that
      // decides it but a bool.
      both.clear();
      for (const PartKey& part : out.part_keys_) {
        number_of[0] = part.index->key_of(ordinal);
        both.add_numbers(number_of, number_of[0] == KeyIndex::kNull ? kNullRead : kNumberRead);
      }
    }
    const uint32_t part = partition ? partition(record) : 0;
    kept_by.clear();
    for (size_t i = 0; i < both.parts(); ++i) {
      kept_by.number(Tag::ReadAs, both.as[i]);
      if (both.as[i] == kNotCompared) kept_by.text(Tag::Reads, both.part(i));
    }
    add_group_fields(kept_by, part, null_key, decided);
    auto [g, new_group] = group_numbers.try_emplace(kept_by.bytes(), static_cast<uint32_t>(out.groups_.size()));
    if (new_group) {
      out.note_reads(both, decided);
      out.groups_.push_back(Group{null_key, std::move(decided), part, {}, {}});
      out.groups_.back().reads_as = reads_as_of(both, shape.both.size());
    }
    const uint32_t group = g->second;
    out.groups_[group].records.add(ordinal, key);
    if (!out.part_keys_.empty()) out.groups_[group].members.push_back(ordinal);
    kept_by.clear();
    kept_by.number(Tag::Group, group);
    kept_by.key(Tag::Reads, both.reads);
    auto [c, new_class] = class_numbers.try_emplace(kept_by.bytes(), static_cast<uint32_t>(out.classes_.size()));
    if (new_class) {
      out.classes_.push_back(Class{group, {}});
      out.class_position_.push_back(static_cast<uint32_t>(out.groups_[group].classes.size()));
      out.groups_[group].classes.push_back(c->second);
    }
    out.classes_[c->second].records.add(ordinal, key);
    out.class_of_.push_back(c->second);
    if (out.part_keys_.empty()) continue;
    if (new_class) {
      // Its tier: the group's records reading alike all the parts on both
      // but the key tests.
      tier_key.clear();
      tier_key.number(Tag::Group, group);
      for (size_t i = 0; i < part_key.size() && i < both.parts(); ++i)
        if (!part_key[i]) tier_key.text(Tag::Reads, both.part(i));
      auto [t, new_tier] = tier_numbers.try_emplace(tier_key.bytes(), static_cast<uint32_t>(out.tiers_.size()));
      if (new_tier) {
        out.tiers_.push_back(Tier{group, {}, {}});
        out.groups_[group].tiers.push_back(t->second);
      }
      out.tier_of_class_.push_back(t->second);
    }
    Tier& tier = out.tiers_[out.tier_of_class_[c->second]];
    tier.records.add(ordinal, key);
    tier.members.push_back(ordinal);
  }
  // Each key's records together, in walk order, and its share of each
  // class and of each group; the same records by each part key.
  auto by_keys = [](const KeyIndex& index, std::vector<uint32_t>& start, std::vector<uint32_t>& by_key) {
    KeyIndex::ByKey made = index.by_key();
    start = std::move(made.start);
    by_key = std::move(made.ordinals);
  };
  by_keys(index, out.key_start_, out.by_key_);
  for (PartKey& part : out.part_keys_) {
    by_keys(*part.index, part.start, part.by_key);
    // Each key's classes, each once: a value visits its candidates'
    // classes, not their records.
    std::vector<uint8_t> met(out.classes_.size(), 0);
    part.class_start.assign(part.start.size(), 0);
    for (size_t k = 0; k + 1 < part.start.size(); ++k) {
      const size_t begin = part.classes.size();
      for (uint32_t i = part.start[k]; i < part.start[k + 1]; ++i) {
        const uint32_t c = out.class_of_[part.by_key[i]];
        if (!met[c]) {
          met[c] = 1;
          part.classes.push_back(c);
        }
      }
      for (size_t i = begin; i < part.classes.size(); ++i) met[part.classes[i]] = 0;
      part.class_start[k + 1] = static_cast<uint32_t>(part.classes.size());
    }
  }
  const size_t keys = index.distinct();
  auto share_out = [&](size_t units, auto&& unit_of, std::vector<uint32_t>& start, std::vector<Share>& shares) {
    std::vector<uint32_t> share_of(units, kNone);
    start.assign(keys + 1, 0);
    for (uint32_t k = 0; k < keys; ++k) {
      const size_t begin = shares.size();
      for (uint32_t i = out.key_start_[k]; i < out.key_start_[k + 1]; ++i) {
        const uint32_t ordinal = out.by_key_[i];
        const uint32_t at = unit_of(ordinal);
        uint32_t& share = share_of[at];
        if (share == kNone) {
          share = static_cast<uint32_t>(shares.size());
          shares.push_back(Share{at, 0, ordinal});
        }
        ++shares[share].count;
      }
      for (size_t i = begin; i < shares.size(); ++i) share_of[shares[i].at] = kNone;
      start[k + 1] = static_cast<uint32_t>(shares.size());
    }
  };
  share_out(out.classes_.size(), [&](uint32_t ordinal) { return out.class_of_[ordinal]; }, out.share_start_,
            out.shares_);
  share_out(out.groups_.size(), [&](uint32_t ordinal) { return out.classes_[out.class_of_[ordinal]].group; },
            out.group_share_start_, out.group_shares_);
  if (!out.tiers_.empty())
    share_out(out.tiers_.size(), [&](uint32_t ordinal) { return out.tier_of_class_[out.class_of_[ordinal]]; },
              out.tier_share_start_, out.tier_shares_);
  // A key's class and group shares in their order, each found by its
  // class or group without visiting the rest.
  for (uint32_t k = 0; k < keys; ++k) {
    auto by_at = [](const Share& a, const Share& b) { return a.at < b.at; };
    std::sort(out.shares_.begin() + out.share_start_[k], out.shares_.begin() + out.share_start_[k + 1], by_at);
    std::sort(out.group_shares_.begin() + out.group_share_start_[k],
              out.group_shares_.begin() + out.group_share_start_[k + 1], by_at);
    if (!out.tiers_.empty())
      std::sort(out.tier_shares_.begin() + out.tier_share_start_[k],
                out.tier_shares_.begin() + out.tier_share_start_[k + 1], by_at);
  }
  // Each group share's records together, in walk order.
  out.group_share_first_.assign(out.group_shares_.size(), 0);
  out.by_group_share_.resize(out.by_key_.size());
  {
    std::vector<uint32_t> share_of_group(out.groups_.size(), kNone);
    std::vector<uint32_t> next(out.group_shares_.size(), 0);
    uint32_t at = 0;
    for (uint32_t k = 0; k < keys; ++k) {
      for (uint32_t s = out.group_share_start_[k]; s < out.group_share_start_[k + 1]; ++s) {
        share_of_group[out.group_shares_[s].at] = s;
        out.group_share_first_[s] = next[s] = at;
        at += out.group_shares_[s].count;
      }
      for (uint32_t i = out.key_start_[k]; i < out.key_start_[k + 1]; ++i) {
        const uint32_t ordinal = out.by_key_[i];
        out.by_group_share_[next[share_of_group[out.classes_[out.class_of_[ordinal]].group]]++] = ordinal;
      }
      for (uint32_t s = out.group_share_start_[k]; s < out.group_share_start_[k + 1]; ++s)
        share_of_group[out.group_shares_[s].at] = kNone;
    }
  }
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += size * (1 + out.part_keys_.size());
  return out;
}

uint32_t KeyedRecords::share_in(uint32_t key, uint32_t at) const {
  const auto begin = shares_.begin() + share_start_[key];
  const auto end = shares_.begin() + share_start_[key + 1];
  const auto it = std::lower_bound(begin, end, at, [](const Share& s, uint32_t c) { return s.at < c; });
  return it != end && it->at == at ? static_cast<uint32_t>(it - shares_.begin()) : kNoShare;
}

uint32_t KeyedRecords::group_share_in(uint32_t key, uint32_t at) const {
  const auto begin = group_shares_.begin() + group_share_start_[key];
  const auto end = group_shares_.begin() + group_share_start_[key + 1];
  const auto it = std::lower_bound(begin, end, at, [](const Share& s, uint32_t g) { return s.at < g; });
  return it != end && it->at == at ? static_cast<uint32_t>(it - group_shares_.begin()) : kNoShare;
}

uint32_t KeyedRecords::tier_share_in(uint32_t key, uint32_t at) const {
  const auto begin = tier_shares_.begin() + tier_share_start_[key];
  const auto end = tier_shares_.begin() + tier_share_start_[key + 1];
  const auto it = std::lower_bound(begin, end, at, [](const Share& s, uint32_t t) { return s.at < t; });
  return it != end && it->at == at ? static_cast<uint32_t>(it - tier_shares_.begin()) : kNoShare;
}

KeyedRecords::Share KeyedRecords::rest_of(uint32_t at, KeyOutcome outcome, uint32_t key, uint32_t matched) const {
  const Span& records = classes_[at].records;
  if (outcome == KeyOutcome::Null) return Share{at, records.size, records.first};
  return Share{at, records.size - matched, key == kNone ? records.first : records.first_but(key)};
}

const KeyedRecords::Ordered& KeyedRecords::ordered(uint32_t group, size_t part, const Compared& compared) {
  // Sized once for every group and part: a decision reached again while
  // one reads an order (a part expanding a decision of these records)
  // moves none.
  if (ordered_.size() != groups_.size()) ordered_.assign(groups_.size(), {});
  if (ordered_position_.size() != both_.size()) ordered_position_.assign(both_.size(), {});
  std::vector<Ordered>& of_group = ordered_[group];
  if (of_group.size() != both_.size()) of_group.resize(both_.size());
  Ordered& o = of_group[part];
  if (o.built) return o;
  o.built = true;
  const std::vector<uint32_t>& classes = groups_[group].classes;
  std::vector<json::Value> members;
  members.reserve(classes.size());
  for (const uint32_t c : classes) members.push_back(compared(index_->record(classes_[c].records.first), part));
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += classes.size();
  for (const json::Value& m : members)
    if (!m.is_number()) return o;
  // As the comparison itself orders two numbers, so that its bools change
  // at one place of the order.
  std::vector<uint32_t> order(classes.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    auto less = fold_literal_values(BinaryOp::LessThan, members[a], members[b]);
    return less && less->is_bool() && less->as_bool();
  });
  std::vector<uint32_t>& position = ordered_position_[part];
  position.resize(classes_.size(), kNone);
  o.classes.reserve(order.size());
  o.records_before.assign(1, 0);
  for (uint32_t i = 0; i < order.size(); ++i) {
    const uint32_t c = classes[order[i]];
    position[c] = i;
    o.classes.push_back(c);
    o.records_before.push_back(o.records_before.back() + classes_[c].records.size);
  }
  o.usable = !o.classes.empty();
  return o;
}

QuantifierOutcome KeyedRecords::decide(Quantifier quantifier, const KeyedShape& shape, const json::Value& value,
                                       const std::vector<Conjunct>& outer, const BothParts& both,
                                       const std::vector<json::Value>& part_values, const LiteralTruth& truth, std::vector<RecordRef>* kept,
                                       KeptParts* parts, const Compared* compared, Reading* reading,
                                       const PartLiterals* literals, const KeyValue* found_values) {
  QuantifierOutcome out;
  out.count = size();
  fell_to_classes_ = false;
  ran_by_order_ = false;
  if (out.count == 0) return out;
  EvaluationWork* work = EvaluationWork::tallied();
  if (work) ++work->looked_up;

  // What the key test expands to where it holds, fails and meets null:
  // the same for every value of the evaluation.
  if (key_conjuncts_.empty()) {
    for (const KeyOutcome outcome : {KeyOutcome::Holds, KeyOutcome::Fails, KeyOutcome::Null}) {
      key_conjuncts_.push_back(
          key_test_conjunct(key_test_expansion(outcome, shape.key.equal, shape.key.negations), truth));
    }
  }

  // How the evaluation meets a literal true, false and null: the same for
  // every value. Folds run light unless a bool literal errs.
  if (!light_checked_) {
    light_checked_ = true;
    std::array<uint8_t, 3> truths{};
    bool bools_met = true;
    for (size_t i = 0; i < 3; ++i) {
      auto t = truth(i == 0 ? json::Value(true) : i == 1 ? json::Value(false) : json::Value());
      if (t) {
        truths[i] = static_cast<uint8_t>(*t);
      } else if (i == 2) {
        null_error_ = std::move(t).error();
        truths[i] = Light::kNullError;
      } else {
        bools_met = false;
      }
    }
    if (bools_met) light_truths_ = truths;
  }

  uint64_t visited = 0;
  const KeyValue found = found_values ? found_values[0] : index_->find(value, visited);
  const bool keyed = !found.null && found.key < KeyValue::kNoKey;
  const uint32_t key = keyed ? found.key : kNone;
  // Only the candidates' classes read where the reading's other records
  // were found kept by none (exactly-one counts only the kept).
  const bool candidates_only =
      reading && reading->known && reading->others_unkept && quantifier == Quantifier::ExistsUnique;
  // The value's key's share of each group; of a class, found when asked.
  size_to(group_share_of_, groups_.size(), kNone);
  const uint32_t group_share_begin = keyed && !candidates_only ? group_share_start_[key] : 0;
  const uint32_t group_share_end = keyed && !candidates_only ? group_share_start_[key + 1] : 0;
  for (uint32_t i = group_share_begin; i < group_share_end; ++i) group_share_of_[group_shares_[i].at] = i;
  if (!candidates_only) visited += (group_share_end - group_share_begin) + groups_.size();
  auto class_share = [&](uint32_t at) -> const Share* {
    if (!keyed) return nullptr;
    ++visited;
    const uint32_t s = share_in(key, at);
    return s == kNoShare ? nullptr : &shares_[s];
  };
  auto matched_of = [&](uint32_t at) -> uint32_t {
    const Share* s = class_share(at);
    return s ? s->count : 0;
  };

  if (fixed_.size() != groups_.size()) fixed_.assign(groups_.size(), {});
  // Scratch kept across values, lent to this call so that a value costs
  // no allocation once the first has sized them.
  // The outermost call uses the room kept across values in place; a call
  // reached again while it does (a part expanding a decision of these
  // records) makes its own.
  std::optional<Scratch> own;
  const bool outermost = !scratch_busy_;
  Scratch& scratch = outermost ? scratch_ : own.emplace();
  scratch_busy_ = true;
  struct Release {
    bool& busy;
    bool outermost;
    ~Release() {
      if (outermost) busy = false;
    }
  } release{scratch_busy_, outermost};
  // The parts on both sides for this value, by class: its records read
  // alike, so they are expanded once per class a value reaches.
  std::vector<std::vector<Conjunct>>& both_slots = scratch.both_slots;
  std::vector<uint32_t>& both_slot_of = scratch.both_slot_of;
  std::vector<uint32_t>& both_touched = scratch.both_touched;
  both_touched.clear();
  if (!shape.both.empty()) size_to(both_slot_of, classes_.size(), kNone);
  std::vector<Conjunct> no_parts;
  std::vector<Decided>& decided = scratch.decided;
  decided.clear();
  std::deque<Conjunct>& computed = scratch.computed;
  size_t computed_used = 0;
  // With parts on the bindings around: one condition per part decided.
  const bool per_value = !shape.outer.empty() || !shape.both.empty();
  // The steps folded over their operands where they are kept; only what
  // an AND, OR or NOT makes is stored, each step making at most one.
  std::vector<const Conjunct*>& operands = scratch.operands;
  std::vector<Conjunct>& made = scratch.made;
  auto fold_steps = [&](const Group& g, const Conjunct& key_part, const std::vector<Conjunct>& both_parts) -> Conjunct {
    operands.clear();
    made.clear();
    made.reserve(shape.steps.size());
    size_t next_inner = 0, next_outer = 0, next_both = 0;
    for (KeyedShape::Step step : shape.steps) {
      switch (step) {
        case KeyedShape::Step::Key: operands.push_back(&key_part); break;
        case KeyedShape::Step::Inner: operands.push_back(&g.conjuncts[next_inner++]); break;
        case KeyedShape::Step::Outer: operands.push_back(&outer[next_outer++]); break;
        case KeyedShape::Step::Both: operands.push_back(&both_parts[next_both++]); break;
        case KeyedShape::Step::Not:
          made.push_back(negated(*operands.back()));
          operands.back() = &made.back();
          break;
        case KeyedShape::Step::And:
        case KeyedShape::Step::Or: {
          const Conjunct* right = operands.back();
          operands.pop_back();
          made.push_back(joined(step == KeyedShape::Step::And ? BinaryOp::And : BinaryOp::Or, *operands.back(),
                                *right, truth));
          operands.back() = &made.back();
          break;
        }
      }
    }
    if (!made.empty() && operands.back() == &made.back()) return std::move(made.back());
    return *operands.back();
  };
  // The same on light parts: none when a part is not one. A part of
  // `both_parts` numbered in `flip_at` (-1 for none) is taken the other
  // way where `mask` has that bit.
  const std::array<uint8_t, 3>* truths = light_truths_ ? &*light_truths_ : nullptr;
  auto light_of = [&](const Conjunct& c, Light& out) -> bool {
    if (c.failed) return false;
    if (c.literal) {
      const json::Value& v = *c.literal;
      if (v.is_bool()) out.lit = v.as_bool() ? Light::kTrue : Light::kFalse;
      else if (v.is_null()) out.lit = Light::kNull;
      else return false;
      // A literal meets the evaluation as every literal of its value does.
      out.value = (*truths)[out.lit - 1];
      return true;
    }
    if (!c.value) return false;
    out.lit = Light::kNone;
    out.value = static_cast<uint8_t>(*c.value);
    return true;
  };
  // Never deeper than the steps: sized once, walked by its height.
  std::vector<Light>& stack = scratch.light_stack;
  if (stack.size() < shape.steps.size()) stack.resize(shape.steps.size());
  auto fold_light = [&](const Group& g, const Conjunct& key_part, const auto& both_parts, const int8_t* flip_at,
                        uint32_t mask, Light& out) -> bool {
    Light* const base = stack.data();
    size_t height = 0;
    size_t next_inner = 0, next_outer = 0, next_both = 0;
    for (KeyedShape::Step step : shape.steps) {
      switch (step) {
        case KeyedShape::Step::Key:
        case KeyedShape::Step::Inner:
        case KeyedShape::Step::Outer: {
          const Conjunct& part = step == KeyedShape::Step::Key     ? key_part
                                 : step == KeyedShape::Step::Inner ? g.conjuncts[next_inner++]
                                                                   : outer[next_outer++];
          if (!light_of(part, base[height++])) return false;
          break;
        }
        case KeyedShape::Step::Both: {
          const size_t i = next_both++;
          Light& l = base[height++];
          if (!light_of(both_parts(i), l)) return false;
          if (flip_at && flip_at[i] >= 0 && (mask >> flip_at[i] & 1)) {
            l.lit = l.lit == Light::kTrue ? Light::kFalse : Light::kTrue;
            l.value = (*truths)[l.lit - 1];
          }
          break;
        }
        case KeyedShape::Step::Not: {
          // NOT is never folded: no literal, the operand's error kept.
          Light& l = base[height - 1];
          l.lit = Light::kNone;
          if (l.value != Light::kNullError) l.value = static_cast<uint8_t>(kleene_not(static_cast<TriState>(l.value)));
          break;
        }
        case KeyedShape::Step::And:
        case KeyedShape::Step::Or: {
          const Light r = base[--height];
          Light& l = base[height - 1];
          const bool is_and = step == KeyedShape::Step::And;
          if (l.lit != Light::kNone && r.lit != Light::kNone) {
            // Two literals fold: null beside anything is null.
            if (l.lit == Light::kNull || r.lit == Light::kNull) {
              l.lit = Light::kNull;
            } else {
              const bool a = l.lit == Light::kTrue, b = r.lit == Light::kTrue;
              l.lit = (is_and ? a && b : a || b) ? Light::kTrue : Light::kFalse;
            }
            l.value = (*truths)[l.lit - 1];
            break;
          }
          // Else the left operand's error first.
          l.lit = Light::kNone;
          if (l.value == Light::kNullError) break;
          if (r.value == Light::kNullError) {
            l.value = Light::kNullError;
            break;
          }
          const TriState a = static_cast<TriState>(l.value), b = static_cast<TriState>(r.value);
          l.value = static_cast<uint8_t>(is_and ? kleene_and(a, b) : kleene_or(a, b));
          break;
        }
      }
    }
    out = base[height - 1];
    return true;
  };
  // The condition a light fold gives, made once per evaluation.
  auto light_conjunct = [&](const Light& l) -> const Conjunct* {
    std::optional<Conjunct>& made_once = light_conjuncts_[l.slot()];
    if (!made_once) {
      Conjunct c;
      if (l.lit == Light::kNull) c.literal.emplace();
      else if (l.lit != Light::kNone) c.literal.emplace(l.lit == Light::kTrue);
      if (l.value == Light::kNullError) c.value = unexpected(*null_error_);
      else c.value = static_cast<TriState>(l.value);
      made_once = std::move(c);
    }
    return &*made_once;
  };

  // The condition of group `at`'s records that the test meets as
  // `outcome`, decided on its record `first`. For a whole group whose
  // records may read the parts on both sides otherwise: null unless every
  // bool its comparisons could give instead leaves the condition as it is
  // (its records then differ from `first` in those bools alone).
  size_to(known_, shape.both.size(), 0);
  std::vector<uint8_t>& known = known_;
  std::vector<size_t>& flips = scratch.flips;
  std::vector<Conjunct>& flipped = scratch.flipped;
  std::vector<int8_t>& flip_at = scratch.flip_at;
  // Where one comparison's bool alone changes a whole group's condition,
  // and `split` is asked: that part, its bool on `first`, and the
  // condition of the records giving the other bool.
  struct Split {
    size_t part = 0;
    bool first_bool = false;
    const Conjunct* other = nullptr;
  };
  // The condition of a group's records taken off how they read the parts
  // on both sides (`literals`), none expanded: none unless each is known
  // to fold to a bool or null, without error, and every bool they could
  // give folds the condition alike.
  std::vector<const Conjunct*>& guessed = scratch.guessed;
  std::vector<int8_t>& guessed_flip_at = scratch.guessed_flip_at;
  auto off_reads_once = [&](const Group& g, const Conjunct& key_part) -> const Conjunct* {
    const size_t n = shape.both.size();
    if (g.reads_as.size() != n || literals->size() != n) return nullptr;
    if (!true_part_) {
      true_part_ = literal_conjunct(json::Value(true), truth);
      null_part_ = literal_conjunct(json::Value(), truth);
    }
    guessed.assign(n, nullptr);
    guessed_flip_at.assign(n, -1);
    int8_t bools = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t reads = g.reads_as[i];
      if (reads == kNotCompared) return nullptr;
      const uint8_t literal = (*literals)[i][reads];
      if (literal == kNullLiteral) {
        guessed[i] = &*null_part_;
      } else if (literal == kSomeBool && bools < static_cast<int8_t>(kMostFlips)) {
        guessed[i] = &*true_part_;
        guessed_flip_at[i] = bools++;
      } else {
        return nullptr;
      }
    }
    auto part_of = [&](size_t i) -> const Conjunct& { return *guessed[i]; };
    Light light, other;
    if (!fold_light(g, key_part, part_of, guessed_flip_at.data(), 0, light)) return nullptr;
    for (uint32_t mask = 1; mask < (1u << bools); ++mask)
      if (!fold_light(g, key_part, part_of, guessed_flip_at.data(), mask, other) || !(other == light)) return nullptr;
    return light_conjunct(light);
  };
  // The most parts whose ways of folding are kept (at most 81 ways a group).
  constexpr size_t kMostKeptParts = 4;
  auto off_reads = [&](uint32_t at, KeyOutcome outcome, const Conjunct& key_part) -> const Conjunct* {
    const Group& g = groups_[at];
    const size_t n = shape.both.size();
    if (!shape.outer.empty() || n > kMostKeptParts || g.reads_as.size() != n || literals->size() != n)
      return off_reads_once(g, key_part);
    uint32_t way = 0;
    for (size_t i = n; i-- > 0;) {
      const uint8_t reads = g.reads_as[i];
      way = 3 * way + (reads == kNotCompared ? 0 : (*literals)[i][reads]);
    }
    if (off_reads_.size() != 2 * groups_.size()) off_reads_.assign(2 * groups_.size(), {});
    auto& known_ways = off_reads_[2 * at + (outcome == KeyOutcome::Null ? 1 : 0)];
    for (const auto& [w, c] : known_ways)
      if (w == way) return c;
    const Conjunct* c = off_reads_once(g, key_part);
    known_ways.emplace_back(way, c);
    return c;
  };
  auto condition = [&](uint32_t at, KeyOutcome outcome, uint32_t first, bool whole,
                       Split* split = nullptr) -> const Conjunct* {
    const Group& g = groups_[at];
    const Conjunct& key_part = key_conjuncts_[static_cast<size_t>(outcome)];
    if (!per_value) {
      std::optional<Conjunct>& fixed = fixed_[at][static_cast<size_t>(outcome)];
      if (!fixed) fixed = fold_steps(g, key_part, no_parts);
      return &*fixed;
    }
    // Where the test does not hold (an AND holding it false or null
    // whatever the parts give), the parts on both sides known off the
    // group's reads need not be expanded. Where it holds they decide.
    if (literals && truths && outcome != KeyOutcome::Holds && !shape.both.empty())
      if (const Conjunct* c = off_reads(at, outcome, key_part)) return c;
    // The parts on both sides of `first`'s class, expanded once: a group
    // tried whole and then by class, or met again where the test holds and
    // fails, reads the same.
    std::vector<Conjunct>* both_parts = nullptr;
    if (!shape.both.empty()) {
      uint32_t& slot = both_slot_of[class_of_[first]];
      if (slot == kNone) {
        slot = static_cast<uint32_t>(both_touched.size());
        both_touched.push_back(class_of_[first]);
        if (slot == both_slots.size()) both_slots.emplace_back();
        both_slots[slot].clear();
        if (part_tests_) part_tests_->expand(first, truth, both_slots[slot]);
        else both(index_->record(first), both_slots[slot]);
      }
      both_parts = &both_slots[slot];
    }
    std::vector<Conjunct>& both_of = both_parts ? *both_parts : no_parts;
    const bool tried = whole && g.classes.size() > 1;
    if (tried) {
      flips.clear();
      for (size_t i = 0; i < both_of.size(); ++i) {
        const Conjunct& part = both_of[i];
        // Any other part reads every record of the group alike; a
        // comparison failing or meeting null does so on each of them.
        if (!shape.both_item[i] || part.failed || (part.literal && !part.literal->is_bool())) continue;
        // A part key's bool is the same on every record but its candidates.
        if (known[i]) continue;
        if (!part.literal) return nullptr;
        flips.push_back(i);
      }
      if (flips.size() > kMostFlips) return nullptr;
    }
    Light light;
    auto part_of = [&](size_t i) -> const Conjunct& { return both_of[i]; };
    if (truths && fold_light(g, key_part, part_of, nullptr, 0, light)) {
      if (tried && !flips.empty()) {
        flip_at.assign(both_of.size(), -1);
        for (size_t j = 0; j < flips.size(); ++j) flip_at[flips[j]] = static_cast<int8_t>(j);
        Light other;
        for (uint32_t mask = 1; mask < (1u << flips.size()); ++mask) {
          if (!fold_light(g, key_part, part_of, flip_at.data(), mask, other)) return nullptr;
          if (other == light) continue;
          if (!split || flips.size() != 1) return nullptr;
          *split = Split{flips[0], both_of[flips[0]].literal->as_bool(), light_conjunct(other)};
        }
      }
      return light_conjunct(light);
    }
    Conjunct c = fold_steps(g, key_part, both_of);
    if (tried) {
      if (!flips.empty()) {
        // Each bool's other way made once and swapped into the parts for
        // a try, then back: the parts are not copied per try.
        flipped.clear();
        for (const size_t i : flips)
          flipped.push_back(literal_conjunct(json::Value(!both_of[i].literal->as_bool()), truth));
        bool alike = true;
        uint32_t swapped = 0;
        std::optional<Conjunct> other;
        for (uint32_t mask = 1; alike && mask < (1u << flips.size()); ++mask) {
          for (size_t j = 0; j < flips.size(); ++j)
            if ((mask ^ swapped) >> j & 1) std::swap(both_of[flips[j]], flipped[j]);
          swapped = mask;
          other = fold_steps(g, key_part, both_of);
          alike = same(*other, c);
        }
        for (size_t j = 0; j < flips.size(); ++j)
          if (swapped >> j & 1) std::swap(both_of[flips[j]], flipped[j]);
        if (!alike) {
          if (!split || flips.size() != 1) return nullptr;
          if (computed_used == computed.size()) computed.push_back(std::move(*other));
          else computed[computed_used] = std::move(*other);
          *split = Split{flips[0], !flipped[0].literal->as_bool(), &computed[computed_used++]};
        }
      }
    }
    if (computed_used == computed.size()) computed.push_back(std::move(c));
    else computed[computed_used] = std::move(c);
    return &computed[computed_used++];
  };

  // The classes holding a part key's candidates for this value: decided
  // by class, the rest of their groups knowing that part's bool. Every
  // record meets a null value alike.
  std::vector<uint32_t>& candidates = scratch.candidates;
  candidates.clear();
  size_to(candidate_key_count_, groups_.size(), 0);
  if (!part_keys_.empty()) {
    size_to(candidate_, classes_.size(), 0);
    size_to(candidate_count_, groups_.size(), 0);
    size_to(tier_candidate_count_, tiers_.size(), 0);
    for (const PartKey& part : part_keys_) {
      const KeyValue at =
          found_values ? found_values[1 + part.part] : part.index->find(part_values[part.part], visited);
      if (part_tests_) part_tests_->found(part.part, at);
      if (at.null) continue;
      known[part.part] = 1;
      if (at.key >= KeyValue::kNoKey) continue;
      for (uint32_t i = part.class_start[at.key]; i < part.class_start[at.key + 1]; ++i) {
        ++visited;
        const uint32_t c = part.classes[i];
        if (!candidate_[c]) {
          candidate_[c] = 1;
          candidates.push_back(c);
        }
      }
    }
  }
  auto outcome_of = [&](const Group& g) { return found.null || g.null_key ? KeyOutcome::Null : KeyOutcome::Fails; };
  for (const uint32_t c : candidates) {
    const uint32_t at = classes_[c].group;
    const KeyOutcome outcome = outcome_of(groups_[at]);
    const Share* held = class_share(c);
    if (held) {
      candidate_key_count_[at] += held->count;
      decided.push_back(Decided{condition(at, KeyOutcome::Holds, held->first, false), held->count, held->first, c,
                                false, KeyOutcome::Holds});
    }
    const Share part = rest_of(c, outcome, key, held ? held->count : 0);
    if (part.count == 0) continue;
    candidate_count_[at] += part.count;
    tier_candidate_count_[tier_of_class_[c]] += part.count;
    decided.push_back(Decided{condition(at, outcome, part.first, false), part.count, part.first, c, false, outcome});
  }
  // The value's key's other records, by group where their comparisons'
  // bools change nothing (a part key's is false on all of them), else by
  // class: a value costs its key's groups, not each class its key holds.
  bool by_class = false;
  for (uint32_t gs = group_share_begin; gs < group_share_end; ++gs) {
    const Share& s = group_shares_[gs];
    const uint32_t at = s.at;
    const size_t count = s.count - candidate_key_count_[at];
    if (count == 0) continue;
    uint32_t first = s.first;
    if (candidate_key_count_[at] > 0) {
      // Past no more records than the candidate classes' of the key.
      uint32_t i = group_share_first_[gs];
      while (candidate_[class_of_[by_group_share_[i]]]) ++i;
      visited += i - group_share_first_[gs];
      first = by_group_share_[i];
    }
    // One record reads alike whatever bools a comparison could give others.
    if (const Conjunct* item = condition(at, KeyOutcome::Holds, first, count > 1)) {
      decided.push_back(Decided{item, count, first, at, true, KeyOutcome::Holds});
      continue;
    }
    group_share_of_[at] = kNone;
    by_class = true;
    fell_to_classes_ = true;
  }
  if (by_class) {
    // The groups left: their classes' shares, each read alike.
    for (uint32_t i = share_start_[key]; i < share_start_[key + 1]; ++i) {
      ++visited;
      const Share& s = shares_[i];
      const uint32_t at = classes_[s.at].group;
      if (group_share_of_[at] != kNone || (!candidates.empty() && candidate_[s.at])) continue;
      decided.push_back(
          Decided{condition(at, KeyOutcome::Holds, s.first, false), s.count, s.first, s.at, false, KeyOutcome::Holds});
    }
    for (uint32_t gs = group_share_begin; gs < group_share_end; ++gs) group_share_of_[group_shares_[gs].at] = gs;
  }
  // A group whose records one ordering's bools tell apart, only the
  // outcome asked: its classes in the member's order give one bool up to
  // a place and the other past it (the ordering's own), found by halving;
  // its records on each side counted, less those met elsewhere (the
  // value's key's where the test fails, the candidate classes'). False
  // where it cannot: the group is then decided as before.
  std::vector<std::pair<uint32_t, uint32_t>>& candidates_by_group = scratch.candidates_by_group;
  bool candidates_grouped = false;
  auto by_order = [&](uint32_t at, KeyOutcome outcome, size_t count, uint32_t first, const Conjunct& first_way,
                      const Split& split) -> bool {
    const auto* comparison = shape.both[split.part]->as<expr::Binary>();
    if (!comparison || operator_facts(comparison->op).family != OperatorFamily::Ordering) return false;
    // The first record of either side is not known: each side's condition
    // must hold no error.
    for (const Conjunct* c : {&first_way, split.other})
      if (c->failed || !c->value) return false;
    // A few classes, or tiers where the group has them, cost no more one
    // by one than the halving's tries.
    const Group& g = groups_[at];
    if ((g.tiers.empty() ? g.classes.size() : g.tiers.size()) < kLeastOrdered) return false;
    const Ordered& o = ordered(at, split.part, *compared);
    if (!o.usable) return false;
    std::vector<Conjunct>& probe = scratch.probe;
    auto bool_at = [&](size_t place) -> int {
      ++visited;
      probe.clear();
      both(index_->record(classes_[o.classes[place]].records.first), probe);
      const Conjunct& c = probe[split.part];
      if (c.failed || !c.literal || !c.literal->is_bool()) return -1;
      return c.literal->as_bool() ? 1 : 0;
    };
    const size_t n = o.classes.size();
    const int low_bool = bool_at(0), high_bool = bool_at(n - 1);
    if (low_bool < 0 || high_bool < 0) return false;
    // The first place giving the last place's bool.
    size_t edge = 0;
    if (low_bool != high_bool) {
      size_t lo = 1, hi = n - 1;
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int b = bool_at(mid);
        if (b < 0) return false;
        if (b == high_bool) hi = mid;
        else lo = mid + 1;
      }
      edge = lo;
    }
    int64_t low = o.records_before[edge];
    int64_t high = int64_t{o.records_before[n]} - low;
    const std::vector<uint32_t>& position = ordered_position_[split.part];
    auto take_out = [&](uint32_t c, int64_t records) { (position[c] < edge ? low : high) -= records; };
    if (outcome == KeyOutcome::Fails && keyed) {
      if (const uint32_t gs = group_share_of_[at]; gs != kNone) {
        const uint32_t begin = group_share_first_[gs];
        for (uint32_t i = begin; i < begin + group_shares_[gs].count; ++i) take_out(class_of_[by_group_share_[i]], 1);
        visited += group_shares_[gs].count;
      }
    }
    if (!candidates.empty() && candidate_count_[at] > 0) {
      if (!candidates_grouped) {
        candidates_grouped = true;
        candidates_by_group.clear();
        for (const uint32_t c : candidates) candidates_by_group.emplace_back(classes_[c].group, c);
        std::sort(candidates_by_group.begin(), candidates_by_group.end());
      }
      auto it = std::lower_bound(candidates_by_group.begin(), candidates_by_group.end(), std::pair(at, uint32_t{0}));
      for (; it != candidates_by_group.end() && it->first == at; ++it) {
        ++visited;
        take_out(it->second, rest_of(it->second, outcome, key, matched_of(it->second)).count);
      }
    }
    if (low < 0 || high < 0 || static_cast<size_t>(low + high) != count) return false;
    for (const auto& [records, b] : {std::pair(low, low_bool), std::pair(high, high_bool)}) {
      if (records == 0) continue;
      const Conjunct* item = (b == 1) == split.first_bool ? &first_way : split.other;
      decided.push_back(Decided{item, static_cast<size_t>(records), first, at, true, outcome});
    }
    ran_by_order_ = true;
    return true;
  };
  const bool order_asked = compared && !kept && !parts;
  // The others, by group where their comparisons' bools change nothing,
  // else by class.
  for (uint32_t at = 0; !candidates_only && at < groups_.size(); ++at) {
    const Group& g = groups_[at];
    const KeyOutcome outcome = outcome_of(g);
    size_t count = g.records.size;
    uint32_t first = g.records.first;
    if (outcome == KeyOutcome::Fails && keyed) {
      if (const uint32_t share = group_share_of_[at]; share != kNone) count -= group_shares_[share].count;
      first = g.records.first_but(key);
    }
    if (!candidates.empty() && candidate_count_[at] > 0) {
      // Its first record of neither the value's key nor a candidate's
      // class: past no more records than those.
      count -= candidate_count_[at];
      if (count > 0) {
        size_t i = 0;
        const bool skips_key = outcome == KeyOutcome::Fails && keyed;
        while (candidate_[class_of_[g.members[i]]] || (skips_key && index_->key_of(g.members[i]) == key)) ++i;
        visited += i;
        first = g.members[i];
      }
    }
    if (count == 0) continue;
    Split split;
    if (const Conjunct* item = condition(at, outcome, first, true, order_asked ? &split : nullptr)) {
      if (!split.other) {
        decided.push_back(Decided{item, count, first, at, true, outcome});
        continue;
      }
      if (by_order(at, outcome, count, first, *item, split)) continue;
    }
    if (!kept && (!parts || (parts->by_group && parts->sums_only)) && !g.tiers.empty()) {
      // Only the outcome asked, or the sums of what is kept: by tier, each
      // of its records but the candidates' (and the key's, where the test
      // fails) read alike.
      for (const uint32_t t : g.tiers) {
        ++visited;
        const Tier& tier = tiers_[t];
        size_t rest = tier.records.size;
        uint32_t tier_first = tier.records.first;
        const bool skips_key = outcome == KeyOutcome::Fails && keyed;
        if (skips_key) {
          if (const uint32_t share = tier_share_in(key, t); share != kNoShare) rest -= tier_shares_[share].count;
          tier_first = tier.records.first_but(key);
        }
        if (tier_candidate_count_[t] > 0) {
          rest -= tier_candidate_count_[t];
          if (rest > 0) {
            // Past no more records than the candidates' and the key's.
            size_t i = 0;
            while (candidate_[class_of_[tier.members[i]]] || (skips_key && index_->key_of(tier.members[i]) == key))
              ++i;
            visited += i;
            tier_first = tier.members[i];
          }
        }
        if (rest == 0) continue;
        decided.push_back(
            Decided{condition(at, outcome, tier_first, false), rest, tier_first, t, false, outcome, true});
      }
      continue;
    }
    fell_to_classes_ = true;
    for (const uint32_t c : g.classes) {
      ++visited;
      if (!candidates.empty() && candidate_[c]) continue;
      const Share part = rest_of(c, outcome, key, matched_of(c));
      if (part.count == 0) continue;
      decided.push_back(Decided{condition(at, outcome, part.first, false), part.count, part.first, c, false, outcome});
    }
  }
  if (reading && !reading->known) {
    // The reading's first value: each group's records but its candidates'
    // decided whole, each way the key test may meet them (which the
    // value's key does not change: only which records meet which way).
    reading->known = true;
    bool others_unkept = true;
    for (uint32_t at = 0; others_unkept && at < groups_.size(); ++at) {
      ++visited;
      const Group& g = groups_[at];
      uint32_t first = g.records.first;
      if (!candidates.empty()) {
        size_t i = 0;
        while (i < g.members.size() && candidate_[class_of_[g.members[i]]]) ++i;
        visited += i;
        // A group of candidates alone tells nothing of its other values.
        if (i == g.members.size()) {
          others_unkept = false;
          break;
        }
        first = g.members[i];
      }
      for (const KeyOutcome outcome : {KeyOutcome::Holds, KeyOutcome::Fails, KeyOutcome::Null}) {
        if ((outcome == KeyOutcome::Null) != (found.null || g.null_key)) continue;
        const Conjunct* item = condition(at, outcome, first, true);
        // Neither kept (a true literal) nor an error met.
        others_unkept = item && !item->failed && item->value &&
                        !(item->literal && item->literal->is_bool() && item->literal->as_bool());
        if (!others_unkept) break;
      }
    }
    reading->others_unkept = others_unkept;
  }

  // The first expansion error ends the walk; else the first evaluation
  // error ends the fold.
  const Decided* failed = nullptr;
  const Decided* erred = nullptr;
  const bool for_all = quantifier == Quantifier::ForAll;
  TriState acc = for_all ? TriState::True : TriState::False;
  auto true_literal = [](const Decided& d) {
    return d.item->literal && d.item->literal->is_bool() && d.item->literal->as_bool();
  };
  for (const Decided& d : decided) {
    if (d.item->failed) {
      if (!failed || d.first < failed->first) failed = &d;
      continue;
    }
    if (true_literal(d)) out.true_literals += d.count;
    if (!d.item->value) {
      if (!erred || d.first < erred->first) erred = &d;
      continue;
    }
    acc = for_all ? kleene_and(acc, *d.item->value) : kleene_or(acc, *d.item->value);
  }
  if (kept) {
    // Only the key's records when only where the test holds is a record
    // kept; else every record is looked at. Past the first record whose
    // condition fails to expand none is kept.
    const uint32_t limit = failed ? failed->first : static_cast<uint32_t>(size());
    bool beyond_key = false;
    size_to(keeps_, 3 * (classes_.size() + groups_.size()), 0);
    auto mark = [&](const Decided& d) -> uint8_t& {
      return keeps_[3 * (d.whole ? classes_.size() + d.at : d.at) + static_cast<size_t>(d.outcome)];
    };
    for (const Decided& d : decided) {
      if (d.item->failed || !true_literal(d)) continue;
      mark(d) = 1;
      beyond_key = beyond_key || d.outcome != KeyOutcome::Holds;
    }
    kept->clear();
    auto keep = [&](uint32_t ordinal) {
      const uint32_t c = class_of_[ordinal];
      const uint32_t g = classes_[c].group;
      const size_t outcome = static_cast<size_t>(groups_[g].null_key ? KeyOutcome::Null
                                                                     : KeyIndex::outcome(index_->key_of(ordinal), found));
      const bool by_group = candidates.empty() || !candidate_[c];
      if (keeps_[3 * c + outcome] || (by_group && keeps_[3 * (classes_.size() + g) + outcome]))
        kept->push_back(index_->record(ordinal));
    };
    uint64_t looked_at = 0;
    if (beyond_key) {
      for (uint32_t ordinal = 0; ordinal < limit; ++ordinal) keep(ordinal);
      looked_at = limit;
    } else if (keyed) {
      uint32_t i = key_start_[key];
      for (; i < key_start_[key + 1] && by_key_[i] < limit; ++i) keep(by_key_[i]);
      looked_at = i - key_start_[key];
    }
    EvaluationWork::walk(looked_at);
    for (const Decided& d : decided) mark(d) = 0;
  }
  if (!failed && parts) {
    size_to(whole_holds_, groups_.size(), 0);
    size_to(unkept_, 2 * groups_.size(), 0);
    size_to(merged_, 2 * groups_.size(), 0);
    size_to(group_part_of_, 2 * groups_.size(), 0);
    bool any_whole_holds = false;
    parts->value = found;
    parts->parts.clear();
    parts->excluded.clear();
    // A group kept whole where the key test meets its records one way, its
    // candidate classes' records met that way kept too: one part, the
    // group's (where the test holds, the key's share of it). Of a sum, the
    // candidate classes' records left unkept are taken out instead.
    auto group_of_part = [&](const Decided& d) -> uint32_t {
      return d.tier ? tiers_[d.at].group : d.whole ? d.at : classes_[d.at].group;
    };
    auto side = [&](const Decided& d) -> size_t {
      return 2 * group_of_part(d) + (d.outcome == KeyOutcome::Holds ? 0 : 1);
    };
    auto candidate_part = [&](const Decided& d) {
      return !d.whole && !d.tier && !candidates.empty() && candidate_[d.at];
    };
    // A candidate class's records the test does not hold on, in a tier
    // kept as one part: kept with it, or taken out of it.
    size_to(tier_merged_, tiers_.size(), 0);
    auto in_kept_tier = [&](const Decided& d) {
      return candidate_part(d) && d.outcome != KeyOutcome::Holds && tier_merged_[tier_of_class_[d.at]];
    };
    if (parts->by_group) {
      // A tier kept: its records the test meets its way, less the key's
      // where it fails (of sums and counts only).
      for (const Decided& d : decided) {
        if (!d.tier || !true_literal(d)) continue;
        const Tier& tier = tiers_[d.at];
        KeptParts::Part part{d.at, d.outcome, tier.records.size, tier.records.first};
        part.tier = true;
        if (d.outcome == KeyOutcome::Fails && keyed) {
          if (const uint32_t share = tier_share_in(key, d.at); share != kNoShare)
            part.count -= tier_shares_[share].count;
          part.first = tier.records.first_but(key);
        }
        tier_merged_[d.at] = 1;
        parts->parts.push_back(part);
      }
      for (const Decided& d : decided)
        if (in_kept_tier(d) && !true_literal(d))
          parts->parts.push_back(
              KeptParts::Part{d.at, d.outcome, static_cast<uint32_t>(d.count), d.first, false, true});
      for (const Decided& d : decided)
        if (candidate_part(d) && !true_literal(d)) unkept_[side(d)] = 1;
      for (const Decided& d : decided) {
        if (!d.whole || !true_literal(d)) continue;
        // Of least and greatest, a group is kept less its candidate
        // classes, each met its own way (where the test holds, the key's
        // share of the group less theirs).
        const bool less_candidates = unkept_[side(d)] && !parts->sums_only;
        const Group& g = groups_[d.at];
        const uint32_t share = keyed ? group_share_of_[d.at] : kNone;
        KeptParts::Part part{d.at, d.outcome, g.records.size, g.records.first, true};
        if (d.outcome == KeyOutcome::Holds) {
          part.count = group_shares_[share].count;
          part.first = group_shares_[share].first;
        } else if (d.outcome == KeyOutcome::Fails && share != kNone) {
          part.count -= group_shares_[share].count;
          part.first = g.records.first_but(key);
        }
        merged_[side(d)] = less_candidates ? 2 : 1;
        parts->parts.push_back(part);
      }
      for (const Decided& d : decided)
        if (candidate_part(d) && !true_literal(d) && merged_[side(d)] == 1)
          parts->parts.push_back(
              KeptParts::Part{d.at, d.outcome, static_cast<uint32_t>(d.count), d.first, false, true});
      // The candidate classes each such group's part leaves out, in their
      // order in the group: one pass over the candidates.
      std::vector<std::pair<uint32_t, uint32_t>>& left_out = scratch.left_out;
      left_out.clear();
      for (uint32_t i = 0; i < parts->parts.size(); ++i) {
        const KeptParts::Part& part = parts->parts[i];
        const size_t at = 2 * part.at + (part.outcome == KeyOutcome::Holds ? 0 : 1);
        if (part.group && merged_[at] == 2) group_part_of_[at] = i;
      }
      for (const uint32_t c : candidates) {
        const uint32_t g = classes_[c].group;
        for (const size_t at : {2 * size_t{g}, 2 * size_t{g} + 1})
          if (merged_[at] == 2) left_out.emplace_back(group_part_of_[at], class_position_[c]);
      }
      std::sort(left_out.begin(), left_out.end());
      for (size_t i = 0; i < left_out.size();) {
        KeptParts::Part& part = parts->parts[left_out[i].first];
        part.excluded_begin = static_cast<uint32_t>(parts->excluded.size());
        for (const uint32_t at = left_out[i].first; i < left_out.size() && left_out[i].first == at; ++i)
          parts->excluded.push_back(groups_[part.at].classes[left_out[i].second]);
        part.excluded_end = static_cast<uint32_t>(parts->excluded.size());
      }
    }
    for (const Decided& d : decided) {
      if (!true_literal(d) || d.tier || in_kept_tier(d)) continue;
      if (d.whole && merged_[side(d)]) continue;
      if (candidate_part(d) && merged_[side(d)] == 1) continue;
      if (!d.whole) {
        parts->parts.push_back(KeptParts::Part{d.at, d.outcome, static_cast<uint32_t>(d.count), d.first});
        continue;
      }
      if (d.outcome == KeyOutcome::Holds) {
        whole_holds_[d.at] = 1;
        any_whole_holds = true;
        continue;
      }
      for (const uint32_t c : groups_[d.at].classes) {
        ++visited;
        if (!candidates.empty() && candidate_[c]) continue;
        const Share part = rest_of(c, d.outcome, key, matched_of(c));
        if (part.count > 0) parts->parts.push_back(KeptParts::Part{c, d.outcome, part.count, part.first});
      }
    }
    // The key's shares of the groups kept whole, by class: one pass over
    // the key's classes.
    for (uint32_t i = any_whole_holds ? share_start_[key] : 0; any_whole_holds && i < share_start_[key + 1]; ++i) {
      ++visited;
      const Share& s = shares_[i];
      if (whole_holds_[classes_[s.at].group] && (candidates.empty() || !candidate_[s.at]))
        parts->parts.push_back(KeptParts::Part{s.at, KeyOutcome::Holds, s.count, s.first});
    }
    for (const Decided& d : decided) {
      const uint32_t g = group_of_part(d);
      whole_holds_[g] = unkept_[2 * g] = unkept_[2 * g + 1] = merged_[2 * g] = merged_[2 * g + 1] = 0;
      if (d.tier) tier_merged_[d.at] = 0;
    }
  }
  for (uint32_t i = group_share_begin; i < group_share_end; ++i) group_share_of_[group_shares_[i].at] = kNone;
  for (const uint32_t c : both_touched) both_slot_of[c] = kNone;
  for (const uint32_t c : candidates) {
    candidate_[c] = 0;
    tier_candidate_count_[tier_of_class_[c]] = 0;
    candidate_count_[classes_[c].group] = 0;
    candidate_key_count_[classes_[c].group] = 0;
  }
  std::fill(known.begin(), known.end(), 0);
  if (work) work->compared += visited;
  if (failed) {
    out.expansion_error = *failed->item->failed;
    return out;
  }
  if (quantifier == Quantifier::ExistsUnique) return out;
  out.value = erred ? erred->item->value : PolicyExpected<TriState>(acc);
  return out;
}

}  // namespace mq
