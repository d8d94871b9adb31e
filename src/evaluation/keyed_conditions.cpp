// The condition a group's records meet for one value (keyed_deciding.h):
// folded of the key test's expansion, the conjuncts on the item and on
// the bindings around, and the parts on both sides of one of its records;
// for a whole group, held alike under every bool its comparisons could
// give. Folds of bool and null literals and outcomes run light, on two
// bytes a part.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "evaluation/key_pairs.h"
#include "evaluation/keyed_deciding.h"
#include "evaluation/operator_truth.h"

namespace mq {
namespace {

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

// The most comparisons whose bools are each tried both ways.
constexpr size_t kMostFlips = 6;

// The most parts whose ways of folding are kept (at most 81 ways a group).
constexpr size_t kMostKeptParts = 4;

}  // namespace

// The steps folded over their operands where they are kept; only what an
// AND, OR or NOT makes is stored, each step making at most one.
Conjunct KeyedRecords::Deciding::fold_steps(const Group& g, const Conjunct& key_part,
                                            const std::vector<Conjunct>& both_parts) {
  std::vector<const Conjunct*>& operands = s.operands;
  std::vector<Conjunct>& made = s.made;
  operands.clear();
  made.clear();
  made.reserve(shape.steps.size());
  size_t next_inner = 0, next_outer = 0, next_both = 0;
  for (KeyedShape::Step step : shape.steps) {
    switch (step) {
      case KeyedShape::Step::Key: operands.push_back(&key_part); break;
      case KeyedShape::Step::Inner: operands.push_back(&g.conjuncts[next_inner++]); break;
      case KeyedShape::Step::Outer: operands.push_back(&request.outer[next_outer++]); break;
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
                              *right, request.truth));
        operands.back() = &made.back();
        break;
      }
    }
  }
  if (!made.empty() && operands.back() == &made.back()) return std::move(made.back());
  return *operands.back();
}

bool KeyedRecords::Deciding::light_of(const Conjunct& c, Light& out) const {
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
}

// The same on light parts: false when a part is not one. A part of
// `both_parts` numbered in `flip_at` (-1 for none) is taken the other way
// where `mask` has that bit.
template <class Parts>
bool KeyedRecords::Deciding::fold_light(const Group& g, const Conjunct& key_part, const Parts& both_parts,
                                        const int8_t* flip_at, uint32_t mask, Light& out) {
  Light* const base = s.light_stack.data();
  size_t height = 0;
  size_t next_inner = 0, next_outer = 0, next_both = 0;
  for (KeyedShape::Step step : shape.steps) {
    switch (step) {
      case KeyedShape::Step::Key:
      case KeyedShape::Step::Inner:
      case KeyedShape::Step::Outer: {
        const Conjunct& part = step == KeyedShape::Step::Key     ? key_part
                               : step == KeyedShape::Step::Inner ? g.conjuncts[next_inner++]
                                                                 : request.outer[next_outer++];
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
        const Light right = base[--height];
        Light& l = base[height - 1];
        const bool is_and = step == KeyedShape::Step::And;
        if (l.lit != Light::kNone && right.lit != Light::kNone) {
          // Two literals fold: null beside anything is null.
          if (l.lit == Light::kNull || right.lit == Light::kNull) {
            l.lit = Light::kNull;
          } else {
            const bool a = l.lit == Light::kTrue, b = right.lit == Light::kTrue;
            l.lit = (is_and ? a && b : a || b) ? Light::kTrue : Light::kFalse;
          }
          l.value = (*truths)[l.lit - 1];
          break;
        }
        // Else the left operand's error first.
        l.lit = Light::kNone;
        if (l.value == Light::kNullError) break;
        if (right.value == Light::kNullError) {
          l.value = Light::kNullError;
          break;
        }
        const TriState a = static_cast<TriState>(l.value), b = static_cast<TriState>(right.value);
        l.value = static_cast<uint8_t>(is_and ? kleene_and(a, b) : kleene_or(a, b));
        break;
      }
    }
  }
  out = base[height - 1];
  return true;
}

// The condition a light fold gives, made once per evaluation.
const Conjunct* KeyedRecords::Deciding::light_conjunct(const Light& l) {
  std::optional<Conjunct>& made_once = r.light_conjuncts_[l.slot()];
  if (!made_once) {
    // The literal made in place: assigning into an empty one leaves some
    // compilers unsure it was empty.
    auto literal = [&]() -> std::optional<json::Value> {
      if (l.lit == Light::kNull) return json::Value();
      if (l.lit != Light::kNone) return json::Value(l.lit == Light::kTrue);
      return std::nullopt;
    };
    PolicyExpected<TriState> value = TriState::Unknown;
    if (l.value == Light::kNullError) value = unexpected(*r.null_error_);
    else value = static_cast<TriState>(l.value);
    made_once.emplace(Conjunct{std::nullopt, literal(), std::move(value)});
  }
  return &*made_once;
}

// The condition of a group's records taken off how they read the parts on
// both sides (the request's literals), none expanded: none unless each is
// known to fold to a bool or null, without error, and every bool they
// could give folds the condition alike.
const Conjunct* KeyedRecords::Deciding::off_reads_once(const Group& g, const Conjunct& key_part) {
  const std::span<const std::array<uint8_t, 3>> literals = request.literals;
  const size_t n = shape.both.size();
  if (g.reads_as.size() != n || literals.size() != n) return nullptr;
  if (!r.true_part_) {
    r.true_part_ = literal_conjunct(json::Value(true), request.truth);
    r.null_part_ = literal_conjunct(json::Value(), request.truth);
  }
  std::vector<const Conjunct*>& guessed = s.guessed;
  std::vector<int8_t>& guessed_flip_at = s.guessed_flip_at;
  guessed.assign(n, nullptr);
  guessed_flip_at.assign(n, -1);
  int8_t bools = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t reads = g.reads_as[i];
    if (reads == kNotCompared) return nullptr;
    const uint8_t literal = literals[i][reads];
    if (literal == kNullLiteral) {
      guessed[i] = &*r.null_part_;
    } else if (literal == kSomeBool && bools < static_cast<int8_t>(kMostFlips)) {
      guessed[i] = &*r.true_part_;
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
}

// The same, kept by group, outcome and how the parts fold, where no
// conjunct on the bindings around changes it from value to value.
const Conjunct* KeyedRecords::Deciding::off_reads(uint32_t at, KeyOutcome outcome, const Conjunct& key_part) {
  const std::span<const std::array<uint8_t, 3>> literals = request.literals;
  const Group& g = r.groups_[at];
  const size_t n = shape.both.size();
  if (!shape.outer.empty() || n > kMostKeptParts || g.reads_as.size() != n || literals.size() != n)
    return off_reads_once(g, key_part);
  uint32_t way = 0;
  for (size_t i = n; i-- > 0;) {
    const uint8_t reads = g.reads_as[i];
    way = 3 * way + (reads == kNotCompared ? 0 : literals[i][reads]);
  }
  if (r.off_reads_.size() != 2 * r.groups_.size()) r.off_reads_.assign(2 * r.groups_.size(), {});
  auto& known_ways = r.off_reads_[2 * at + (outcome == KeyOutcome::Null ? 1 : 0)];
  for (const auto& [w, c] : known_ways)
    if (w == way) return c;
  const Conjunct* c = off_reads_once(g, key_part);
  known_ways.emplace_back(way, c);
  return c;
}

std::vector<Conjunct>& KeyedRecords::Deciding::class_parts(uint32_t first) {
  uint32_t& slot = s.both_slot_of[r.class_of_[first]];
  if (slot == kNone) {
    slot = static_cast<uint32_t>(s.both_touched.size());
    s.both_touched.push_back(r.class_of_[first]);
    if (slot == s.both_slots.size()) s.both_slots.emplace_back();
    s.both_slots[slot].clear();
    // Every part a key test: decided by its keys' numbers, else expanded.
    if (r.part_tests_) r.part_tests_->expand(first, request.truth, s.both_slots[slot]);
    else request.both(r.index_->record(first), s.both_slots[slot]);
  }
  return s.both_slots[slot];
}

bool KeyedRecords::Deciding::find_flips(const std::vector<Conjunct>& both_of) {
  s.flips.clear();
  for (size_t i = 0; i < both_of.size(); ++i) {
    const Conjunct& part = both_of[i];
    // Any other part reads every record of the group alike; a comparison
    // failing or meeting null does so on each of them.
    if (!shape.both_item[i] || part.failed || (part.literal && !part.literal->is_bool())) continue;
    // A part key's bool is the same on every record but its candidates.
    if (r.known_[i]) continue;
    if (!part.literal) return false;
    s.flips.push_back(i);
  }
  return s.flips.size() <= kMostFlips;
}

const Conjunct* KeyedRecords::Deciding::light_condition(const Group& g, const Conjunct& key_part,
                                                        const std::vector<Conjunct>& both_of, bool tried,
                                                        Split* split, bool& folded) {
  Light light;
  auto part_of = [&](size_t i) -> const Conjunct& { return both_of[i]; };
  folded = fold_light(g, key_part, part_of, nullptr, 0, light);
  if (!folded) return nullptr;
  const std::vector<size_t>& flips = s.flips;
  if (tried && !flips.empty()) {
    std::vector<int8_t>& flip_at = s.flip_at;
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

// A condition made for this value, kept in the room of the decision.
const Conjunct* KeyedRecords::Deciding::keep_computed(Conjunct c) {
  std::deque<Conjunct>& computed = s.computed;
  if (computed_used == computed.size()) computed.push_back(std::move(c));
  else computed[computed_used] = std::move(c);
  return &computed[computed_used++];
}

const Conjunct* KeyedRecords::Deciding::full_condition(const Group& g, const Conjunct& key_part,
                                                       std::vector<Conjunct>& both_of, bool tried, Split* split) {
  Conjunct c = fold_steps(g, key_part, both_of);
  const std::vector<size_t>& flips = s.flips;
  if (tried && !flips.empty()) {
    // Each bool's other way made once and swapped into the parts for a
    // try, then back: the parts are not copied per try.
    std::vector<Conjunct>& flipped = s.flipped;
    flipped.clear();
    for (const size_t i : flips)
      flipped.push_back(literal_conjunct(json::Value(!both_of[i].literal->as_bool()), request.truth));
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
      const Conjunct* made = keep_computed(std::move(*other));
      *split = Split{flips[0], !flipped[0].literal->as_bool(), made};
    }
  }
  return keep_computed(std::move(c));
}

const Conjunct* KeyedRecords::Deciding::condition(uint32_t at, KeyOutcome outcome, uint32_t first, bool whole,
                                                  Split* split) {
  const Group& g = r.groups_[at];
  const Conjunct& key_part = r.key_conjuncts_[static_cast<size_t>(outcome)];
  if (!per_value) {
    // Nothing read from the bindings around: each group's outcome made
    // once for the evaluation.
    std::optional<Conjunct>& fixed = r.fixed_[at][static_cast<size_t>(outcome)];
    if (!fixed) fixed = fold_steps(g, key_part, no_parts);
    return &*fixed;
  }
  // Where the test does not hold (an AND holding it false or null
  // whatever the parts give), the parts on both sides known off the
  // group's reads need not be expanded. Where it holds they decide.
  if (!request.literals.empty() && truths && outcome != KeyOutcome::Holds && !shape.both.empty())
    if (const Conjunct* c = off_reads(at, outcome, key_part)) return c;
  std::vector<Conjunct>& both_of = shape.both.empty() ? no_parts : class_parts(first);
  const bool tried = whole && g.classes.size() > 1;
  if (tried && !find_flips(both_of)) return nullptr;
  if (truths) {
    bool folded = false;
    const Conjunct* c = light_condition(g, key_part, both_of, tried, split, folded);
    if (folded) return c;
  }
  return full_condition(g, key_part, both_of, tried, split);
}

}  // namespace mq
