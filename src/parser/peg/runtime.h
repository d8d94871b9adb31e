// A parsing-expression-grammar interpreter: ordered choice with
// backtracking, greedy repetition, lookaheads, case-insensitive literals,
// character classes, the implicit skip of whitespace and comments, atomic
// and silent rules, parse nodes with byte spans and the failure tracking
// that names the furthest position reached and the rules tried there.
#pragma once

#include <cstddef>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parser/peg/failure.h"
#include "parser/peg/tree.h"
#include "support/expected.h"

namespace mq::parser::peg {

enum class RuleKind : uint8_t { eoi, normal, atomic, compound, silent, silent_atomic };

enum class Op : uint8_t {
  literal,          // text: exact bytes
  literal_ci,       // text (lower-cased): ASCII-case-insensitive
  sequence,         // items
  choice,           // items, ordered
  optional,         // items[0]
  zero_or_more,     // items[0]
  one_or_more,      // items[0]
  repeat,           // items[0], min..max times
  positive,         // &items[0]
  negative,         // !items[0]
  rule,             // rule
  soi,
  eoi,              // the end test itself (the body of the EOI rule)
  any,
  letter,
  number,
  ascii_digit,
  ascii_hex_digit,
  skip_until,       // (!text ANY)* where no skip applies: one forward scan
};

// Expressions that call nothing and hold no items: literals and the
// character tests.
inline bool is_leaf(Op op) { return op == Op::literal || op == Op::literal_ci || op >= Op::soi; }

inline bool is_silent(RuleKind kind) { return kind == RuleKind::silent || kind == RuleKind::silent_atomic; }

struct Expr {
  Op op = Op::literal;
  bool skip = false;  // run the implicit skip between items (inside normal and silent rules)
  uint16_t rule = 0;
  uint32_t min = 0;
  uint32_t max = 0;
  std::string text;
  std::vector<uint32_t> items;
};

// The matcher's compact form of an expression, built by `prepare`: small
// enough that the whole grammar stays in the nearest cache.
struct Code {
  Op op = Op::literal;
  bool skip = false;
  uint16_t rule = 0;
  uint32_t at = 0;     // items: first place in the pool; literals: offset in `texts`
  uint32_t count = 0;  // number of items, or length of the literal
  uint32_t min = 0;    // repeat bounds; for loops, 1 + the index of their span (0: none)
  uint32_t max = 0;
  // Index into the grammar's `firsts`: the next bytes at which this
  // expression might succeed or call a rule; elsewhere it fails with no
  // effect at all, so it is not tried.
  uint16_t first = 0;
  // For optional and zero-or-more: the first set of the body (of a called
  // rule's body when the body is a rule), where the loop or option may do
  // more than succeed with nothing.
  uint16_t body_first = 0;
};

// A pool entry with this bit names a rule directly (the low 16 bits), so
// that calling it reads no expression.
inline constexpr uint32_t kRuleRef = 0x80000000u;

struct alignas(64) Rule {
  RuleKind kind = RuleKind::normal;
  // Some span's round may call this rule (spans assume it has no nesting
  // slot; one given after `prepare` turns spans off for the parse).
  bool in_spans = false;
  uint32_t body = 0;
  // Rules through which the grammar recurses get a counter of their active
  // invocations (index into the parser's counters), bounded by the limit.
  int nesting_slot = -1;
  // Next bytes at which the body might do more than fail at once, for the
  // run that records no failures, where calls of rules that cannot start
  // are no effect (see quick_sets.h). Next to the fields above, in the
  // rule's first cache line: that run reads them on every call.
  std::bitset<257> quick_first;
  // Next bytes (256 = end of text) at which the body might do more than fail
  // at once without calling any rule; elsewhere the rule fails straight away.
  std::bitset<257> first;
  std::string name;
};

inline constexpr uint8_t kSkipBlank = 1;   // a whitespace character
inline constexpr uint8_t kSkipOpener = 2;  // the comment opener's first byte

struct Grammar {
  std::vector<Expr> exprs;
  // Filled by `prepare` from `exprs`: the compact form, every expression's
  // items one after another, the literals' texts, and the loops' spans
  // (bytes at which one round of a loop inside an atomic rule matches
  // exactly that byte and changes nothing else, so that a run of them is
  // consumed by one scan).
  std::vector<Code> code;
  std::vector<uint32_t> pool;
  std::string texts;
  std::string fold_masks;  // per byte of `texts`: 0x20 under a letter of a case-insensitive literal
  std::vector<std::array<uint8_t, 256>> spans;  // 1 at the bytes of a span
  std::vector<std::bitset<257>> firsts;  // distinct first sets of the expressions
  std::vector<uint16_t> span_rules;      // rules marked `in_spans`
  // The run that records no failures matches on `quick_code`: `code` with
  // first sets that look through calls, and for a choice of up to 32
  // alternatives `max` = 1 + the index of its table in `choice_masks` (257
  // masks of the alternatives that may start at each next byte).
  std::vector<Code> quick_code;
  std::vector<uint32_t> choice_masks;
  std::vector<uint16_t> quick_assumed;  // rules these tables take to have no nesting slot
  std::vector<Rule> rules;
  int whitespace_rule = -1;  // rule numbers of WHITESPACE and COMMENT, if defined
  int comment_rule = -1;
  // Direct forms of the implicit skip when WHITESPACE is a choice of single
  // characters and COMMENT an opener followed by a scan to a closer.
  bool simple_skip = false;
  std::array<uint8_t, 256> skip_class{};  // kSkipBlank, kSkipOpener or both, per byte
  std::string comment_open;
  std::string comment_close;
};

// Fills each rule's `first` set, the loops' spans and the direct skip; run
// once after the table is complete (and again after nesting slots change).
void prepare(Grammar& grammar);

struct Options {
  // Active invocations allowed of each nesting rule before the parse stops
  // with an orderly failure instead of exhausting the stack.
  size_t max_nesting = 256;
  // The limit was lowered to what the calling thread's stack holds: the
  // failure then says so, since the text itself may be harmless.
  bool limited_by_stack = false;
};

// Takes the node of each round of a loop over one rule (`item*`, `item+`)
// as soon as the round has matched, while the rest of the text is still
// being matched, and drops it and its subtree from the tree being built, so
// that the nodes of a large text never pile up. Only for loops whose rounds
// no later step of a successful parse takes back (the start rule's
// top-level loop); when the parse fails, the nodes taken mean nothing.
struct NodeSink {
  uint16_t rule = 0;
  // The tree data of the text (line table, no nodes): the taken nodes read
  // through it, and the parse's tree is built on it.
  std::shared_ptr<detail::TreeData> data;
  void (*take)(void* context, ParseNode node) = nullptr;
  void* context = nullptr;
};

// Matches `start_rule` at offset 0 of `text`.
Expected<ParseTree, ParseFailure> run(const Grammar& grammar, uint16_t start_rule,
                                      std::string_view text, const Options& options = {},
                                      NodeSink* sink = nullptr);

}  // namespace mq::parser::peg
