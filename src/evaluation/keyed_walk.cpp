#include "evaluation/keyed_walk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "evaluation/evaluation_work.h"
#include "evaluation/key_pairs.h"
#include "evaluation/keyed_deciding.h"
#include "evaluation/operator_truth.h"
#include "support/hash_tables.h"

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

// How each part on both sides of a group's records reads a comparison's
// member (a part no record's reads tell of, as none).
std::vector<uint8_t> reads_as_of(const KeyedRecords::BothReads& both, size_t parts) {
  std::vector<uint8_t> out(parts, KeyedRecords::kNotCompared);
  for (size_t i = 0; i < parts && i < both.as.size(); ++i) out[i] = both.as[i];
  return out;
}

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
  out.index_by_keys();
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += size * (1 + out.part_keys_.size());
  return out;
}

void KeyedRecords::index_by_keys() {
  // Each key's records together, in walk order, and its share of each
  // class and of each group; the same records by each part key.
  auto by_keys = [](const KeyIndex& index, std::vector<uint32_t>& start, std::vector<uint32_t>& by_key) {
    KeyIndex::ByKey made = index.by_key();
    start = std::move(made.start);
    by_key = std::move(made.ordinals);
  };
  by_keys(*index_, key_start_, by_key_);
  for (PartKey& part : part_keys_) {
    by_keys(*part.index, part.start, part.by_key);
    // Each key's classes, each once: a value visits its candidates'
    // classes, not their records.
    std::vector<uint8_t> met(classes_.size(), 0);
    part.class_start.assign(part.start.size(), 0);
    for (size_t k = 0; k + 1 < part.start.size(); ++k) {
      const size_t begin = part.classes.size();
      for (uint32_t i = part.start[k]; i < part.start[k + 1]; ++i) {
        const uint32_t c = class_of_[part.by_key[i]];
        if (!met[c]) {
          met[c] = 1;
          part.classes.push_back(c);
        }
      }
      for (size_t i = begin; i < part.classes.size(); ++i) met[part.classes[i]] = 0;
      part.class_start[k + 1] = static_cast<uint32_t>(part.classes.size());
    }
  }
  const size_t keys = index_->distinct();
  auto share_out = [&](size_t units, auto&& unit_of, std::vector<uint32_t>& start, std::vector<Share>& shares) {
    std::vector<uint32_t> share_of(units, kNone);
    start.assign(keys + 1, 0);
    for (uint32_t k = 0; k < keys; ++k) {
      const size_t begin = shares.size();
      for (uint32_t i = key_start_[k]; i < key_start_[k + 1]; ++i) {
        const uint32_t ordinal = by_key_[i];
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
  share_out(classes_.size(), [&](uint32_t ordinal) { return class_of_[ordinal]; }, share_start_, shares_);
  share_out(groups_.size(), [&](uint32_t ordinal) { return classes_[class_of_[ordinal]].group; },
            group_share_start_, group_shares_);
  if (!tiers_.empty())
    share_out(tiers_.size(), [&](uint32_t ordinal) { return tier_of_class_[class_of_[ordinal]]; },
              tier_share_start_, tier_shares_);
  // A key's class and group shares in their order, each found by its
  // class or group without visiting the rest.
  for (uint32_t k = 0; k < keys; ++k) {
    auto by_at = [](const Share& a, const Share& b) { return a.at < b.at; };
    std::sort(shares_.begin() + share_start_[k], shares_.begin() + share_start_[k + 1], by_at);
    std::sort(group_shares_.begin() + group_share_start_[k],
              group_shares_.begin() + group_share_start_[k + 1], by_at);
    if (!tiers_.empty())
      std::sort(tier_shares_.begin() + tier_share_start_[k],
                tier_shares_.begin() + tier_share_start_[k + 1], by_at);
  }
  // Each group share's records together, in walk order.
  group_share_first_.assign(group_shares_.size(), 0);
  by_group_share_.resize(by_key_.size());
  {
    std::vector<uint32_t> share_of_group(groups_.size(), kNone);
    std::vector<uint32_t> next(group_shares_.size(), 0);
    uint32_t at = 0;
    for (uint32_t k = 0; k < keys; ++k) {
      for (uint32_t s = group_share_start_[k]; s < group_share_start_[k + 1]; ++s) {
        share_of_group[group_shares_[s].at] = s;
        group_share_first_[s] = next[s] = at;
        at += group_shares_[s].count;
      }
      for (uint32_t i = key_start_[k]; i < key_start_[k + 1]; ++i) {
        const uint32_t ordinal = by_key_[i];
        by_group_share_[next[share_of_group[classes_[class_of_[ordinal]].group]]++] = ordinal;
      }
      for (uint32_t s = group_share_start_[k]; s < group_share_start_[k + 1]; ++s)
        share_of_group[group_shares_[s].at] = kNone;
    }
  }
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

void KeyedRecords::prepare(const KeyedShape& shape, const LiteralTruth& truth) {
  // What the key test expands to where it holds, fails and meets null.
  if (key_conjuncts_.empty()) {
    for (const KeyOutcome outcome : {KeyOutcome::Holds, KeyOutcome::Fails, KeyOutcome::Null}) {
      key_conjuncts_.push_back(
          key_test_conjunct(key_test_expansion(outcome, shape.key.equal, shape.key.negations), truth));
    }
  }
  // Folds run light unless a bool literal errs.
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
}

KeyedRecords::Deciding::Deciding(KeyedRecords& records, const Request& request, Scratch& scratch)
    : r(records), request(request), shape(request.shape), s(scratch) {
  found = request.found.empty() ? r.index_->find(request.value, visited) : request.found[0];
  keyed = !found.null && found.key < KeyValue::kNoKey;
  key = keyed ? found.key : kNone;
  candidates_only = request.reading && request.reading->known && request.reading->others_unkept &&
                    request.quantifier == Quantifier::ExistsUnique;
  // The value's key's share of each group; of a class, found when asked.
  size_to(r.group_share_of_, r.groups_.size(), kNone);
  group_share_begin = keyed && !candidates_only ? r.group_share_start_[key] : 0;
  group_share_end = keyed && !candidates_only ? r.group_share_start_[key + 1] : 0;
  for (uint32_t i = group_share_begin; i < group_share_end; ++i) r.group_share_of_[r.group_shares_[i].at] = i;
  if (!candidates_only) visited += (group_share_end - group_share_begin) + r.groups_.size();
  if (r.fixed_.size() != r.groups_.size()) r.fixed_.assign(r.groups_.size(), {});
  // The parts on both sides for this value, by class: its records read
  // alike, so they are expanded once per class a value reaches.
  s.both_touched.clear();
  if (!shape.both.empty()) size_to(s.both_slot_of, r.classes_.size(), kNone);
  s.decided.clear();
  per_value = !shape.outer.empty() || !shape.both.empty();
  truths = r.light_truths_ ? &*r.light_truths_ : nullptr;
  // A light fold is never deeper than the steps: sized once, walked by
  // its height.
  if (s.light_stack.size() < shape.steps.size()) s.light_stack.resize(shape.steps.size());
  size_to(r.known_, shape.both.size(), 0);
}

void KeyedRecords::Deciding::release() {
  for (uint32_t i = group_share_begin; i < group_share_end; ++i) r.group_share_of_[r.group_shares_[i].at] = kNone;
  for (const uint32_t c : s.both_touched) s.both_slot_of[c] = kNone;
  for (const uint32_t c : s.candidates) {
    r.candidate_[c] = 0;
    r.tier_candidate_count_[r.tier_of_class_[c]] = 0;
    r.candidate_count_[r.classes_[c].group] = 0;
    r.candidate_key_count_[r.classes_[c].group] = 0;
  }
  std::fill(r.known_.begin(), r.known_.end(), 0);
}

KeyedRecords::Decision KeyedRecords::decide(const Request& request) {
  Decision out;
  out.outcome.count = size();
  last_by_class_ = false;
  if (out.outcome.count == 0) return out;
  EvaluationWork* work = EvaluationWork::tallied();
  if (work) ++work->looked_up;
  prepare(request.shape, request.truth);
  // The outermost call uses the room kept across values in place, so
  // that a value costs no allocation once the first has sized it; a call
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

  Deciding d(*this, request, scratch);
  d.find_candidates();
  d.decide_candidates();
  d.decide_key_groups();
  d.decide_other_groups();
  if (request.reading && !request.reading->known) out.reading = d.note_reading();
  const Deciding::Folded folded = d.fold(out.outcome);
  if (const auto* asked = std::get_if<KeepRecords>(&request.asked)) d.keep_records(asked->kept, folded.failed);
  if (const auto* asked = std::get_if<KeepParts>(&request.asked); asked && !folded.failed)
    d.keep_parts(asked->parts);
  d.release();
  if (work) work->compared += d.visited;
  out.ran = d.ran;
  last_by_class_ = d.ran.by_class;
  if (folded.failed) {
    out.outcome.expansion_error = *folded.failed->item->failed;
    return out;
  }
  if (request.quantifier == Quantifier::ExistsUnique) return out;
  out.outcome.value = folded.erred ? folded.erred->item->value : PolicyExpected<TriState>(folded.acc);
  return out;
}

}  // namespace mq
