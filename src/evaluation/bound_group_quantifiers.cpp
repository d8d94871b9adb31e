// The bound walk's groupings decided by quantifiers over each group.
#include "evaluation/bound_evaluator.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/json_write.h"

namespace mq::bound_walk {
namespace {

// Whether a group's condition expands to the literal true, its
// quantifiers giving `result`.
PolicyExpected<bool> holds(const GroupCondition& condition, const GroupCondition::FoldResult& result) {
  auto c = condition.expand(result);
  if (!c) return unexpected(std::move(c).error());
  return *c && (*c)->is_bool() && (*c)->as_bool();
}

using Piece = QuantifiedPiece;

using Tag = DecisionKey::Tag;
using SideProfile = QuantifiedSide;

// What a part's expansion is known by: parts added alike expand alike.
void add_piece(DecisionKey& out, const Piece& p, const std::vector<PolicyError>& errors) {
  if (p.error >= 0) out.error(errors[static_cast<size_t>(p.error)]);
  else if (p.literal) out.literal(*p.literal);
  else out.flag(Tag::Expanded);
}

void add_side(DecisionKey& out, const SideProfile& side) {
  out.number(Tag::Side, static_cast<uint64_t>(side.kind));
  out.key(Tag::Text, side.key);
}


int32_t add_error_at(std::vector<PolicyError>& errors, PolicyError e) {
  errors.push_back(std::move(e));
  return static_cast<int32_t>(errors.size() - 1);
}

// What an expansion is as a piece.
Piece piece_of(PolicyExpected<Node> node, std::vector<PolicyError>& errors) {
  if (!node) return Piece{add_error_at(errors, std::move(node).error()), std::nullopt};
  if (node->is_literal()) return Piece{-1, node->value};
  return Piece{};
}

// What a key test `item.key = value` (or `!=`) expands to where it meets
// `outcome`.
Piece key_piece(bool equal, KeyOutcome outcome) {
  if (outcome == KeyOutcome::Null) return Piece{-1, json::Value()};
  return Piece{-1, json::Value((outcome == KeyOutcome::Holds) == equal)};
}

// A record's condition folded as the expansion folds it: two literals
// joined by AND or OR folded (null where either is), a NOT never; the
// left operand's error first. `outcomes` gives what each key test meets
// (the shape's key first, then its parts on both that are key tests, in
// order), `compared` what its other parts on both expand to.
Piece fold_pieces(const KeyedShape& shape, const std::vector<Piece>& inner, const std::vector<Piece>& outer,
                  const KeyOutcome* outcomes, const Piece* compared, std::vector<PolicyError>& errors,
                  std::vector<Piece>& stack) {
  stack.clear();
  size_t next_inner = 0, next_outer = 0, next_both = 0, next_test = 1, next_compared = 0;
  for (const KeyedShape::Step step : shape.steps) {
    switch (step) {
      case KeyedShape::Step::Key: stack.push_back(key_piece(shape.key.equal, outcomes[0])); break;
      case KeyedShape::Step::Inner: stack.push_back(inner[next_inner++]); break;
      case KeyedShape::Step::Outer: stack.push_back(outer[next_outer++]); break;
      case KeyedShape::Step::Both: {
        const std::optional<KeyTest>& test = shape.both_keys[next_both++];
        if (test) stack.push_back(key_piece(test->equal, outcomes[next_test++]));
        else stack.push_back(compared[next_compared++]);
        break;
      }
      case KeyedShape::Step::Not:
        stack.back().literal.reset();
        break;
      case KeyedShape::Step::And:
      case KeyedShape::Step::Or: {
        Piece b = std::move(stack.back());
        stack.pop_back();
        Piece& a = stack.back();
        if (a.error >= 0) break;
        if (b.error >= 0) {
          a = std::move(b);
          break;
        }
        if (a.literal && b.literal) {
          auto folded = fold_literals_or_null(step == KeyedShape::Step::And ? BinaryOp::And : BinaryOp::Or,
                                              *a.literal, *b.literal);
          if (!folded) a = Piece{add_error_at(errors, std::move(folded).error()), std::nullopt};
          else a.literal = std::move(*folded);
          break;
        }
        a.literal.reset();
        break;
      }
    }
  }
  return std::move(stack.back());
}

// What decides a comparison for a record or a binding, but for its bool.
SideProfile side_profile(const PolicyExpected<Node>& node) {
  SideProfile out;
  if (!node) {
    out.kind = SideProfile::Kind::Failed;
    out.key.error(node.error());
  } else if (!node->is_literal()) {
    out.kind = SideProfile::Kind::NotLiteral;
  } else if (node->value.is_null()) {
    out.kind = SideProfile::Kind::Null;
  } else if (node->value.is_number()) {
    out.kind = SideProfile::Kind::Number;
  } else {
    out.kind = SideProfile::Kind::Other;
    out.key.literal(node->value);
  }
  return out;
}

// The operand of a comparison on both that reads no item.
const Expression& other_side(const Expression& comparison, const Expression* item_side) {
  const auto* b = comparison.as<expr::Binary>();
  return b->left.get() == item_side ? *b->right : *b->left;
}

// The part on both that is the shape's key test number `t` (from 1).
size_t tested(const KeyedShape& shape, size_t t) {
  for (size_t b = 0; b < shape.both_keys.size(); ++b)
    if (shape.both_keys[b] && --t == 0) return b;
  return shape.both_keys.size();
}

bool true_literal(const Piece& p) { return p.error < 0 && p.literal && p.literal->is_bool() && p.literal->as_bool(); }

// What the quantifier reads of a record's folded condition: its error, or
// (where it counts) whether it is the literal true.
void add_read(DecisionKey& out, const Piece& p, bool counts, const std::vector<PolicyError>& errors) {
  if (p.error >= 0) add_piece(out, p, errors);
  else out.flag(counts && true_literal(p) ? Tag::True : Tag::Expanded);
}

// The most key tests in one condition whose outcomes are each tried.
constexpr size_t kMostTests = 4;

// The fewest records of a value's key taken from its share of the groups
// rather than read for the value.
constexpr size_t kShared = 4;

// The records the values' keys hold under each test but `skip` (each
// test's records by key: by_key[t][key_start[t][key] ..]), in group order,
// each once.
constexpr size_t kAllTests = SIZE_MAX;
void candidates_of(const std::vector<KeyValue>& values, const std::vector<std::vector<uint32_t>>& key_start,
                   const std::vector<std::vector<uint32_t>>& by_key, size_t skip, std::vector<uint32_t>& merged) {
  merged.clear();
  for (size_t t = 0; t < values.size(); ++t) {
    const KeyValue& v = values[t];
    if (t == skip || v.null || v.key >= key_start[t].size() - 1) continue;
    const size_t middle = merged.size();
    const uint32_t* begin = by_key[t].data() + key_start[t][v.key];
    const uint32_t* end = by_key[t].data() + key_start[t][v.key + 1];
    EvaluationWork::walk(static_cast<uint64_t>(end - begin));
    merged.insert(merged.end(), begin, end);
    std::inplace_merge(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(middle), merged.end());
  }
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
}

// What a key test meets on a record whose key is `key` (KeyIndex::kNull
// for none), for the value `v`.
KeyOutcome key_outcome(const KeyValue& v, uint32_t key) {
  return v.null || key == KeyIndex::kNull ? KeyOutcome::Null : key == v.key ? KeyOutcome::Holds : KeyOutcome::Fails;
}

// What a quantifier expands to over a group whose records hold `trues`
// true literals and first fail to expand with `error` (none below 0): the
// literal it is, null for the chain, or that error.
PolicyExpected<json::Value> group_literal(const std::vector<PolicyError>& errors, bool counts, int64_t trues,
                                          int32_t error) {
  if (error >= 0) return unexpected(errors[static_cast<size_t>(error)]);
  if (counts) return json::Value(trues == 1);
  return json::Value();
}

// Errors met deciding a value's candidates, dropped once it is decided.
struct ErrorsDropped {
  std::vector<PolicyError>& errors;
  size_t before = errors.size();
  ~ErrorsDropped() { errors.resize(before); }
};

}  // namespace

// The steps that deciding quantifier k of a grouping by quantifiers takes
// in its situations, for its candidates and for its key's shares: its
// parts expanded with one of its records bound, and its classes folded.
struct BoundEvaluator::QuantifiedSteps {
  BoundEvaluator& e;
  QuantifiedGroups& groups;
  const expr::Quantifier& quantifier;
  const KeyedShape& shape;
  QuantifiedGroups::Quantified& q;
  std::vector<Piece>& stack;

  QuantifiedSteps(BoundEvaluator& evaluator, QuantifiedGroups& of,
                  const EvaluationPlan::GroupingChoice::QuantifiedKey& quantified, size_t k, std::vector<Piece>& room)
      : e(evaluator), groups(of), quantifier(*quantified.quantifier), shape(quantified.shape), q(of.quantified[k]),
        stack(room) {}

  bool counts() const { return quantifier.quantifier == Quantifier::ExistsUnique; }

  // Each comparison on both for class c's records in situation s, as the
  // class and the situation decide it but for a bool between two numbers
  // (its place put in `unknown`); false where neither knows its values.
  bool compare_by_class(size_t c, const QuantifiedGroups::Situation& s, std::vector<Piece>& compared,
                        std::vector<size_t>& unknown) {
    bool decided = true;
    unknown.clear();
    for (size_t i = 0; i < q.compared.size(); ++i) {
      const SideProfile& mine = q.profiles[c][i];
      const SideProfile& theirs = s.sides[i];
      if (s.side_errors[i] >= 0) {
        compared[i] = Piece{s.side_errors[i], std::nullopt};
      } else if (theirs.kind == SideProfile::Kind::NotLiteral) {
        compared[i] = Piece{};
      } else if (mine.kind == SideProfile::Kind::Null || theirs.kind == SideProfile::Kind::Null) {
        compared[i] = Piece{-1, json::Value()};
      } else if (mine.kind == SideProfile::Kind::Number && theirs.kind == SideProfile::Kind::Number) {
        unknown.push_back(i);
      } else if (mine.kind == SideProfile::Kind::Other && theirs.kind == SideProfile::Kind::Other) {
        // Both sides' values known by the class and the situation.
        e.env_.emplace_back(quantifier.variable, ItemRef(groups.records[q.first[c]]), e.reader_);
        compared[i] = piece_of(e.expand(*shape.both[q.compared[i]]), groups.errors);
        e.env_.pop_back();
      } else {
        decided = false;
      }
    }
    return decided;
  }

  // Each comparison on both as record i's members give it.
  void compare_record(uint32_t i, std::vector<Piece>& compared) {
    compared.clear();
    if (q.compared.empty()) return;
    e.env_.emplace_back(quantifier.variable, ItemRef(groups.records[i]), e.reader_);
    for (const size_t b : q.compared) compared.push_back(piece_of(e.expand(*shape.both[b]), groups.errors));
    e.env_.pop_back();
  }

  // Class c's condition in situation s where its tests meet `outcomes`,
  // each comparison between two numbers taken both ways: the first way's;
  // whether every way gives what the quantifier reads of it (its error,
  // and its truth where it counts); whether any fails to expand.
  Piece fold_ways(size_t c, const QuantifiedGroups::Situation& s, const KeyOutcome* outcomes,
                  std::vector<Piece>& compared, const std::vector<size_t>& unknown, bool& alike, bool& fails) {
    const size_t ways = size_t{1} << unknown.size();
    DecisionKey first_text, other_text;
    Piece first;
    alike = true;
    fails = false;
    for (size_t way = 0; way < ways; ++way) {
      for (size_t u = 0; u < unknown.size(); ++u) compared[unknown[u]] = Piece{-1, json::Value(((way >> u) & 1) != 0)};
      Piece p = fold_pieces(shape, q.inner[c], s.outer, outcomes, compared.data(), groups.errors, stack);
      fails = fails || p.error >= 0;
      DecisionKey& read = way == 0 ? first_text : other_text;
      read.clear();
      add_read(read, p, counts(), groups.errors);
      alike = alike && read == first_text;
      if (way == 0) first = std::move(p);
    }
    return first;
  }

  // Situation s's condition of each class where no key test holds, and
  // whether any class fails to expand under any outcome of its tests; or
  // that it is undecided, some class's records told apart one by one.
  void fold_classes(QuantifiedGroups::Situation& s, const std::vector<KeyValue>& values) {
    const size_t tests = values.size();
    std::vector<KeyOutcome> outcomes(tests);
    std::vector<Piece> compared(q.compared.size());
    std::vector<size_t> unknown;
    s.quiet = tests <= kMostTests;
    EvaluationWork::walk(q.inner.size());
    for (size_t c = 0; c < q.inner.size(); ++c) {
      if (!compare_by_class(c, s, compared, unknown) || unknown.size() > kMostTests) {
        s.undecided = true;
        break;
      }
      for (size_t t = 0; t < tests; ++t)
        outcomes[t] = values[t].null || q.null_keys[c][t] ? KeyOutcome::Null : KeyOutcome::Fails;
      bool alike = true, fails = false;
      s.by_class.push_back(fold_ways(c, s, outcomes.data(), compared, unknown, alike, fails));
      // A comparison's bool changing what the quantifier reads of a record.
      if (!alike) {
        s.undecided = true;
        break;
      }
      if (!s.quiet) continue;
      size_t patterns = 1;
      for (size_t t = 0; t < tests; ++t) patterns *= 3;
      const size_t before = groups.errors.size();
      for (size_t p = 0; p < patterns && s.quiet; ++p) {
        size_t rest = p;
        for (size_t t = 0; t < tests; ++t, rest /= 3) outcomes[t] = static_cast<KeyOutcome>(rest % 3);
        fold_ways(c, s, outcomes.data(), compared, unknown, alike, fails);
        s.quiet = !fails;
      }
      groups.errors.resize(before);
    }
  }

  // By group in situation s: its records whose condition is the literal
  // true, and those failing to expand.
  void count_by_group(QuantifiedGroups::Situation& s) const {
    s.trues.assign(groups.groups, 0);
    s.failing_start.assign(1, 0);
    EvaluationWork::walk(q.class_of.size());
    for (uint32_t group = 0; group < groups.groups; ++group) {
      for (uint32_t i = groups.group_start[group]; i < groups.group_start[group + 1]; ++i) {
        const Piece& p = s.by_class[q.class_of[i]];
        s.trues[group] += true_literal(p);
        if (p.error >= 0) s.failing.push_back(i);
      }
      s.failing_start.push_back(static_cast<uint32_t>(s.failing.size()));
    }
  }

  // The records whose key a value equals (`values`, by test), in group
  // order, with what their condition expands to in situation s; the groups
  // holding them added to the touched ones.
  void find_candidates(const QuantifiedGroups::Situation& s, const std::vector<KeyValue>& values,
                       std::vector<std::pair<uint32_t, Piece>>& held) {
    // Over a group, Exists and ForAll expand to the chain of its items'
    // tests: where no item can fail to expand, whatever its tests meet,
    // no candidate changes what the group's quantifier is.
    if (s.quiet && !counts()) return;
    std::vector<KeyOutcome>& outcomes = groups.outcomes;
    candidates_of(values, q.key_start, q.by_key, kAllTests, groups.merged);
    outcomes.resize(values.size());
    for (const uint32_t i : groups.merged) {
      for (size_t t = 0; t < values.size(); ++t) outcomes[t] = key_outcome(values[t], q.keys[t][i]);
      compare_record(i, groups.compared);
      held.emplace_back(i, fold_pieces(shape, q.inner[q.class_of[i]], s.outer, outcomes.data(),
                                       groups.compared.data(), groups.errors, stack));
      groups.touched.push_back(groups.group_of[i]);
    }
  }

  // What the quantifier expands to over `group` in situation s, its
  // candidates there held[from, to): the literal it is, null for the
  // chain, or its first item's error.
  PolicyExpected<json::Value> answer(const QuantifiedGroups::Situation& s,
                                     const std::vector<std::pair<uint32_t, Piece>>& held, uint32_t group,
                                     size_t from, size_t to) const {
    int64_t trues = s.trues[group];
    uint32_t error_at = UINT32_MAX;
    int32_t error = -1;
    for (size_t c = from; c < to; ++c) {
      const uint32_t i = held[c].first;
      trues += static_cast<int64_t>(true_literal(held[c].second)) - true_literal(s.by_class[q.class_of[i]]);
      if (held[c].second.error >= 0 && i < error_at) {
        error_at = i;
        error = held[c].second.error;
      }
    }
    // The group's first record failing to expand that is no candidate.
    size_t c = from;
    auto candidate = [&](uint32_t i) {
      while (c < to && held[c].first < i) ++c;
      return c < to && held[c].first == i;
    };
    first_failing(q, s, group, candidate, error_at, error);
    return group_literal(groups.errors, counts(), trues, error);
  }

  // The first record of `group` before `error_at` whose condition fails to
  // expand in situation s where no key test holds, but those `skip` says:
  // its place and error.
  template <class Skip>
  static void first_failing(const QuantifiedGroups::Quantified& q, const QuantifiedGroups::Situation& s,
                            uint32_t group, Skip&& skip, uint32_t& error_at, int32_t& error) {
    for (uint32_t f = s.failing_start[group]; f < s.failing_start[group + 1]; ++f) {
      EvaluationWork::walk(1);
      const uint32_t i = s.failing[f];
      if (i >= error_at) return;
      if (skip(i)) continue;
      error_at = i;
      error = s.by_class[q.class_of[i]].error;
      return;
    }
  }
};

// A grouping of one quantifier of several key tests decided for one value:
// test `heavy`'s records taken from its key's share of the groups (made on
// first need, kept across values), the other tests' candidates apart.
struct BoundEvaluator::KeyShareDecision {
  using Unsettled = std::vector<std::pair<uint32_t, PolicyExpected<bool>>>;
  // A candidate: what its condition expands to, and what it does where
  // only the heavy test may hold.
  struct Candidate {
    uint32_t record;
    Piece actual;
    const Piece* base;
  };
  std::vector<Piece> stack;
  QuantifiedSteps steps;
  QuantifiedGroups& groups;
  QuantifiedGroups::Quantified& q;
  const GroupCondition& condition;
  const QuantifiedGroups::Situation& s;
  const uint32_t situation;
  const std::vector<KeyValue>& values;
  const size_t heavy;
  const uint32_t key;
  const uint32_t* by_key;  // the key's records
  const uint32_t key_records;
  const std::vector<uint32_t>& heavy_keys;
  std::vector<KeyOutcome> outcomes;
  std::vector<Piece> compared;
  std::vector<size_t> unknown;
  const Unsettled* unsettled = nullptr;
  QuantifiedGroups::Share* share = nullptr;
  std::vector<Candidate> candidates;
  std::vector<uint32_t> touched;  // the groups holding candidates
  size_t next_candidate = 0;

  KeyShareDecision(BoundEvaluator& e, const EvaluationPlan::GroupingChoice& choice, QuantifiedGroups& of,
                   const std::vector<KeyValue>& by_test, uint32_t in_situation, size_t heavy_test)
      : steps(e, of, choice.quantified[0], 0, stack), groups(of), q(steps.q), condition(*choice.condition),
        s(q.situations[in_situation]), situation(in_situation), values(by_test), heavy(heavy_test),
        key(values[heavy].key), by_key(q.by_key[heavy].data() + q.key_start[heavy][key]),
        key_records(q.key_start[heavy][key + 1] - q.key_start[heavy][key]), heavy_keys(q.keys[heavy]),
        outcomes(values.size()), compared(q.compared.size()) {}

  PolicyExpected<json::Value> literal(int64_t trues, int32_t error) const {
    return group_literal(groups.errors, steps.counts(), trues, error);
  }

  // The situation's groups whose condition is not the literal true where
  // they hold none of the values' keys.
  void find_unsettled() {
    auto [found, first_seen] = groups.unsettled.try_emplace(std::vector<uint32_t>{situation});
    unsettled = &found->second;
    if (!first_seen) return;
    for (uint32_t group = 0; group < groups.groups; ++group) {
      EvaluationWork::walk(1);
      uint32_t error_at = UINT32_MAX;
      int32_t error = -1;
      QuantifiedSteps::first_failing(q, s, group, [](uint32_t) { return false; }, error_at, error);
      auto h = holds(condition, [&](size_t) { return literal(s.trues[group], error); });
      if (!h || !*h) found->second.emplace_back(group, std::move(h));
    }
  }

  size_t in_share(uint32_t group) const {
    auto at = std::lower_bound(share->groups.begin(), share->groups.end(), group);
    return at != share->groups.end() && *at == group ? static_cast<size_t>(at - share->groups.begin()) : SIZE_MAX;
  }

  // The key's share for this situation and test, made on first need.
  void find_share() {
    auto [made, first_made] = groups.shares.try_emplace(std::tuple(situation, static_cast<uint32_t>(heavy), key));
    share = &made->second;
    if (!first_made) return;
    EvaluationWork::walk(key_records);
    for (uint32_t x = 0; x < key_records && !share->undecided; ++x) share_record(x);
    share->failing_start.push_back(static_cast<uint32_t>(share->failing.size()));
    settle_share();
    while (share->first_outside < unsettled->size() && in_share((*unsettled)[share->first_outside].first) != SIZE_MAX) {
      EvaluationWork::walk(1);
      ++share->first_outside;
    }
  }

  // The key's record x (by_key[x]) where the heavy test holds and every
  // other fails or meets null, added to its group's share.
  void share_record(uint32_t x) {
    const uint32_t i = by_key[x];
    const uint32_t c = q.class_of[i];
    for (size_t t = 0; t < values.size(); ++t)
      outcomes[t] = t == heavy                                          ? KeyOutcome::Holds
                    : values[t].null || q.keys[t][i] == KeyIndex::kNull ? KeyOutcome::Null
                                                                        : KeyOutcome::Fails;
    // A situation decided, its sides decide every class's comparisons.
    steps.compare_by_class(c, s, compared, unknown);
    // A bool that changes what the quantifier reads: each value's own.
    bool alike = true, fails = false;
    Piece p = steps.fold_ways(c, s, outcomes.data(), compared, unknown, alike, fails);
    if (!alike) share->undecided = true;
    const uint32_t group = groups.group_of[i];
    if (share->groups.empty() || share->groups.back() != group) {
      share->groups.push_back(group);
      share->trues.push_back(s.trues[group]);
      share->failing_start.push_back(static_cast<uint32_t>(share->failing.size()));
    }
    share->trues.back() = share->trues.back() + true_literal(p) - true_literal(s.by_class[q.class_of[i]]);
    if (p.error >= 0) share->failing.push_back(x);
    share->pieces.push_back(std::move(p));
  }

  // The share's groups whose condition is not then the literal true.
  void settle_share() {
    for (size_t at = 0; at < share->groups.size() && !share->undecided; ++at) {
      EvaluationWork::walk(1);
      const uint32_t group = share->groups[at];
      uint32_t error_at = UINT32_MAX;
      int32_t error = -1;
      QuantifiedSteps::first_failing(q, s, group, [&](uint32_t i) { return heavy_keys[i] == key; }, error_at, error);
      if (share->failing_start[at] < share->failing_start[at + 1]) {
        const uint32_t x = share->failing[share->failing_start[at]];
        if (by_key[x] < error_at) error = share->pieces[x].error;
      }
      auto h = holds(condition, [&](size_t) { return literal(share->trues[at], error); });
      if (!h || !*h) share->unsettled.emplace_back(group, std::move(h));
    }
  }

  // The other tests' candidates, in group order, and the groups holding them.
  void find_candidates() {
    std::vector<uint32_t> merged;
    candidates_of(values, q.key_start, q.by_key, heavy, merged);
    for (const uint32_t i : merged) {
      for (size_t t = 0; t < values.size(); ++t) outcomes[t] = key_outcome(values[t], q.keys[t][i]);
      const Piece* base = &s.by_class[q.class_of[i]];
      if (heavy_keys[i] == key)
        base = &share->pieces[static_cast<size_t>(std::lower_bound(by_key, by_key + key_records, i) - by_key)];
      steps.compare_record(i, compared);
      candidates.push_back({i,
                            fold_pieces(steps.shape, q.inner[q.class_of[i]], s.outer, outcomes.data(),
                                        compared.data(), groups.errors, stack),
                            base});
      if (touched.empty() || touched.back() != groups.group_of[i]) touched.push_back(groups.group_of[i]);
    }
  }

  // A group holding candidates, the next in group order: its share's or
  // its own records' outcome, the candidates' as they are.
  PolicyExpected<bool> decide_group(uint32_t group) {
    const size_t from = next_candidate;
    while (next_candidate < candidates.size() && groups.group_of[candidates[next_candidate].record] == group)
      ++next_candidate;
    const size_t at = in_share(group);
    int64_t trues = at != SIZE_MAX ? share->trues[at] : s.trues[group];
    uint32_t error_at = UINT32_MAX;
    int32_t error = -1;
    for (size_t c = from; c < next_candidate; ++c) {
      trues += static_cast<int64_t>(true_literal(candidates[c].actual)) - true_literal(*candidates[c].base);
      if (candidates[c].actual.error >= 0 && candidates[c].record < error_at) {
        error_at = candidates[c].record;
        error = candidates[c].actual.error;
      }
    }
    // Asked in record order: the group's candidates passed once.
    size_t passed = from;
    auto candidate = [&](uint32_t i) {
      while (passed < next_candidate && candidates[passed].record < i) ++passed;
      return passed < next_candidate && candidates[passed].record == i;
    };
    QuantifiedSteps::first_failing(
        q, s, group, [&](uint32_t i) { return heavy_keys[i] == key || candidate(i); }, error_at, error);
    passed = from;
    if (at != SIZE_MAX)
      for (uint32_t f = share->failing_start[at]; f < share->failing_start[at + 1]; ++f) {
        EvaluationWork::walk(1);
        const uint32_t x = share->failing[f];
        if (by_key[x] >= error_at) break;
        if (candidate(by_key[x])) continue;
        error_at = by_key[x];
        error = share->pieces[x].error;
        break;
      }
    EvaluationWork::walk(1);
    return holds(condition, [&](size_t) { return literal(trues, error); });
  }

  // The first group whose condition is not the literal true: among the
  // situation's unsettled groups holding none of the key's records, the
  // share's, and the candidates', none of them counted twice.
  PolicyExpected<bool> first_unsettled() {
    auto touched_has = [&](uint32_t group) { return std::binary_search(touched.begin(), touched.end(), group); };
    size_t d = share->first_outside, u = 0, t = 0;
    for (;;) {
      while (d < unsettled->size() &&
             (in_share((*unsettled)[d].first) != SIZE_MAX || touched_has((*unsettled)[d].first))) {
        EvaluationWork::walk(1);
        ++d;
      }
      while (u < share->unsettled.size() && touched_has(share->unsettled[u].first)) {
        EvaluationWork::walk(1);
        ++u;
      }
      const uint32_t own = d < unsettled->size() ? (*unsettled)[d].first : UINT32_MAX;
      const uint32_t shared = u < share->unsettled.size() ? share->unsettled[u].first : UINT32_MAX;
      const uint32_t held = t < touched.size() ? touched[t] : UINT32_MAX;
      const uint32_t next = std::min({own, shared, held});
      if (next == UINT32_MAX) return true;
      if (next == own) return (*unsettled)[d].second;
      if (next == shared) return share->unsettled[u].second;
      auto h = decide_group(held);
      if (!h || !*h) return h;
      ++t;
    }
  }
};

bool BoundEvaluator::quantified_records(const EvaluationPlan::GroupingChoice& choice, const std::vector<Group>& groups,
                                        const RecordCollection& collection, QuantifiedGroups& out) {
  out.groups = groups.size();
  out.group_start.assign(1, 0);
  std::vector<RecordRef>& records = out.records;
  for (uint32_t i = 0; i < groups.size(); ++i) {
    EvaluationWork::walk(groups[i].records.size());
    for (const RecordRef& r : groups[i].records) {
      records.push_back(r);
      out.group_of.push_back(i);
    }
    out.group_start.push_back(static_cast<uint32_t>(records.size()));
  }
  // Each record's parts on the item are expanded two levels below the
  // grouping: in its group's condition, in the quantifier's item.
  NestingGuard guard;
  if (!guard) return false;
  NestingGuard item;
  if (!item) return false;
  DecisionKey text;
  for (const EvaluationPlan::GroupingChoice::QuantifiedKey& quantified : choice.quantified) {
    const KeyedShape& shape = quantified.shape;
    QuantifiedGroups::Quantified& q = out.quantified.emplace_back();
    std::vector<const KeyTest*> tests{&shape.key};
    for (size_t b = 0; b < shape.both.size(); ++b) {
      if (shape.both_keys[b]) tests.push_back(&*shape.both_keys[b]);
      else q.compared.push_back(b);
    }
    for (const KeyTest* test : tests) {
      const KeyIndex& index = plan_.key_index(collection, test->inner_key);
      q.indexes.push_back(&index);
      const std::vector<uint32_t> key_at = index.keys_by_position();
      std::vector<uint32_t>& keys = q.keys.emplace_back(records.size(), KeyIndex::kNull);
      std::vector<uint32_t>& start = q.key_start.emplace_back(index.distinct() + 1, 0);
      EvaluationWork::walk(records.size());
      for (size_t i = 0; i < records.size(); ++i) {
        const uint32_t position = records[i].position;
        keys[i] = position < key_at.size() ? key_at[position] : KeyIndex::kNull;
        if (keys[i] != KeyIndex::kNull) ++start[keys[i] + 1];
      }
      for (size_t k = 0; k + 1 < start.size(); ++k) start[k + 1] += start[k];
      std::vector<uint32_t> next(start.begin(), start.end() - 1);
      std::vector<uint32_t>& by_key = q.by_key.emplace_back(start.back());
      EvaluationWork::walk(records.size());
      for (uint32_t i = 0; i < records.size(); ++i)
        if (keys[i] != KeyIndex::kNull) by_key[next[keys[i]]++] = i;
    }
    // Classes: looked up only, numbered in group order.
    // A class kept by: what each part on the item expands to, how each
    // comparison on both meets the member it reads (SideProfile), and
    // whether each test's key is null.
    TextMap<uint32_t> classes;
    std::vector<Piece> inner;
    std::vector<SideProfile> profiles;
    q.class_of.reserve(records.size());
    EvaluationWork::walk(records.size());
    for (uint32_t i = 0; i < records.size(); ++i) {
      inner.clear();
      text.clear();
      env_.emplace_back(quantified.quantifier->variable, ItemRef(records[i]), reader_);
      for (const Expression* part : shape.inner) {
        inner.push_back(piece_of(expand(*part), out.errors));
        add_piece(text, inner.back(), out.errors);
      }
      // The member each comparison on both reads of the item.
      profiles.clear();
      for (const size_t b : q.compared) {
        profiles.push_back(side_profile(expand(*shape.both_item[b])));
        add_side(text, profiles.back());
      }
      env_.pop_back();
      for (size_t t = 0; t < tests.size(); ++t) text.flag(q.keys[t][i] == KeyIndex::kNull ? Tag::NullKey : Tag::HasKey);
      auto [found, made] = classes.try_emplace(text.bytes(), static_cast<uint32_t>(q.inner.size()));
      if (made) {
        q.inner.push_back(inner);
        q.profiles.push_back(profiles);
        q.first.push_back(i);
        std::vector<uint8_t>& nulls = q.null_keys.emplace_back();
        for (size_t t = 0; t < tests.size(); ++t) nulls.push_back(q.keys[t][i] == KeyIndex::kNull);
      } else {
        // Errors met again are known by the first of them.
        out.errors.resize(out.errors.size() - static_cast<size_t>(std::count_if(
                              inner.begin(), inner.end(), [](const Piece& p) { return p.error >= 0; })));
      }
      q.class_of.push_back(found->second);
    }
  }
  return true;
}

uint32_t BoundEvaluator::quantified_situation(const EvaluationPlan::GroupingChoice::QuantifiedKey& quantified,
                                              QuantifiedGroups& groups, size_t k, const std::vector<KeyValue>& values) {
  const KeyedShape& shape = quantified.shape;
  QuantifiedGroups::Quantified& q = groups.quantified[k];
  // With nothing but its tests reading the names around, a situation is
  // which values are null: found by those bits alone.
  const bool by_nulls = shape.outer.empty() && q.compared.empty() && values.size() <= kMostTests;
  size_t nulls = 0;
  for (size_t t = 0; t < values.size(); ++t) nulls |= size_t{values[t].null} << t;
  if (by_nulls && nulls < q.by_nulls.size() && q.by_nulls[nulls] != UINT32_MAX) return q.by_nulls[nulls];
  const size_t errors_before = groups.errors.size();
  // Taken out while read: an expansion below never reaches this grouping
  // again, but if it did it would read into buffers of its own.
  auto reading = std::exchange(q.reading, {});
  auto give_back = [&] { q.reading = std::move(reading); };
  std::vector<Piece>& outer = reading.outer;
  outer.clear();
  for (const Expression* part : shape.outer) outer.push_back(piece_of(expand(*part), groups.errors));
  // The other side of each comparison on both, under the bindings. The
  // item's side is a member, which never fails to expand: an error of the
  // other side is the comparison's, whichever side it stands on.
  std::vector<SideProfile>& sides = reading.sides;
  std::vector<PolicyExpected<Node>>& other_sides = reading.other_sides;
  sides.clear();
  other_sides.clear();
  for (const size_t b : q.compared) {
    other_sides.push_back(expand(other_side(*shape.both[b], shape.both_item[b])));
    sides.push_back(side_profile(other_sides.back()));
  }
  DecisionKey& text = reading.text;
  text.clear();
  for (const KeyValue& value : values) text.flag(value.null ? Tag::NullKey : Tag::NotNull);
  for (const Piece& p : outer) add_piece(text, p, groups.errors);
  for (const SideProfile& side : sides) add_side(text, side);
  auto [found, made] = q.situation_of.try_emplace(text.bytes(), static_cast<uint32_t>(q.situations.size()));
  if (by_nulls) {
    q.by_nulls.resize(size_t{1} << values.size(), UINT32_MAX);
    q.by_nulls[nulls] = found->second;
  }
  if (!made) {
    groups.errors.resize(errors_before);
    give_back();
    return found->second;
  }
  QuantifiedGroups::Situation& s = q.situations.emplace_back();
  s.outer = outer;
  s.sides = sides;
  for (PolicyExpected<Node>& side : other_sides)
    s.side_errors.push_back(side ? -1 : add_error_at(groups.errors, std::move(side).error()));
  give_back();
  std::vector<Piece> stack;
  QuantifiedSteps steps(*this, groups, quantified, k, stack);
  steps.fold_classes(s, values);
  if (!s.undecided) steps.count_by_group(s);
  return found->second;
}

BoundEvaluator::Grouped BoundEvaluator::group_by_key_quantifiers(const expr::GroupBy& g,
                                                                 const EvaluationPlan::GroupingChoice& choice,
                                                                 const Source& source, GroupingKept& state) {
  using Result = std::optional<bool>;
  const std::vector<EvaluationPlan::GroupingChoice::QuantifiedKey>& quantified = choice.quantified;
  const size_t n = quantified.size();
  auto [entry, made] = first_use(state.quantified);
  if (made) {
    std::optional<CompiledCondition::Walker> keeps;
    if (choice.filter) keeps.emplace(*choice.filter, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    CompiledCondition::Walker keys(*choice.key, policy_, graph_, std::vector<json::Value>(), source.record_kind());
    // Grouping fails alike under every binding; the walk finds its error.
    if (auto grouped = group_in_place(g, source, keeps ? &*keeps : nullptr, keys, nullptr, reader_)) {
      QuantifiedGroups made_groups;
      if (quantified_records(choice, grouped->groups, *source.records, made_groups))
        *entry = std::move(made_groups);
    }
  }
  if (!*entry) return walk_instead(g, choice, source, Route::WalkOnGroupingError);
  QuantifiedGroups& groups = **entry;
  plan_.ran(g, choice.row);
  if (groups.groups == 0) return Result(true);

  // The group's condition and each quantifier's items reach one level deeper
  // each: the same for every group.
  std::optional<NestingGuard> guard, items;
  if (!guard.emplace()) return unexpected(NestingGuard::error());
  if (!items.emplace()) return unexpected(NestingGuard::error());

  EvaluationWork* work = EvaluationWork::tallied();
  uint64_t compared = 0;
  // Room kept across values (a grouping is never reached inside itself).
  std::vector<std::vector<KeyValue>>& values = groups.values;
  std::vector<uint32_t>& situations = groups.situations;
  values.resize(n);
  situations.resize(n);
  for (size_t k = 0; k < n; ++k) {
    values[k].clear();
    const KeyedShape& shape = quantified[k].shape;
    QuantifiedGroups::Quantified& q = groups.quantified[k];
    for (size_t t = 0; t < q.indexes.size(); ++t) {
      const KeyTest& test = t == 0 ? shape.key : *shape.both_keys[tested(shape, t)];
      const Binding& b = env_[test.value.binding];
      const json::Value value = test.value.member ? b.member(*test.value.member) : b.item();
      values[k].push_back(q.indexes[t]->find(value, compared));
      if (work) ++work->looked_up;
    }
    situations[k] = quantified_situation(quantified[k], groups, k, values[k]);
    if (q.situations[situations[k]].undecided) {
      // The walk nests as deep as the grouping itself.
      items.reset();
      guard.reset();
      return walk_instead(g, choice, source, Route::WalkGivenWayClassApart);
    }
  }
  if (work) work->compared += compared;
  // A comparison on both reads its candidates' values against the
  // binding's own: no other value decides alike.
  bool compares = false;
  for (const QuantifiedGroups::Quantified& q : groups.quantified) compares = compares || !q.compared.empty();
  // A value of few candidates is decided afresh sooner than looked up.
  size_t candidates = 0;
  for (size_t k = 0; k < n; ++k)
    for (size_t t = 0; t < values[k].size(); ++t) {
      const KeyValue& v = values[k][t];
      const std::vector<uint32_t>& start = groups.quantified[k].key_start[t];
      if (!v.null && v.key < start.size() - 1) candidates += start[v.key + 1] - start[v.key];
    }
  const bool kept = !compares && candidates >= kShared;
  std::vector<uint32_t>& decided_by = groups.decided_by;
  decided_by.assign(situations.begin(), situations.end());
  for (const std::vector<KeyValue>& tests : values)
    for (const KeyValue& v : tests) decided_by.push_back(v.null ? KeyIndex::kNull : v.key);
  if (kept)
    if (auto known = groups.decided.find(decided_by); known != groups.decided.end()) {
      if (!known->second) return unexpected(known->second.error());
      return Result(*known->second);
    }
  PolicyExpected<bool> outcome = false;
  // One quantifier of several key tests, one test's value holding many
  // records: those taken from its key's share, kept across values.
  size_t heavy = 0, most = 0;
  if (n == 1 && values[0].size() > 1)
    for (size_t t = 0; t < values[0].size(); ++t) {
      const KeyValue& v = values[0][t];
      const std::vector<uint32_t>& start = groups.quantified[0].key_start[t];
      if (v.null || v.key >= start.size() - 1 || start[v.key + 1] - start[v.key] <= most) continue;
      most = start[v.key + 1] - start[v.key];
      heavy = t;
    }
  std::optional<PolicyExpected<bool>> by_share;
  if (most >= kShared) by_share = decide_by_share(choice, groups, values[0], situations[0], heavy);
  outcome = by_share ? std::move(*by_share) : decide_key_quantifiers(choice, groups, values, situations);
  if (kept) groups.decided.emplace(decided_by, outcome);
  if (!outcome) return unexpected(outcome.error());
  return Result(*outcome);
}

PolicyExpected<bool> BoundEvaluator::decide_key_quantifiers(const EvaluationPlan::GroupingChoice& choice,
                                                            QuantifiedGroups& groups,
                                                            const std::vector<std::vector<KeyValue>>& values,
                                                            const std::vector<uint32_t>& situations) {
  const std::vector<EvaluationPlan::GroupingChoice::QuantifiedKey>& quantified = choice.quantified;
  const size_t n = quantified.size();
  ErrorsDropped dropped{groups.errors};
  // Each quantifier's candidates: the records whose key a value equals,
  // in group order, with what their condition expands to.
  // Room kept across values (a grouping is never reached inside itself).
  std::vector<std::vector<std::pair<uint32_t, Piece>>>& candidates = groups.candidates;
  candidates.resize(n);
  for (auto& held : candidates) held.clear();
  std::vector<uint32_t>& touched = groups.touched;
  touched.clear();
  for (size_t k = 0; k < n; ++k) {
    QuantifiedSteps steps(*this, groups, quantified[k], k, groups.stack);
    steps.find_candidates(steps.q.situations[situations[k]], values[k], candidates[k]);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  // What quantifier k expands to over group `group`, its candidates there
  // [from, to) of candidates[k].
  auto answer = [&](size_t k, uint32_t group, size_t from, size_t to) {
    QuantifiedSteps steps(*this, groups, quantified[k], k, groups.stack);
    return steps.answer(steps.q.situations[situations[k]], candidates[k], group, from, to);
  };
  const GroupCondition& condition = *choice.condition;
  auto [found, first_seen] = groups.unsettled.try_emplace(situations);
  std::vector<std::pair<uint32_t, PolicyExpected<bool>>>& unsettled = found->second;
  if (first_seen)
    for (uint32_t group = 0; group < groups.groups; ++group) {
      EvaluationWork::walk(1);
      auto h = holds(condition, [&](size_t k) { return answer(k, group, 0, 0); });
      if (!h || !*h) unsettled.emplace_back(group, std::move(h));
    }
  // The groups holding candidates, in group order, met among the
  // unsettled others where they stand.
  std::vector<size_t>& at = groups.at;
  at.assign(n, 0);
  size_t first = 0;
  for (const uint32_t next : touched) {
    if (first < unsettled.size() && unsettled[first].first < next) break;
    if (first < unsettled.size() && unsettled[first].first == next) ++first;
    EvaluationWork::walk(1);
    auto h = holds(condition, [&](size_t k) {
      const std::vector<std::pair<uint32_t, Piece>>& held = candidates[k];
      while (at[k] < held.size() && groups.group_of[held[at[k]].first] < next) ++at[k];
      size_t to = at[k];
      while (to < held.size() && groups.group_of[held[to].first] == next) ++to;
      return answer(k, next, at[k], to);
    });
    if (!h) return unexpected(std::move(h).error());
    if (!*h) return false;
  }
  if (first < unsettled.size()) return unsettled[first].second;
  return true;
}

std::optional<PolicyExpected<bool>> BoundEvaluator::decide_by_share(const EvaluationPlan::GroupingChoice& choice,
                                                                    QuantifiedGroups& groups,
                                                                    const std::vector<KeyValue>& values,
                                                                    uint32_t situation, size_t heavy) {
  KeyShareDecision decision(*this, choice, groups, values, situation, heavy);
  decision.find_unsettled();
  decision.find_share();
  if (decision.share->undecided) return std::nullopt;
  ErrorsDropped dropped{groups.errors};
  decision.find_candidates();
  return decision.first_unsettled();
}

}  // namespace mq::bound_walk
