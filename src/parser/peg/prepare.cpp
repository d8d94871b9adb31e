// Preparing a grammar for the machine: each rule's first bytes, the loops
// of atomic rules found and the expressions laid out compactly, the quick
// tables, and the plain white-space skip where the grammar allows it.
#include "parser/peg/runtime.h"

#include <algorithm>
#include <bitset>

#include "parser/peg/ascii_fold.h"
#include "parser/peg/byte_sets.h"
#include "parser/peg/quick_sets.h"

namespace mq::parser::peg {
namespace {

// Bytes at which `e` might succeed or call a rule. Conservative: whatever
// may match empty text, look ahead or call a rule gets every byte.
ByteSet first_of(const Grammar& g, uint32_t e) {
  const Expr& x = g.exprs[e];
  ByteSet b;
  switch (x.op) {
    case Op::literal:
    case Op::literal_ci:
      add_first_of_literal(b, x.text[0], x.op == Op::literal_ci);
      return b;
    case Op::sequence:
      return first_of(g, x.items[0]);
    case Op::choice:
      for (uint32_t item : x.items) b |= first_of(g, item);
      return b;
    case Op::one_or_more:
      return first_of(g, x.items[0]);
    case Op::repeat:
      return x.min > 0 ? first_of(g, x.items[0]) : all_bytes();
    case Op::eoi:
      b.set(kEnd);
      return b;
    case Op::any:
      return any_byte();
    case Op::letter:
    case Op::number:
      for (size_t c = 0x80; c < 0x100; ++c) b.set(c);
      if (x.op == Op::number) add_ascii_digits(b);
      if (x.op == Op::letter) add_ascii_letters(b);
      return b;
    case Op::ascii_digit:
      add_ascii_digits(b);
      return b;
    case Op::ascii_hex_digit:
      for (char c : std::string_view("0123456789abcdefABCDEF")) b.set(static_cast<unsigned char>(c));
      return b;
    default:
      return all_bytes();
  }
}

// What evaluating an expression inside an atomic rule does when the next
// byte is a given ASCII byte: fail, succeed consuming nothing, succeed
// consuming exactly that byte (in each case with no other effect), or
// something else. Nothing is recorded in atomic context and no node is
// produced, so only the position and a nesting abort could change.
enum class Step : uint8_t { fail, zero, one, unknown };

class StepAnalysis {
 public:
  explicit StepAnalysis(Grammar& g) : g_(g), active_(g.rules.size(), 0) {}

  Step step(uint32_t e, unsigned char b) {
    const Expr& x = g_.exprs[e];
    switch (x.op) {
      case Op::literal:
        if (x.text.empty()) return Step::unknown;
        if (x.text[0] != static_cast<char>(b)) return Step::fail;
        return x.text.size() == 1 ? Step::one : Step::unknown;
      case Op::literal_ci:
        if (x.text.empty()) return Step::unknown;
        if (fold(static_cast<char>(b)) != x.text[0]) return Step::fail;
        return x.text.size() == 1 ? Step::one : Step::unknown;
      case Op::sequence: {
        for (size_t i = 0; i < x.items.size(); ++i) {
          const Step r = step(x.items[i], b);
          if (r == Step::fail || r == Step::unknown) return r;
          if (r == Step::one) return i + 1 == x.items.size() ? Step::one : Step::unknown;
        }
        return Step::zero;
      }
      case Op::choice:
        for (uint32_t alt : x.items) {
          const Step r = step(alt, b);
          if (r != Step::fail) return r;
        }
        return Step::fail;
      case Op::optional: {
        const Step r = step(x.items[0], b);
        return r == Step::fail ? Step::zero : r;
      }
      case Op::positive: {
        const Step r = step(x.items[0], b);
        return r == Step::one ? Step::zero : r;
      }
      case Op::negative: {
        const Step r = step(x.items[0], b);
        if (r == Step::unknown) return r;
        return r == Step::fail ? Step::zero : Step::fail;
      }
      case Op::rule:
        return rule_step(x.rule, b);
      case Op::any:
        return Step::one;
      case Op::letter:
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ? Step::one : Step::fail;
      case Op::number:
      case Op::ascii_digit:
        return b >= '0' && b <= '9' ? Step::one : Step::fail;
      case Op::ascii_hex_digit:
        return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F') ? Step::one
                                                                                             : Step::fail;
      case Op::eoi:
        return Step::fail;
      default:
        return Step::unknown;
    }
  }

 private:
  Step rule_step(uint16_t r, unsigned char b) {
    Rule& rule = g_.rules[r];
    if (active_[r]) return Step::unknown;
    if (!is_silent(rule.kind)) {
      if (!rule.first.test(b)) {
        rule.in_spans = true;
        return Step::fail;
      }
      if (rule.nesting_slot >= 0 || rule.kind == RuleKind::compound) return Step::unknown;
    }
    active_[r] = 1;
    const Step out = step(rule.body, b);
    active_[r] = 0;
    if (out != Step::unknown) rule.in_spans = true;
    return out;
  }

  Grammar& g_;
  std::vector<uint8_t> active_;
};

// Marks the expressions under `e` (not through rule references) as seen in
// an atomic (1) or other (2) context.
void mark_context(const Grammar& g, uint32_t e, uint8_t context, std::vector<uint8_t>& seen) {
  std::vector<uint32_t> work{e};
  while (!work.empty()) {
    const uint32_t at = work.back();
    work.pop_back();
    if ((seen[at] & context) != 0) continue;
    seen[at] |= context;
    for (uint32_t item : g.exprs[at].items) work.push_back(item);
  }
}

// The spans of the loops inside atomic rules; `span_of[e]` is 1 + the
// index of expression e's span, or 0.
std::vector<uint32_t> find_spans(Grammar& g) {
  for (Rule& rule : g.rules) rule.in_spans = false;
  g.span_rules.clear();
  std::vector<uint8_t> context(g.exprs.size(), 0);
  for (const Rule& rule : g.rules) {
    if (rule.kind == RuleKind::eoi) continue;
    const bool atomic = rule.kind == RuleKind::atomic || rule.kind == RuleKind::silent_atomic;
    mark_context(g, rule.body, atomic ? 1 : 2, context);
  }
  std::vector<uint32_t> span_of(g.exprs.size(), 0);
  g.spans.clear();
  StepAnalysis analysis(g);
  for (size_t e = 0; e < g.exprs.size(); ++e) {
    const Expr& x = g.exprs[e];
    if (context[e] != 1 || (x.op != Op::zero_or_more && x.op != Op::one_or_more)) continue;
    std::bitset<256> span;
    for (unsigned b = 0; b < 0x80; ++b) {
      if (analysis.step(x.items[0], static_cast<unsigned char>(b)) == Step::one) span.set(b);
    }
    if (span.none()) continue;
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = span[b] ? 1 : 0;
    g.spans.push_back(table);
    span_of[e] = static_cast<uint32_t>(g.spans.size());
  }
  for (size_t r = 0; r < g.rules.size(); ++r) {
    if (g.rules[r].in_spans) g.span_rules.push_back(static_cast<uint16_t>(r));
  }
  return span_of;
}

// Lays the expressions out in their compact form.
void build_code(Grammar& g, const std::vector<uint32_t>& span_of) {
  g.code.assign(g.exprs.size(), Code{});
  g.pool.clear();
  g.texts.clear();
  g.fold_masks.clear();
  g.firsts.clear();
  for (size_t e = 0; e < g.exprs.size(); ++e) {
    const Expr& x = g.exprs[e];
    Code& c = g.code[e];
    c.op = x.op;
    c.skip = x.skip;
    c.rule = x.rule;
    c.min = x.min;
    c.max = x.max;
    if (x.op == Op::literal || x.op == Op::literal_ci || x.op == Op::skip_until) {
      c.at = static_cast<uint32_t>(g.texts.size());
      c.count = static_cast<uint32_t>(x.text.size());
      g.texts += x.text;
      for (char ch : x.text) {
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        g.fold_masks += x.op == Op::literal_ci && letter ? '\x20' : '\0';
      }
    } else {
      c.at = static_cast<uint32_t>(g.pool.size());
      c.count = static_cast<uint32_t>(x.items.size());
      for (uint32_t item : x.items) {
        const Expr& target = g.exprs[item];
        g.pool.push_back(target.op == Op::rule ? (kRuleRef | target.rule) : item);
      }
    }
    if (x.op == Op::zero_or_more || x.op == Op::one_or_more) c.min = span_of[e];
    c.first = intern(g.firsts, first_of(g, static_cast<uint32_t>(e)));
  }
  // Literals are compared eight bytes at a time; the last one's word may
  // reach past its end.
  g.texts.append(8, '\0');
  g.fold_masks.append(8, '\0');
  for (size_t e = 0; e < g.exprs.size(); ++e) {
    const Expr& x = g.exprs[e];
    if (x.op != Op::optional && x.op != Op::zero_or_more) continue;
    const Expr& body = g.exprs[x.items[0]];
    g.code[e].body_first = g.code[body.op == Op::rule ? g.rules[body.rule].body : x.items[0]].first;
  }
}

}  // namespace

void prepare(Grammar& grammar) {
  for (Rule& rule : grammar.rules) rule.first = first_of(grammar, rule.body);
  build_code(grammar, find_spans(grammar));
  prepare_quick(grammar);
  grammar.simple_skip = false;
  if (grammar.whitespace_rule < 0 || grammar.comment_rule < 0) return;
  const Rule& ws = grammar.rules[static_cast<size_t>(grammar.whitespace_rule)];
  const Rule& comment = grammar.rules[static_cast<size_t>(grammar.comment_rule)];
  if (ws.kind != RuleKind::silent_atomic || comment.kind != RuleKind::silent_atomic) return;
  std::bitset<256> bytes;
  const Expr& w = grammar.exprs[ws.body];
  auto single = [&](const Expr& e) { return e.op == Op::literal && e.text.size() == 1; };
  if (w.op == Op::choice) {
    for (uint32_t item : w.items) {
      if (!single(grammar.exprs[item])) return;
      bytes.set(static_cast<unsigned char>(grammar.exprs[item].text[0]));
    }
  } else if (single(w)) {
    bytes.set(static_cast<unsigned char>(w.text[0]));
  } else {
    return;
  }
  const Expr& c = grammar.exprs[comment.body];
  if (c.op != Op::sequence || c.items.size() != 2) return;
  const Expr& open = grammar.exprs[c.items[0]];
  const Expr& scan = grammar.exprs[c.items[1]];
  if (open.op != Op::literal || scan.op != Op::skip_until) return;
  grammar.skip_class.fill(0);
  for (unsigned b = 0; b < 256; ++b) grammar.skip_class[b] = bytes[b] ? kSkipBlank : 0;
  grammar.skip_class[static_cast<unsigned char>(open.text[0])] |= kSkipOpener;
  grammar.comment_open = open.text;
  grammar.comment_close = scan.text;
  grammar.simple_skip = true;
}

}  // namespace mq::parser::peg
