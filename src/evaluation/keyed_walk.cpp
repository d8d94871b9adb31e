#include "evaluation/keyed_walk.h"

#include <array>
#include <utility>

#include "evaluation/evaluation_work.h"
#include "evaluation/operator_truth.h"
#include "support/hash_tables.h"
#include "support/json_write.h"

namespace mq {
namespace {

void add_error(std::string& out, const PolicyError& e) {
  out += static_cast<char>(e.kind);
  for (const std::string* s : {&e.subject, &e.target, &e.value, &e.detail}) {
    out += *s;
    out += '\0';
  }
}

// The text a class of records is known by: records with the same are
// decided alike for any value.
std::string class_text(bool null_key, const std::vector<Conjunct>& conjuncts) {
  std::string out(1, null_key ? 'n' : 'k');
  for (const Conjunct& c : conjuncts) {
    if (c.failed) {
      out += 'F';
      add_error(out, *c.failed);
      continue;
    }
    if (c.literal) {
      out += 'L';
      out += static_cast<char>(c.literal->kind());
      out += json::to_compact(*c.literal);
      out += '\0';
    } else {
      out += 'E';
    }
    if (c.value) out += static_cast<char>('0' + static_cast<int>(*c.value));
    else add_error(out, c.value.error());
  }
  return out;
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

// A member's scratch vector lent to one call and given back emptied, its
// room kept; a call reached again while it is lent finds it empty.
template <class T>
struct Lent {
  explicit Lent(std::vector<T>& home) : home(home), value(std::exchange(home, {})) {}
  ~Lent() {
    value.clear();
    home = std::move(value);
  }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  std::vector<T>& home;
  std::vector<T> value;
};

}  // namespace

KeyedRecords KeyedRecords::build(
    const KeyIndex& index, const KeyedShape& shape,
    const std::function<void(const RecordRef&, std::vector<Conjunct>&, std::string&)>& conjuncts,
    const std::function<uint32_t(const RecordRef&)>& partition) {
  KeyedRecords out;
  out.index_ = &index;
  out.key_leaf_ = shape.key_leaf;
  out.inner_ = shape.inner;
  out.both_ = shape.both;
  std::string reads;
  // Looked up only, never walked: classes are numbered in walk order.
  TextMap<uint32_t> class_numbers;
  std::vector<Conjunct> decided;
  const size_t size = index.size();
  out.class_of_.reserve(size);
  for (uint32_t ordinal = 0; ordinal < size; ++ordinal) {
    const uint32_t key = index.key_of(ordinal);
    const bool null_key = key == KeyIndex::kNull;
    decided.clear();
    reads.clear();
    conjuncts(index.record(ordinal), decided, reads);
    const uint32_t part = partition ? partition(index.record(ordinal)) : 0;
    std::string text = class_text(null_key, decided);
    text += reads;
    text.append(reinterpret_cast<const char*>(&part), sizeof part);
    auto [it, inserted] = class_numbers.try_emplace(std::move(text), static_cast<uint32_t>(out.classes_.size()));
    if (inserted) out.classes_.push_back(Class{null_key, std::move(decided), {}, key, kNone, part});
    Class& c = out.classes_[it->second];
    if (c.first_other == kNone && key != c.first_key) c.first_other = ordinal;
    c.records.push_back(ordinal);
    out.class_of_.push_back(it->second);
  }
  // Each key's records together, in walk order, and its share of each class.
  const size_t keys = index.distinct();
  out.key_start_.assign(keys + 1, 0);
  for (uint32_t k = 0; k < keys; ++k) out.key_start_[k + 1] = out.key_start_[k] + index.count_of(k);
  std::vector<uint32_t> next(out.key_start_.begin(), out.key_start_.end() - 1);
  out.by_key_.resize(out.key_start_.back());
  for (uint32_t ordinal = 0; ordinal < size; ++ordinal)
    if (const uint32_t key = index.key_of(ordinal); key != KeyIndex::kNull) out.by_key_[next[key]++] = ordinal;
  std::vector<uint32_t> share_of(out.classes_.size(), kNone);
  out.share_start_.assign(keys + 1, 0);
  for (uint32_t k = 0; k < keys; ++k) {
    const size_t begin = out.shares_.size();
    for (uint32_t i = out.key_start_[k]; i < out.key_start_[k + 1]; ++i) {
      const uint32_t ordinal = out.by_key_[i];
      uint32_t& share = share_of[out.class_of_[ordinal]];
      if (share == kNone) {
        share = static_cast<uint32_t>(out.shares_.size());
        out.shares_.push_back(Share{out.class_of_[ordinal], 0, ordinal});
      }
      ++out.shares_[share].count;
    }
    for (size_t i = begin; i < out.shares_.size(); ++i) share_of[out.shares_[i].at] = kNone;
    out.share_start_[k + 1] = static_cast<uint32_t>(out.shares_.size());
  }
  if (EvaluationWork* work = EvaluationWork::tallied()) work->indexed += size;
  return out;
}

QuantifierOutcome KeyedRecords::decide(Quantifier quantifier, const KeyedShape& shape, const json::Value& value,
                                       const std::vector<Conjunct>& outer, const BothParts& both,
                                       const LiteralTruth& truth, std::vector<RecordRef>* kept,
                                       KeptParts* parts) {
  QuantifierOutcome out;
  out.count = size();
  if (out.count == 0) return out;
  EvaluationWork* work = EvaluationWork::tallied();
  if (work) ++work->looked_up;

  // What the key test expands to where it holds, fails and meets null:
  // the same for every value of the evaluation.
  if (key_conjuncts_.empty()) {
    for (json::Value literal : {json::Value(shape.key.equal), json::Value(!shape.key.equal), json::Value()}) {
      Conjunct c = literal_conjunct(std::move(literal), truth);
      for (unsigned i = 0; i < shape.key.negations; ++i) c = negated(std::move(c));
      key_conjuncts_.push_back(std::move(c));
    }
  }

  uint64_t compared = 0;
  const KeyValue found = index_->find(value, compared);
  // The value's key's share of each class.
  share_of_.resize(classes_.size(), kNone);
  const bool keyed = !found.null && found.key < KeyValue::kNoKey;
  const uint32_t share_begin = keyed ? share_start_[found.key] : 0;
  const uint32_t share_end = keyed ? share_start_[found.key + 1] : 0;
  for (uint32_t i = share_begin; i < share_end; ++i) share_of_[shares_[i].at] = i;
  if (work) work->compared += compared + (share_end - share_begin) + classes_.size();

  // Each class's records alike where the test meets them alike: `item`
  // for `count` of them, the first at `first`. With no conjuncts on the
  // bindings around, a class's condition for each outcome of the test is
  // the same for every value.
  if (fixed_.size() != classes_.size()) fixed_.assign(classes_.size(), {});
  // Scratch kept across values, lent to this call so that a value costs
  // no allocation once the first has sized them.
  Lent lent_decided(decided_);
  Lent lent_computed(computed_);
  Lent lent_operands(operands_);
  Lent lent_made(made_);
  std::vector<Decided>& decided = lent_decided.value;
  decided.reserve(2 * classes_.size());
  // With parts on the bindings around: one condition per decided.
  const bool per_value = !shape.outer.empty() || !shape.both.empty();
  std::vector<Conjunct>& computed = lent_computed.value;
  if (per_value) computed.reserve(2 * classes_.size());
  // The parts on both sides for this value, by class: its records read
  // alike, so its first record stands for them.
  std::vector<std::vector<Conjunct>> both_of(shape.both.empty() ? 0 : classes_.size());
  std::vector<uint8_t> both_done(both_of.size(), 0);
  // The steps folded over their operands where they are kept; only what
  // an AND, OR or NOT makes is stored, each step making at most one.
  std::vector<const Conjunct*>& operands = lent_operands.value;
  std::vector<Conjunct>& made = lent_made.value;
  auto fold_steps = [&](size_t at, const Class& c, const Conjunct& key) -> Conjunct {
    if (!shape.both.empty() && !both_done[at]) {
      both(index_->record(c.records.front()), both_of[at]);
      both_done[at] = 1;
    }
    operands.clear();
    made.clear();
    made.reserve(shape.steps.size());
    size_t next_inner = 0, next_outer = 0, next_both = 0;
    for (KeyedShape::Step step : shape.steps) {
      switch (step) {
        case KeyedShape::Step::Key: operands.push_back(&key); break;
        case KeyedShape::Step::Inner: operands.push_back(&c.conjuncts[next_inner++]); break;
        case KeyedShape::Step::Outer: operands.push_back(&outer[next_outer++]); break;
        case KeyedShape::Step::Both: operands.push_back(&both_of[at][next_both++]); break;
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
  auto decide_class = [&](size_t at, KeyOutcome outcome, size_t count, uint32_t first) {
    const size_t test = static_cast<size_t>(outcome);
    const Conjunct& key = key_conjuncts_[test];
    const Conjunct* item = &key;
    if (shape.steps.size() == 1) {
    } else if (!per_value) {
      std::optional<Conjunct>& kept_item = fixed_[at][test];
      if (!kept_item) kept_item = fold_steps(at, classes_[at], key);
      item = &*kept_item;
    } else {
      computed.push_back(fold_steps(at, classes_[at], key));
      item = &computed.back();
    }
    decided.push_back(Decided{item, count, first, at, outcome});
  };
  for (size_t at = 0; at < classes_.size(); ++at) {
    const Class& c = classes_[at];
    if (found.null || c.null_key) {
      decide_class(at, KeyOutcome::Null, c.records.size(), c.records.front());
      continue;
    }
    const uint32_t share = share_of_[at];
    const uint32_t matched = share == kNone ? 0 : shares_[share].count;
    if (matched > 0) decide_class(at, KeyOutcome::Holds, matched, shares_[share].first);
    if (matched == c.records.size()) continue;
    // The class's first record of another key than the value's.
    const uint32_t first = keyed && c.first_key == found.key ? c.first_other : c.records.front();
    decide_class(at, KeyOutcome::Fails, c.records.size() - matched, first);
  }
  for (uint32_t i = share_begin; i < share_end; ++i) share_of_[shares_[i].at] = kNone;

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
    std::vector<uint8_t> keeps(3 * classes_.size(), 0);
    for (const Decided& d : decided) {
      if (d.item->failed || !true_literal(d)) continue;
      keeps[3 * d.at + static_cast<size_t>(d.outcome)] = 1;
      beyond_key = beyond_key || d.outcome != KeyOutcome::Holds;
    }
    kept->clear();
    auto keep = [&](uint32_t ordinal) {
      const KeyOutcome outcome = classes_[class_of_[ordinal]].null_key
                                     ? KeyOutcome::Null
                                     : KeyIndex::outcome(index_->key_of(ordinal), found);
      if (keeps[3 * class_of_[ordinal] + static_cast<size_t>(outcome)]) kept->push_back(index_->record(ordinal));
    };
    uint64_t looked_at = 0;
    if (beyond_key) {
      for (uint32_t ordinal = 0; ordinal < limit; ++ordinal) keep(ordinal);
      looked_at = limit;
    } else if (keyed) {
      uint32_t i = key_start_[found.key];
      for (; i < key_start_[found.key + 1] && by_key_[i] < limit; ++i) keep(by_key_[i]);
      looked_at = i - key_start_[found.key];
    }
    EvaluationWork::walk(looked_at);
  }
  if (failed) {
    out.expansion_error = *failed->item->failed;
    return out;
  }
  if (parts) {
    parts->value = found;
    parts->parts.clear();
    for (const Decided& d : decided)
      if (true_literal(d))
        parts->parts.push_back(
            KeptParts::Part{static_cast<uint32_t>(d.at), d.outcome, static_cast<uint32_t>(d.count), d.first});
  }
  if (quantifier == Quantifier::ExistsUnique) return out;
  out.value = erred ? erred->item->value : PolicyExpected<TriState>(acc);
  return out;
}

}  // namespace mq
