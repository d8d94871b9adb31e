#include "evaluation/filter_key_groups.h"

#include <algorithm>
#include <deque>

#include "evaluation/evaluation_work.h"
#include "evaluation/operator_truth.h"
#include "support/json_write.h"

namespace mq {
namespace {

using Tag = DecisionKey::Tag;

// Calls f(run) for each run of the key's records whose profile its
// holding alone changes.
template <class ByKey, class F>
void each_changing_run(const ByKey& by, uint32_t key, const std::vector<uint8_t>& alike, F&& f) {
  for (uint32_t r = by.run_start[key]; r < by.run_start[key + 1]; ++r)
    if (!alike[by.runs[r].profile]) f(by.runs[r]);
}

}  // namespace

bool FilterKeyGroups::takes(const KeyedShape& shape) {
  if (1 + shape.both.size() > kMostTests) return false;
  for (size_t i = 0; i < shape.both.size(); ++i)
    if (!shape.both_keys[i] && !shape.both_item[i]) return false;
  return true;
}

FilterKeyGroups::FilterKeyGroups(const KeyedShape& shape, std::vector<const KeyIndex*> tests,
                                 const Inner& inner,
                                 std::vector<uint32_t> group_of, uint32_t groups)
    : shape_(&shape), tests_(std::move(tests)), group_of_(std::move(group_of)), groups_(groups) {
  const uint32_t n = static_cast<uint32_t>(group_of_.size());
  test_both_.push_back(SIZE_MAX);
  for (size_t i = 0; i < shape.both.size(); ++i) {
    both_test_.push_back(shape.both_keys[i] ? static_cast<int>(test_both_.size()) : -1);
    if (shape.both_keys[i]) test_both_.push_back(i);
  }
  kind_record_.assign(shape.both.size(), {UINT32_MAX, UINT32_MAX});
  std::string kinds;
  std::vector<std::string> values;
  value_of_.assign(shape.both.size(), {});
  // Looked up only, never walked. By part on both, a value's number kept
  // by: the member's value its comparison reads (else the record's own).
  std::vector<TextMap<uint32_t>> value_numbers(shape.both.size());
  // Looked up only, never walked: profiles are numbered in walk order.
  // A profile kept by: which tests' keys are null, what each part on the
  // item expands to, and how each comparison meets its member.
  TextMap<uint32_t> numbers;
  std::vector<Conjunct> parts;
  DecisionKey key;
  profile_of_.reserve(n);
  EvaluationWork::walk(n);
  for (uint32_t ordinal = 0; ordinal < n; ++ordinal) {
    parts.clear();
    kinds.clear();
    values.clear();
    inner(ordinal, parts, kinds, values);
    for (size_t i = 0; i < values.size(); ++i) {
      if (both_test_[i] >= 0) continue;
      auto [at, made] = value_numbers[i].try_emplace(values[i], static_cast<uint32_t>(value_numbers[i].size()));
      value_of_[i].push_back(at->second);
    }
    for (size_t i = 0; i < kinds.size(); ++i)
      if ((kinds[i] == 'n' || kinds[i] == 'd') && kind_record_[i][kinds[i] == 'd'] == UINT32_MAX)
        kind_record_[i][kinds[i] == 'd'] = ordinal;
    uint64_t nulls = 0;
    for (size_t t = 0; t < tests_.size(); ++t)
      if (tests_[t]->key_of(ordinal) == KeyIndex::kNull) nulls |= uint64_t{1} << t;
    key.clear();
    key.number(Tag::Nulls, nulls);
    for (const Conjunct& c : parts) add_expansion(key, c);
    key.text(Tag::ReadAs, kinds);
    auto [at, made] = numbers.try_emplace(key.bytes(), static_cast<uint32_t>(profiles_.size()));
    if (made) profiles_.push_back(Profile{parts, nulls, kinds});
    profile_of_.push_back(at->second);
  }
  // Each key's records by profile: a value reads only the profiles its
  // key changes.
  for (const KeyIndex* index : tests_) {
    ByKey& by = by_key_.emplace_back();
    const size_t keys = index->distinct();
    EvaluationWork::walk(n);
    KeyIndex::ByKey records = index->by_key();  // over the same records: n of them
    by.start = std::move(records.start);
    by.by_key = std::move(records.ordinals);
    by.run_start.assign(keys + 1, 0);
    for (uint32_t k = 0; k < keys; ++k) {
      const auto begin = by.by_key.begin() + by.start[k];
      const auto end = by.by_key.begin() + by.start[k + 1];
      std::stable_sort(begin, end, [&](uint32_t a, uint32_t b) { return profile_of_[a] < profile_of_[b]; });
      for (uint32_t i = by.start[k]; i < by.start[k + 1]; ++i) {
        const uint32_t p = profile_of_[by.by_key[i]];
        if (by.runs.size() == by.run_start[k] || by.runs.back().profile != p) by.runs.push_back(Run{p, i, i});
        ++by.runs.back().end;
      }
      by.run_start[k + 1] = static_cast<uint32_t>(by.runs.size());
    }
  }
  mark_.assign(n, 0);
  compared_.resize(shape.both.size());
  compared_at_.resize(shape.both.size());
  for (size_t i = 0; i < shape.both.size(); ++i) {
    compared_[i].resize(value_numbers[i].size());
    compared_at_[i].assign(value_numbers[i].size(), 0);
    if (both_test_[i] < 0) {
      ++comparisons_;
      comparison_ = i;
    }
  }
  if (comparisons_ == 1) decided_.assign(value_numbers[comparison_].size(), Decided{});
}

FilterKeyGroups::Decision FilterKeyGroups::decide_record(uint32_t profile, uint64_t holds, const Outcome& outcome,
                                                         const std::vector<const Conjunct*>* exact) {
  const Profile& p = profiles_[profile];
  // A part of the filter as the expansion folds it: failed, a literal, or
  // anything else (never folded further).
  std::vector<Folded>& stack = stack_;
  std::vector<std::unique_ptr<PolicyError>>& owned = owned_;
  auto key_part = [&](size_t t) {
    const KeyTest& test = this->test(t);
    Folded f;
    const uint64_t bit = uint64_t{1} << t;
    const KeyOutcome met = (holds & bit)                                    ? KeyOutcome::Holds
                           : ((outcome.null_values | p.null_keys) & bit) ? KeyOutcome::Null
                                                                          : KeyOutcome::Fails;
    // A NOT is never folded.
    if (const KeyTestExpansion e = key_test_expansion(met, test.equal, test.negations); e.is_literal())
      f.literal = e.literal();
    return f;
  };
  auto of = [](const Conjunct& c) {
    Folded f;
    if (c.failed) f.failed = &*c.failed;
    else if (c.literal) f.literal = *c.literal;
    return f;
  };
  // The steps folded, the comparisons whose bool stands for either taking
  // theirs from `mask` in turn; how many there were into `either`.
  size_t either = 0;
  bool undecided = false;
  auto fold = [&](uint32_t mask) -> Decision {
    stack.clear();
    owned.clear();
    size_t next_inner = 0, next_outer = 0, next_both = 0;
    either = 0;
    for (KeyedShape::Step step : shape_->steps) {
      switch (step) {
        case KeyedShape::Step::Key: stack.push_back(key_part(0)); break;
        case KeyedShape::Step::Both: {
          const size_t i = next_both++;
          if (both_test_[i] >= 0) {
            stack.push_back(key_part(static_cast<size_t>(both_test_[i])));
          } else if (exact) {
            stack.push_back(of(*(*exact)[i]));
          } else {
            const char kind = p.kinds[i];
            const Outcome::Compared* c = kind == 'n' || kind == 'd' ? &outcome.compared[i][kind == 'd'] : nullptr;
            if (!c || !c->part) {
              undecided = true;
              stack.emplace_back();
            } else if (c->either_bool) {
              Folded f;
              f.literal = json::Value(bool(mask >> either++ & 1));
              stack.push_back(std::move(f));
            } else {
              stack.push_back(of(*c->part));
            }
          }
          break;
        }
        case KeyedShape::Step::Inner: stack.push_back(of(p.inner[next_inner++])); break;
        case KeyedShape::Step::Outer: stack.push_back(of(outcome.outer[next_outer++])); break;
        case KeyedShape::Step::Not: stack.back().literal.reset(); break;
        case KeyedShape::Step::And:
        case KeyedShape::Step::Or: {
          Folded right = std::move(stack.back());
          stack.pop_back();
          Folded& left = stack.back();
          // The left operand's error first, then the right's.
          if (left.failed) break;
          if (right.failed) {
            left = std::move(right);
            break;
          }
          if (left.literal && right.literal) {
            auto folded = fold_literals_or_null(step == KeyedShape::Step::And ? BinaryOp::And : BinaryOp::Or,
                                                *left.literal, *right.literal);
            if (!folded) {
              owned.push_back(std::make_unique<PolicyError>(std::move(folded).error()));
              left.failed = owned.back().get();
              left.literal.reset();
            } else {
              left.literal = std::move(*folded);
            }
          } else {
            left.literal.reset();
          }
          break;
        }
      }
    }
    const Folded& last = stack.back();
    if (last.failed) return Decision{State::Failed, *last.failed};
    const bool kept = last.literal && last.literal->is_bool() && last.literal->as_bool();
    return Decision{kept ? State::Kept : State::Dropped, std::nullopt};
  };
  Decision first = fold(0);
  if (undecided) return Decision{State::Undecided, std::nullopt};
  // Each other way of the comparisons' bools must leave it as it is.
  const size_t ways = either;
  if (ways > kMostEither) return Decision{State::Undecided, std::nullopt};
  for (uint32_t mask = 1; mask < (uint32_t{1} << ways); ++mask) {
    const Decision other = fold(mask);
    if (other.state != first.state ||
        (first.error && (first.error->kind != other.error->kind || first.error->subject != other.error->subject ||
                         first.error->target != other.error->target || first.error->value != other.error->value ||
                         first.error->detail != other.error->detail)))
      return Decision{State::Undecided, std::nullopt};
  }
  return first;
}

uint32_t FilterKeyGroups::held(uint32_t ordinal, const std::vector<KeyValue>& values) const {
  uint32_t bits = 0;
  for (size_t t = 0; t < tests_.size(); ++t)
    if (!values[t].null && values[t].key < KeyValue::kNoKey && tests_[t]->key_of(ordinal) == values[t].key)
      bits |= uint32_t{1} << t;
  return bits;
}

void FilterKeyGroups::fill(Base& base, const Condition& condition) const {
  const uint32_t n = static_cast<uint32_t>(size());
  base.kept.assign(groups_, 0);
  base.first.assign(groups_, UINT32_MAX);
  base.failed.clear();
  base.undecided.clear();
  EvaluationWork::walk(n);
  for (uint32_t ordinal = 0; ordinal < n; ++ordinal) {
    const State s = static_cast<State>(base.state[ordinal]);
    if (s == State::Failed) base.failed.push_back(ordinal);
    if (s == State::Undecided) base.undecided.push_back(ordinal);
    if (s != State::Kept) continue;
    const uint32_t group = group_of_[ordinal];
    if (base.kept[group]++ == 0) base.first[group] = ordinal;
  }
  base.kept_start.assign(groups_ + 1, 0);
  for (uint32_t group = 0; group < groups_; ++group) base.kept_start[group + 1] = base.kept_start[group] + base.kept[group];
  base.kept_ordinals.resize(base.kept_start.back());
  std::vector<uint32_t> next(base.kept_start.begin(), base.kept_start.end() - 1);
  for (uint32_t ordinal = 0; ordinal < n; ++ordinal)
    if (static_cast<State>(base.state[ordinal]) == State::Kept) base.kept_ordinals[next[group_of_[ordinal]]++] = ordinal;
  // A group's condition reads only how many it keeps: decided once per count.
  std::map<uint32_t, PolicyExpected<bool>> by_count;
  base.unsettled.clear();
  EvaluationWork::walk(groups_);
  for (uint32_t group = 0; group < groups_; ++group) {
    if (base.kept[group] == 0) continue;
    auto [at, made] = by_count.try_emplace(base.kept[group], false);
    if (made) at->second = condition(base.kept[group]);
    if (!at->second || !*at->second) base.unsettled.push_back({base.first[group], group, at->second});
  }
  std::sort(base.unsettled.begin(), base.unsettled.end(),
            [](const Base::Unsettled& a, const Base::Unsettled& b) { return a.first < b.first; });
}

// One value read against an outcome of the names: the base its records
// are read against (the largest test's layer where that is kept), the
// records read as they are (candidates, each once: marked), and what they
// change of each group.
struct FilterKeyGroups::Reading {
  // A candidate whose being kept the value changes; a group it changes,
  // decided again (`first` its first kept record).
  struct Change { uint32_t group, ordinal; State was, is; };
  struct Changed { uint32_t group, first; PolicyExpected<bool> holds; };

  FilterKeyGroups& g;
  const std::vector<KeyValue>& values;
  const Both& both;
  Outcome* outcome = nullptr;
  Base* base = nullptr;
  size_t largest = SIZE_MAX;  // the test whose value's key holds the most records
  bool layered = false;
  std::vector<uint32_t> candidates;
  std::vector<const Conjunct*> exact;  // scratch of exact_decision()

  // The steps a value takes once each are inlined into decide(): it runs
  // once per value of the names around.

  // The outcome of the names around, found or made; false past the most.
  [[gnu::always_inline]] bool find_outcome(const std::vector<Conjunct>& outer, const Condition& condition) {
    uint64_t null_values = 0;
    for (size_t t = 0; t < values.size(); ++t)
      if (values[t].null) null_values |= uint64_t{1} << t;
    DecisionKey key;
    key.number(Tag::Nulls, null_values);
    for (const Conjunct& c : outer) add_expansion(key, c);
    std::vector<std::array<Outcome::Compared, 2>> compared(g.shape_->both.size());
    compare_by_kind(key, compared);
    if (auto found = g.outcome_numbers_.find(key.bytes()); found != g.outcome_numbers_.end()) {
      outcome = &g.outcomes_[found->second];
      base = &outcome->base;
      return true;
    }
    if (g.outcomes_.size() >= kMostOutcomes) return false;
    g.outcome_numbers_.emplace(key.bytes(), static_cast<uint32_t>(g.outcomes_.size()));
    outcome = &g.outcomes_.emplace_back();
    base = &outcome->base;
    make_outcome(null_values, outer, std::move(compared), condition);
    return true;
  }

  // Each comparison on a record of each kind: a bool stands for either.
  [[gnu::always_inline]] void compare_by_kind(DecisionKey& key, std::vector<std::array<Outcome::Compared, 2>>& compared) {
    for (size_t i = 0; i < compared.size(); ++i) {
      if (g.both_test_[i] >= 0) continue;
      for (size_t d = 0; d < 2; ++d) {
        if (g.kind_record_[i][d] == UINT32_MAX) {
          key.flag(Tag::NoRecord);
          continue;
        }
        EvaluationWork::walk(1);
        Conjunct c = both(g.kind_record_[i][d], i);
        Outcome::Compared& made = compared[i][d];
        if (c.literal && c.literal->is_bool() && d == 1) {
          made.either_bool = true;
          made.part = std::move(c);
          key.flag(Tag::Either);
        } else if (c.literal && (c.literal->is_null() || c.literal->is_bool())) {
          add_expansion(key, c);
          made.part = std::move(c);
        } else {
          // Records of a kind may differ in what else they meet.
          key.flag(Tag::Unsettled);
        }
      }
    }
  }

  // What the filter makes of each profile with no key held, and with each
  // test's key alone held; the base of every record.
  void make_outcome(uint64_t null_values, const std::vector<Conjunct>& outer,
                    std::vector<std::array<Outcome::Compared, 2>> compared, const Condition& condition) {
    Outcome& made = *outcome;
    made.null_values = null_values;
    made.outer = outer;
    made.compared = std::move(compared);
    for (uint32_t p = 0; p < g.profiles_.size(); ++p) made.plain.push_back(g.decide_record(p, 0, made));
    for (size_t t = 0; t < g.tests_.size(); ++t) {
      std::vector<uint8_t>& alike = made.alone_alike.emplace_back();
      for (uint32_t p = 0; p < g.profiles_.size(); ++p) {
        const Decision d = g.decide_record(p, uint64_t{1} << t, made);
        alike.push_back(d.state == made.plain[p].state && d.state != State::Failed && d.state != State::Undecided);
      }
    }
    made.base.state.resize(g.size());
    for (uint32_t ordinal = 0; ordinal < g.size(); ++ordinal)
      made.base.state[ordinal] = static_cast<uint8_t>(made.plain[g.profile_of_[ordinal]].state);
    g.fill(made.base, condition);
  }

  [[gnu::always_inline]] PolicyExpected<bool> answer(const Condition& condition) {
    if (++g.epoch_ == 0) {
      std::fill(g.mark_.begin(), g.mark_.end(), 0);
      for (std::vector<uint32_t>& at : g.compared_at_) std::fill(at.begin(), at.end(), 0);
      std::fill(g.decided_.begin(), g.decided_.end(), Decided{});
      g.epoch_ = 1;
    }
    read_largest(condition);
    read_others();
    std::vector<Change> changes;
    uint32_t first_failed = changes_of(changes);
    // The filter's first error, in record order, ends the walk.
    first_failed = std::min(first_failed, first_failed_unread());
    if (first_failed != UINT32_MAX) {
      Decision d = g.mark_[first_failed] == g.epoch_ ? exact_decision(first_failed) : base_decision(first_failed);
      return unexpected(std::move(*d.error));
    }
    if (changes.empty() && base->unsettled.empty()) return true;
    std::vector<Changed> changed;
    std::vector<uint32_t> changed_groups;
    redecide_groups(changes, condition, changed, changed_groups);
    return first_not_holding(changed, changed_groups);
  }

  // The records of test t holding its value's key: by_key_[t].by_key[first .. second).
  std::pair<uint32_t, uint32_t> range(size_t t) const {
    if (values[t].null || values[t].key >= KeyValue::kNoKey) return {0, 0};
    return {g.by_key_[t].start[values[t].key], g.by_key_[t].start[values[t].key + 1]};
  }

  void add_candidate(uint32_t o) {
    if (g.mark_[o] == g.epoch_) return;
    g.mark_[o] = g.epoch_;
    candidates.push_back(o);
  }

  // The test whose value's key holds the most records: any record holding
  // another test's key too is read with that test's, so that of its own
  // only those whose profile its holding alone changes are read; once
  // values have read as many as the records, what they change is kept per
  // key instead (the base becomes that layer).
  [[gnu::always_inline]] void read_largest(const Condition& condition) {
    size_t most = 0;
    for (size_t t = 0; t < g.tests_.size(); ++t) {
      auto [begin, end] = range(t);
      if (end - begin > most) {
        most = end - begin;
        largest = t;
      }
    }
    if (largest == SIZE_MAX) return;
    const ByKey& by = g.by_key_[largest];
    const uint32_t key = values[largest].key;
    const std::vector<uint8_t>& alike = outcome->alone_alike[largest];
    size_t changing = 0;
    EvaluationWork::walk(by.run_start[key + 1] - by.run_start[key]);
    each_changing_run(by, key, alike, [&](const Run& run) { changing += run.end - run.begin; });
    if (changing == 0) return;
    Outcome::Layer& layer = outcome->layers[std::pair(static_cast<uint32_t>(largest), key)];
    if (!layer.base && layer.read + changing >= g.size()) {
      Base& b = layer.base.emplace();
      b.state = outcome->base.state;
      EvaluationWork::walk(changing);
      each_changing_run(by, key, alike, [&](const Run& run) {
        const auto s = static_cast<uint8_t>(g.decide_record(run.profile, uint64_t{1} << largest, *outcome).state);
        for (uint32_t i = run.begin; i < run.end; ++i) b.state[by.by_key[i]] = s;
      });
      g.fill(b, condition);
    }
    if (layer.base) {
      base = &*layer.base;
      layered = true;
      return;
    }
    layer.read += changing;
    EvaluationWork::walk(changing);
    each_changing_run(by, key, alike, [&](const Run& run) {
      for (uint32_t i = run.begin; i < run.end; ++i) add_candidate(by.by_key[i]);
    });
  }

  // The other tests' candidates, and the records whose fate turns on a
  // comparison's bool, read as they are.
  [[gnu::always_inline]] void read_others() {
    for (size_t t = 0; t < g.tests_.size(); ++t) {
      if (t == largest) continue;
      auto [begin, end] = range(t);
      EvaluationWork::walk(end - begin);
      for (uint32_t i = begin; i < end; ++i) add_candidate(g.by_key_[t].by_key[i]);
    }
    EvaluationWork::walk(base->undecided.size());
    for (const uint32_t o : base->undecided) add_candidate(o);
  }

  // What the base makes of a record: the largest test's key held where the
  // base is its layer.
  Decision base_decision(uint32_t ordinal) {
    const bool in_layer = layered && g.tests_[largest]->key_of(ordinal) == values[largest].key;
    return g.decide_record(g.profile_of_[ordinal], in_layer ? uint64_t{1} << largest : 0, *outcome);
  }

  // What the value makes of a record, each comparison expanded once per
  // member value met under it.
  Decision exact_decision(uint32_t o) {
    if (g.comparisons_ == 0) return g.decide_record(g.profile_of_[o], g.held(o, values), *outcome);
    exact.clear();
    for (size_t i = 0; i < g.shape_->both.size(); ++i) {
      if (g.both_test_[i] >= 0) {
        exact.push_back(nullptr);
        continue;
      }
      const uint32_t v = g.value_of_[i][o];
      if (g.compared_at_[i][v] != g.epoch_) {
        g.compared_[i][v] = both(o, i);
        g.compared_at_[i][v] = g.epoch_;
      }
      exact.push_back(&g.compared_[i][v]);
    }
    return g.decide_record(g.profile_of_[o], g.held(o, values), *outcome, &exact);
  }

  // With one comparison, records alike in profile, keys held and member
  // value are decided alike: once each under this value.
  State state_of(uint32_t o) {
    if (g.comparisons_ != 1) return exact_decision(o).state;
    const uint32_t v = g.value_of_[g.comparison_][o];
    const uint64_t h = g.held(o, values);
    Decided& d = g.decided_[v];
    if (d.at != g.epoch_ || d.profile != g.profile_of_[o] || d.holds != h)
      d = Decided{g.epoch_, g.profile_of_[o], h, exact_decision(o).state};
    return d.state;
  }

  // Each candidate decided: the changes of what is kept; the first failing
  // (UINT32_MAX: none).
  [[gnu::always_inline]] uint32_t changes_of(std::vector<Change>& changes) {
    uint32_t first_failed = UINT32_MAX;
    for (const uint32_t o : candidates) {
      const State is = state_of(o);
      const State was = static_cast<State>(base->state[o]);
      if (is == State::Failed) first_failed = std::min(first_failed, o);
      if ((is == State::Kept) != (was == State::Kept)) changes.push_back({g.group_of_[o], o, was, is});
    }
    return first_failed;
  }

  // The base's first failing record that is no candidate.
  [[gnu::always_inline]] uint32_t first_failed_unread() const {
    for (const uint32_t ordinal : base->failed) {
      EvaluationWork::walk(1);
      if (g.mark_[ordinal] != g.epoch_) return ordinal;
    }
    return UINT32_MAX;
  }

  // The groups the changes change, each decided again.
  [[gnu::always_inline]] void redecide_groups(std::vector<Change>& changes, const Condition& condition, std::vector<Changed>& changed,
                       std::vector<uint32_t>& changed_groups) const {
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
      return a.group != b.group ? a.group < b.group : a.ordinal < b.ordinal;
    });
    for (auto i = changes.begin(); i != changes.end();) {
      const uint32_t group = i->group;
      int64_t kept = base->kept[group];
      uint32_t first_added = UINT32_MAX;
      auto j = i;
      for (; j != changes.end() && j->group == group; ++j) {
        if (j->is == State::Kept) {
          ++kept;
          first_added = std::min(first_added, j->ordinal);
        } else if (j->was == State::Kept) {
          --kept;
        }
      }
      const uint32_t first_left = first_left_kept(group, i, j);
      changed_groups.push_back(group);
      if (kept > 0) {
        EvaluationWork::walk(1);
        changed.push_back({group, std::min(first_added, first_left), condition(static_cast<size_t>(kept))});
      }
      i = j;
    }
  }

  // The base's first kept record of `group` its changes [begin, end) leave kept.
  uint32_t first_left_kept(uint32_t group, std::vector<Change>::const_iterator begin,
                           std::vector<Change>::const_iterator end) const {
    for (uint32_t k = base->kept_start[group]; k < base->kept_start[group + 1]; ++k) {
      EvaluationWork::walk(1);
      const uint32_t ordinal = base->kept_ordinals[k];
      if (g.mark_[ordinal] != g.epoch_) return ordinal;
      // A candidate: kept still unless it changed.
      const auto c = std::lower_bound(begin, end, ordinal, [](const Change& a, uint32_t o) { return a.ordinal < o; });
      if (c == end || c->ordinal != ordinal) return ordinal;
    }
    return UINT32_MAX;
  }

  // The first group, by its first kept record, whose condition is not the
  // literal true: the base's unsettled ones but those changed, and the
  // changed ones.
  [[gnu::always_inline]] PolicyExpected<bool> first_not_holding(const std::vector<Changed>& changed,
                                         const std::vector<uint32_t>& changed_groups) const {
    const Base::Unsettled* first_unsettled = nullptr;
    for (const Base::Unsettled& u : base->unsettled) {
      EvaluationWork::walk(1);
      if (std::binary_search(changed_groups.begin(), changed_groups.end(), u.group)) continue;
      first_unsettled = &u;
      break;
    }
    const Changed* first_changed = nullptr;
    for (const Changed& c : changed)
      if ((!c.holds || !*c.holds) && (!first_changed || c.first < first_changed->first)) first_changed = &c;
    if (first_changed && (!first_unsettled || first_changed->first < first_unsettled->first))
      return first_changed->holds;
    if (first_unsettled) return first_unsettled->holds;
    return true;
  }
};

std::optional<PolicyExpected<bool>> FilterKeyGroups::decide(const std::vector<KeyValue>& values,
                                                            const std::vector<Conjunct>& outer,
                                                            const Both& both, const Condition& condition) {
  if (size() == 0) return PolicyExpected<bool>(true);
  Reading reading{*this, values, both};
  if (!reading.find_outcome(outer, condition)) return std::nullopt;
  return reading.answer(condition);
}

}  // namespace mq
