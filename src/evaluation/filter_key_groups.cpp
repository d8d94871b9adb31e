#include "evaluation/filter_key_groups.h"

#include <algorithm>
#include <deque>

#include "evaluation/evaluation_work.h"
#include "evaluation/operator_truth.h"
#include "support/json_write.h"

namespace mq {
namespace {

using Tag = DecisionKey::Tag;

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
    by.start.assign(keys + 1, 0);
    for (uint32_t k = 0; k < keys; ++k) by.start[k + 1] = by.start[k] + static_cast<uint32_t>(index->count_of(k));
    std::vector<uint32_t> next(by.start.begin(), by.start.end() - 1);
    by.by_key.resize(by.start.back());
    EvaluationWork::walk(n);
    for (uint32_t ordinal = 0; ordinal < n; ++ordinal)
      if (const uint32_t key = index->key_of(ordinal); key != KeyIndex::kNull) by.by_key[next[key]++] = ordinal;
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

std::optional<PolicyExpected<bool>> FilterKeyGroups::decide(const std::vector<KeyValue>& values,
                                                            const std::vector<Conjunct>& outer,
                                                            const Both& both, const Condition& condition) {
  const uint32_t n = static_cast<uint32_t>(size());
  if (n == 0) return PolicyExpected<bool>(true);
  // The outcome of the names around, found or made.
  uint64_t null_values = 0;
  for (size_t t = 0; t < values.size(); ++t)
    if (values[t].null) null_values |= uint64_t{1} << t;
  DecisionKey key;
  key.number(Tag::Nulls, null_values);
  for (const Conjunct& c : outer) add_expansion(key, c);
  // Each comparison on a record of each kind: a bool stands for either.
  std::vector<std::array<Outcome::Compared, 2>> compared(shape_->both.size());
  for (size_t i = 0; i < compared.size(); ++i) {
    if (both_test_[i] >= 0) continue;
    for (size_t d = 0; d < 2; ++d) {
      if (kind_record_[i][d] == UINT32_MAX) {
        key.flag(Tag::NoRecord);
        continue;
      }
      EvaluationWork::walk(1);
      Conjunct c = both(kind_record_[i][d], i);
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
  auto found = outcome_numbers_.find(key.bytes());
  if (found == outcome_numbers_.end()) {
    if (outcomes_.size() >= kMostOutcomes) return std::nullopt;
    found = outcome_numbers_.emplace(key.bytes(), static_cast<uint32_t>(outcomes_.size())).first;
    Outcome& made = outcomes_.emplace_back();
    made.null_values = null_values;
    made.outer = outer;
    made.compared = std::move(compared);
    for (uint32_t p = 0; p < profiles_.size(); ++p) made.plain.push_back(decide_record(p, 0, made));
    for (size_t t = 0; t < tests_.size(); ++t) {
      std::vector<uint8_t>& alike = made.alone_alike.emplace_back();
      for (uint32_t p = 0; p < profiles_.size(); ++p) {
        const Decision d = decide_record(p, uint64_t{1} << t, made);
        alike.push_back(d.state == made.plain[p].state && d.state != State::Failed && d.state != State::Undecided);
      }
    }
    made.base.state.resize(n);
    for (uint32_t ordinal = 0; ordinal < n; ++ordinal)
      made.base.state[ordinal] = static_cast<uint8_t>(made.plain[profile_of_[ordinal]].state);
    fill(made.base, condition);
  }
  Outcome& outcome = outcomes_[found->second];

  // The test whose value's key holds the most records: any record
  // holding another test's key too is read with that test's, so that of
  // its own only those whose profile its holding alone changes are read;
  // once values have read as many as the records, what they change is
  // kept per key instead.
  auto range = [&](size_t t) -> std::pair<uint32_t, uint32_t> {
    if (values[t].null || values[t].key >= KeyValue::kNoKey) return {0, 0};
    return {by_key_[t].start[values[t].key], by_key_[t].start[values[t].key + 1]};
  };
  size_t largest = SIZE_MAX, most = 0;
  for (size_t t = 0; t < tests_.size(); ++t) {
    auto [begin, end] = range(t);
    if (end - begin > most) {
      most = end - begin;
      largest = t;
    }
  }
  Base* base = &outcome.base;
  bool layered = false;
  if (++epoch_ == 0) {
    std::fill(mark_.begin(), mark_.end(), 0);
    for (std::vector<uint32_t>& at : compared_at_) std::fill(at.begin(), at.end(), 0);
    std::fill(decided_.begin(), decided_.end(), Decided{});
    epoch_ = 1;
  }
  std::vector<uint32_t> candidates;
  if (largest != SIZE_MAX) {
    const ByKey& by = by_key_[largest];
    const uint32_t key = values[largest].key;
    const std::vector<uint8_t>& alike = outcome.alone_alike[largest];
    size_t changing = 0;
    EvaluationWork::walk(by.run_start[key + 1] - by.run_start[key]);
    for (uint32_t r = by.run_start[key]; r < by.run_start[key + 1]; ++r)
      if (!alike[by.runs[r].profile]) changing += by.runs[r].end - by.runs[r].begin;
    if (changing > 0) {
      Outcome::Layer& layer = outcome.layers[std::pair(static_cast<uint32_t>(largest), key)];
      if (!layer.base && layer.read + changing >= n) {
        Base& b = layer.base.emplace();
        b.state = outcome.base.state;
        EvaluationWork::walk(changing);
        for (uint32_t r = by.run_start[key]; r < by.run_start[key + 1]; ++r) {
          const Run& run = by.runs[r];
          if (alike[run.profile]) continue;
          const uint8_t s = static_cast<uint8_t>(decide_record(run.profile, uint64_t{1} << largest, outcome).state);
          for (uint32_t i = run.begin; i < run.end; ++i) b.state[by.by_key[i]] = s;
        }
        fill(b, condition);
      }
      if (layer.base) {
        base = &*layer.base;
        layered = true;
      } else {
        layer.read += changing;
        EvaluationWork::walk(changing);
        for (uint32_t r = by.run_start[key]; r < by.run_start[key + 1]; ++r) {
          const Run& run = by.runs[r];
          if (alike[run.profile]) continue;
          for (uint32_t i = run.begin; i < run.end; ++i) {
            mark_[by.by_key[i]] = epoch_;
            candidates.push_back(by.by_key[i]);
          }
        }
      }
    }
  }
  const size_t layer = largest;
  // What the base makes of a record: the largest test's key held where
  // the base is its layer.
  auto base_decision = [&](uint32_t ordinal) {
    const bool in_layer = layered && tests_[layer]->key_of(ordinal) == values[layer].key;
    return decide_record(profile_of_[ordinal], in_layer ? uint64_t{1} << layer : 0, outcome);
  };

  // The other tests' candidates, each once, decided as they are.
  struct Change {
    uint32_t group;
    uint32_t ordinal;
    State was;
    State is;
  };
  std::vector<Change> changes;
  uint32_t first_failed = UINT32_MAX;
  for (size_t t = 0; t < tests_.size(); ++t) {
    if (t == largest) continue;
    auto [begin, end] = range(t);
    EvaluationWork::walk(end - begin);
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t o = by_key_[t].by_key[i];
      if (mark_[o] == epoch_) continue;
      mark_[o] = epoch_;
      candidates.push_back(o);
    }
  }
  // Records whose fate turns on a comparison's bool, read as they are.
  EvaluationWork::walk(base->undecided.size());
  for (const uint32_t o : base->undecided) {
    if (mark_[o] == epoch_) continue;
    mark_[o] = epoch_;
    candidates.push_back(o);
  }
  std::vector<const Conjunct*> exact;
  auto actual = [&](uint32_t o) {
    if (comparisons_ == 0) return decide_record(profile_of_[o], held(o, values), outcome);
    exact.clear();
    for (size_t i = 0; i < shape_->both.size(); ++i) {
      if (both_test_[i] >= 0) {
        exact.push_back(nullptr);
        continue;
      }
      // Expanded once per member value met under this value.
      const uint32_t v = value_of_[i][o];
      if (compared_at_[i][v] != epoch_) {
        compared_[i][v] = both(o, i);
        compared_at_[i][v] = epoch_;
      }
      exact.push_back(&compared_[i][v]);
    }
    return decide_record(profile_of_[o], held(o, values), outcome, &exact);
  };
  // With one comparison, records alike in profile, keys held and member
  // value are decided alike: once each under this value.
  auto state_of = [&](uint32_t o) {
    if (comparisons_ != 1) return actual(o).state;
    const uint32_t v = value_of_[comparison_][o];
    const uint64_t h = held(o, values);
    Decided& d = decided_[v];
    if (d.at != epoch_ || d.profile != profile_of_[o] || d.holds != h)
      d = Decided{epoch_, profile_of_[o], h, actual(o).state};
    return d.state;
  };
  for (const uint32_t o : candidates) {
    const State is = state_of(o);
    const State was = static_cast<State>(base->state[o]);
    if (is == State::Failed) first_failed = std::min(first_failed, o);
    if ((is == State::Kept) != (was == State::Kept)) changes.push_back({group_of_[o], o, was, is});
  }
  // The filter's first error, in record order, ends the walk.
  for (const uint32_t ordinal : base->failed) {
    EvaluationWork::walk(1);
    if (mark_[ordinal] == epoch_) continue;
    first_failed = std::min(first_failed, ordinal);
    break;
  }
  if (first_failed != UINT32_MAX) {
    Decision d = mark_[first_failed] == epoch_ ? actual(first_failed) : base_decision(first_failed);
    return PolicyExpected<bool>(unexpected(std::move(*d.error)));
  }
  if (changes.empty() && base->unsettled.empty()) return PolicyExpected<bool>(true);

  // The groups the candidates change, each decided again.
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.group != b.group ? a.group < b.group : a.ordinal < b.ordinal; });
  struct Changed {
    uint32_t group;
    uint32_t first;
    PolicyExpected<bool> holds;
  };
  std::vector<Changed> changed;
  std::vector<uint32_t> changed_groups;
  for (size_t i = 0; i < changes.size();) {
    const uint32_t group = changes[i].group;
    int64_t kept = base->kept[group];
    uint32_t first_added = UINT32_MAX;
    size_t j = i;
    for (; j < changes.size() && changes[j].group == group; ++j) {
      if (changes[j].is == State::Kept) {
        ++kept;
        first_added = std::min(first_added, changes[j].ordinal);
      } else if (changes[j].was == State::Kept) {
        --kept;
      }
    }
    // The base's first kept record the candidates leave kept.
    uint32_t first_left = UINT32_MAX;
    for (uint32_t k = base->kept_start[group]; k < base->kept_start[group + 1]; ++k) {
      EvaluationWork::walk(1);
      const uint32_t ordinal = base->kept_ordinals[k];
      if (mark_[ordinal] != epoch_) {
        first_left = ordinal;
        break;
      }
      // A candidate: kept still unless it changed.
      const auto c = std::lower_bound(changes.begin() + static_cast<ptrdiff_t>(i), changes.begin() + static_cast<ptrdiff_t>(j),
                                      ordinal, [](const Change& a, uint32_t o) { return a.ordinal < o; });
      if (c == changes.begin() + static_cast<ptrdiff_t>(j) || c->ordinal != ordinal) {
        first_left = ordinal;
        break;
      }
    }
    changed_groups.push_back(group);
    if (kept > 0) {
      EvaluationWork::walk(1);
      changed.push_back({group, std::min(first_added, first_left), condition(static_cast<size_t>(kept))});
    }
    i = j;
  }
  // The first group, by its first kept record, whose condition is not
  // the literal true: the base's unsettled ones but those changed, and
  // the changed ones.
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
  return PolicyExpected<bool>(true);
}

}  // namespace mq
