#include "parser/peg/quick_sets.h"

#include <vector>

#include "parser/peg/byte_sets.h"

namespace mq::parser::peg {
namespace {

// A choice goes through its table when its alternatives fit one mask word
// (even two alternatives gain: a table row costs less than a first test).
constexpr size_t kMinDispatched = 2;
constexpr size_t kMaxDispatched = 32;

// Quick first sets: the next bytes at which an expression might succeed or
// do anything that outlasts its failure. In the quick run a failing
// expression leaves nothing behind except a nesting counter that overflowed,
// so a call counts as an effect only for a rule with a nesting slot.
class QuickSets {
 public:
  explicit QuickSets(const Grammar& g)
      : g_(g), expr_done_(g.exprs.size(), 0), expr_sets_(g.exprs.size()), rule_state_(g.rules.size(), 0),
        rule_sets_(g.rules.size()) {}

  ByteSet of(uint32_t e) {
    if (expr_done_[e]) return expr_sets_[e];
    const ByteSet b = compute(e);
    expr_done_[e] = 1;
    expr_sets_[e] = b;
    return b;
  }

  // What the quick run tests before it calls rule `r`.
  ByteSet of_rule(uint16_t r) {
    if (rule_state_[r] == 2) return rule_sets_[r];
    const Rule& rule = g_.rules[r];
    // A rule that counts its calls is entered wherever its own set allows;
    // on a cycle the own set is the safe answer too.
    if ((!is_silent(rule.kind) && rule.nesting_slot >= 0) || rule_state_[r] == 1) return rule.first;
    rule_state_[r] = 1;
    const ByteSet b = of(rule.body);
    rule_state_[r] = 2;
    rule_sets_[r] = b;
    return b;
  }

 private:
  ByteSet compute(uint32_t e) {
    const Expr& x = g_.exprs[e];
    // Terminals call nothing: their general sets are exact enough.
    if (is_leaf(x.op)) return g_.firsts[g_.code[e].first];
    switch (x.op) {
      case Op::sequence: {
        // Without a skip, a lookahead that calls no rule leaves the next
        // item at the same byte, so both must be able to start there.
        ByteSet b = all_bytes();
        for (uint32_t item : x.items) {
          b &= of(item);
          const Op op = g_.exprs[item].op;
          if (x.skip || (op != Op::positive && op != Op::negative) || !calls_nothing(item)) break;
        }
        return b;
      }
      case Op::choice: {
        ByteSet b;
        for (uint32_t item : x.items) b |= of(item);
        return b;
      }
      case Op::one_or_more:
      case Op::positive:
        return of(x.items[0]);
      case Op::repeat:
        return x.min > 0 ? of(x.items[0]) : all_bytes();
      case Op::negative: {
        ByteSet b = all_bytes();
        if (calls_nothing(x.items[0])) b &= ~surely_matches(x.items[0]);
        return b;
      }
      case Op::rule:
        return of_rule(x.rule);
      default:
        return all_bytes();
    }
  }

  bool calls_nothing(uint32_t e) const {
    std::vector<uint32_t> work{e};
    while (!work.empty()) {
      const Expr& x = g_.exprs[work.back()];
      work.pop_back();
      if (x.op == Op::rule) return false;
      for (uint32_t item : x.items) work.push_back(item);
    }
    return true;
  }

  // Next bytes at which `e`, which calls no rule, surely succeeds.
  ByteSet surely_matches(uint32_t e) const {
    const Expr& x = g_.exprs[e];
    ByteSet b;
    switch (x.op) {
      case Op::literal:
      case Op::literal_ci:
        if (x.text.size() == 1) add_first_of_literal(b, x.text[0], x.op == Op::literal_ci);
        return b;
      case Op::choice:
        for (uint32_t item : x.items) b |= surely_matches(item);
        return b;
      case Op::any:
        return any_byte();
      case Op::letter:
        add_ascii_letters(b);
        return b;
      case Op::number:
      case Op::ascii_digit:
        add_ascii_digits(b);
        return b;
      default:
        return b;
    }
  }

  const Grammar& g_;
  std::vector<uint8_t> expr_done_;
  std::vector<ByteSet> expr_sets_;
  std::vector<uint8_t> rule_state_;  // 0 not yet, 1 being computed, 2 done
  std::vector<ByteSet> rule_sets_;
};

}  // namespace

void prepare_quick(Grammar& g) {
  QuickSets sets(g);
  g.quick_code = g.code;
  g.choice_masks.clear();
  g.quick_assumed.clear();
  for (size_t r = 0; r < g.rules.size(); ++r) {
    Rule& rule = g.rules[r];
    rule.quick_first = sets.of_rule(static_cast<uint16_t>(r));
    if (!is_silent(rule.kind) && rule.nesting_slot < 0 && rule.quick_first != rule.first) {
      g.quick_assumed.push_back(static_cast<uint16_t>(r));
    }
  }
  for (size_t e = 0; e < g.exprs.size(); ++e) {
    const Expr& x = g.exprs[e];
    Code& c = g.quick_code[e];
    // Most sets are the general ones: those keep their index unsearched.
    const ByteSet first = sets.of(static_cast<uint32_t>(e));
    if (first != g.firsts[c.first]) c.first = intern(g.firsts, first);
    if (x.op == Op::optional || x.op == Op::zero_or_more) {
      const ByteSet body = sets.of(x.items[0]);
      if (body != g.firsts[c.body_first]) c.body_first = intern(g.firsts, body);
    }
    if (x.op == Op::choice && x.items.size() >= kMinDispatched && x.items.size() <= kMaxDispatched) {
      const size_t at = g.choice_masks.size();
      g.choice_masks.resize(at + kEnd + 1, 0);
      for (size_t i = 0; i < x.items.size(); ++i) {
        const ByteSet item = sets.of(x.items[i]);
        for (size_t b = 0; b <= kEnd; ++b) {
          if (item[b]) g.choice_masks[at + b] |= uint32_t{1} << i;
        }
      }
      c.max = static_cast<uint32_t>(at / (kEnd + 1)) + 1;
    }
  }
}

bool quick_tables_hold(const Grammar& g) {
  for (uint16_t r : g.quick_assumed) {
    if (g.rules[r].nesting_slot >= 0) return false;
  }
  return true;
}

}  // namespace mq::parser::peg
