// The parsing machine: runs a prepared grammar over a text, once without
// recording attempts and, for a failure's report, once more recording them.
#include "parser/peg/runtime.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "parser/peg/ascii_fold.h"
#include "parser/peg/byte_sets.h"
#include "parser/peg/position.h"
#include "parser/peg/quick_sets.h"
#include "support/large_pages.h"
#include "support/unicode.h"

namespace mq::parser::peg {
namespace {

enum class Lookahead : uint8_t { none, positive, negative };
enum class Atomicity : uint8_t { non_atomic, atomic, compound };

inline bool is_letter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return mq::unicode::is_letter(cp);
}

inline bool is_number(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return mq::unicode::is_number(cp);
}

// With `kTrack` false the machine records no attempts: matching never
// reads them, so a successful parse is the same without them, and only a
// failed one needs the second, tracking run for its report.
template <bool kTrack>
class Machine {
 public:
  Machine(const Grammar& g, std::string_view text, const Options& options, NodeSink* sink = nullptr)
      : g_(g),
        code_(kTrack ? g.code.data() : g.quick_code.data()),
        rules_(g.rules.data()),
        pool_(g.pool.data()),
        firsts_(g.firsts.data()),
        choice_masks_(g.choice_masks.data()),
        skip_class_(g.skip_class.data()),
        simple_skip_(g.simple_skip),
        text_(text),
        options_(options) {
    // Nesting counters are made as their rules are first called.
    for (uint16_t r : g.span_rules) {
      if (g.rules[r].nesting_slot >= 0) spans_ = false;
    }
    pos_attempts_.reserve(32);
    if (sink) {
      sink_ = sink;
      sink_item_ = kRuleRef | sink->rule;
    }
  }

  bool match(uint16_t start) {
    // Sources hold about one node per few bytes; reserving up front spares
    // the copies of repeated growth (untouched capacity costs no memory).
    // Handed-over nodes leave the buffer, which then holds one item at a time.
    if (sink_) {
      nodes_.reserve(4096);
    } else {
      nodes_.reserve(text_.size() / 2 + 16);
      ask_for_large_pages(nodes_.data(), nodes_.capacity() * sizeof(detail::NodeRecord));
    }
    return call_rule(start) && !aborted_;
  }

  bool aborted() const { return aborted_; }

  ParseTree tree() {
    if (!sink_) return ParseTree(text_, std::move(nodes_));
    sink_->data->nodes = std::move(nodes_);
    return ParseTree(sink_->data);
  }

  ParseFailure failure() const {
    if (aborted_) {
      return make_basic_failure<uint16_t>(
          text_, abort_pos_, {}, {},
          "nesting too deep: more than " + std::to_string(options_.max_nesting) + " levels" +
              (options_.limited_by_stack ? " (the thread's stack is too small for deeper nesting)" : ""));
    }
    std::vector<uint16_t> expected(pos_attempts_.begin(), pos_attempts_.end());
    std::vector<uint16_t> unexpected_rules(neg_attempts_.begin(), neg_attempts_.end());
    for (auto* list : {&expected, &unexpected_rules}) {
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    std::vector<std::string_view> e_names, u_names;
    for (uint16_t r : expected) e_names.push_back(rules_[r].name);
    for (uint16_t r : unexpected_rules) u_names.push_back(rules_[r].name);
    return make_basic_failure<uint16_t>(text_, attempt_pos_, std::move(expected), std::move(unexpected_rules),
                                        failure_message(e_names, u_names));
  }

 private:
  size_t attempts_at(size_t pos) const {
    return pos == attempt_pos_ ? pos_attempts_.size() + neg_attempts_.size() : 0;
  }

  // Records the outcome of rule `r` that started at `s` in the report.
  void track(uint16_t r, size_t s, size_t pos_index, size_t neg_index, size_t before) {
    if (!kTrack || atomicity_ == Atomicity::atomic) return;
    // When exactly one attempt was recorded at `s` while the rule ran, that
    // attempt is more precise than the rule itself.
    const size_t now = attempts_at(s);
    if (now > before && now - before == 1) return;
    if (s == attempt_pos_) {
      pos_attempts_.resize(std::min(pos_attempts_.size(), pos_index));
      neg_attempts_.resize(std::min(neg_attempts_.size(), neg_index));
    }
    if (s > attempt_pos_) {
      pos_attempts_.clear();
      neg_attempts_.clear();
      attempt_pos_ = s;
    }
    if (s == attempt_pos_) {
      (lookahead_ == Lookahead::negative ? neg_attempts_ : pos_attempts_).push_back(r);
    }
  }

  [[gnu::noinline]] bool call_rule(uint16_t r) {
    if (aborted_) return false;
    const Rule& rule = rules_[r];
    if (is_silent(rule.kind)) {
      const Atomicity saved = atomicity_;
      if (rule.kind == RuleKind::silent_atomic) atomicity_ = Atomicity::atomic;
      const bool ok = item(rule.body);
      atomicity_ = saved;
      return ok;
    }
    const size_t s = pos_;
    if (!first_of_rule(rule)[s < text_.size() ? static_cast<unsigned char>(text_[s]) : kEnd]) {
      // The body would fail at once without calling a rule: record the
      // attempt exactly as a full failed run would.
      record_unstarted(r);
      return false;
    }
    return enter(r, rule);
  }

  // Runs rule `r` (`rule`), which is neither silent nor unable to start here.
  [[gnu::noinline]] bool enter(uint16_t r, const Rule& rule) {
    const size_t s = pos_;
    // A counter's index, not its address: deeper calls may add counters.
    const int slot = rule.nesting_slot;
    if (slot >= 0) {
      const auto i = static_cast<size_t>(slot);
      if (i >= nesting_.size()) nesting_.resize(i + 1, 0);
      if (++nesting_[i] > options_.max_nesting) {
        --nesting_[i];
        aborted_ = true;
        abort_pos_ = pos_;
        return false;
      }
    }
    size_t pos_index = 0;
    size_t neg_index = 0;
    if (kTrack && s == attempt_pos_) {
      pos_index = pos_attempts_.size();
      neg_index = neg_attempts_.size();
    }
    const bool produce = lookahead_ == Lookahead::none && atomicity_ != Atomicity::atomic;
    const size_t index = nodes_.size();
    if (produce) nodes_.push_back(detail::NodeRecord{static_cast<uint32_t>(s), static_cast<uint32_t>(s), 0, r});
    const size_t before = kTrack ? attempts_at(s) : 0;

    const Atomicity saved = atomicity_;
    if (rule.kind == RuleKind::atomic) atomicity_ = Atomicity::atomic;
    if (rule.kind == RuleKind::compound) atomicity_ = Atomicity::compound;
    // The body's first set is the rule's, already passed.
    const Code& body = code_[rule.body];
    const bool ok =
        body.op == Op::sequence ? sequence<false>(body) : body.op == Op::choice ? choice(body) : tested(rule.body);
    atomicity_ = saved;
    if (slot >= 0) --nesting_[static_cast<size_t>(slot)];

    if (ok) {
      if (lookahead_ == Lookahead::negative) track(r, s, pos_index, neg_index, before);
      if (produce) {
        nodes_[index].end = static_cast<uint32_t>(pos_);
        nodes_[index].next = static_cast<uint32_t>(nodes_.size());
      }
    } else {
      if (lookahead_ != Lookahead::negative) track(r, s, pos_index, neg_index, before);
      // Also without a node of its own: a compound rule inside may have left
      // nodes, which the body (run without a restore of its own) did not drop.
      drop_nodes(index);
      pos_ = s;
    }
    return ok;
  }

  void skip() {
    if (atomicity_ != Atomicity::non_atomic) return;
    if (simple_skip_) {
      // Most items follow each other directly or after one blank.
      const size_t n = text_.size();
      if (pos_ >= n) return;
      const uint8_t here = skip_class_[static_cast<unsigned char>(text_[pos_])];
      if (here == 0) return;
      if (here == kSkipBlank && (pos_ + 1 >= n || skip_class_[static_cast<unsigned char>(text_[pos_ + 1])] == 0)) {
        ++pos_;
        return;
      }
    }
    skip_some();
  }

  [[gnu::noinline]] void skip_some() {
    if (g_.simple_skip) {
      const size_t n = text_.size();
      while (true) {
        while (pos_ < n && (skip_class_[static_cast<unsigned char>(text_[pos_])] & kSkipBlank) != 0) ++pos_;
        const std::string& open = g_.comment_open;
        if (pos_ >= n || text_[pos_] != open[0] || n - pos_ < open.size() ||
            std::memcmp(text_.data() + pos_, open.data(), open.size()) != 0) {
          return;
        }
        const size_t close = text_.find(g_.comment_close, pos_ + g_.comment_open.size());
        pos_ = close == std::string_view::npos ? n : close;
      }
    }
    const int ws = g_.whitespace_rule;
    const int comment = g_.comment_rule;
    if (ws >= 0) {
      while (call_rule(static_cast<uint16_t>(ws))) {
      }
    }
    if (comment >= 0) {
      while (true) {
        const size_t p = pos_;
        if (!call_rule(static_cast<uint16_t>(comment)) || pos_ == p) break;
        if (ws >= 0) {
          while (call_rule(static_cast<uint16_t>(ws))) {
          }
        }
      }
    }
  }

  // One more item after a skip, as a unit: when the item fails, the position
  // returns to before the skip. Without a skip that is the item alone, run
  // in place: a failed item leaves the position and the nodes as they were.
  [[gnu::always_inline]] bool skip_then(uint32_t item, bool with_skip) {
    return with_skip ? skipped_then(item) : this->item(item);
  }

  [[gnu::noinline]] bool skipped_then(uint32_t item) {
    const size_t p = pos_;
    const size_t n = nodes_.size();
    skip();
    if (this->item(item)) return true;
    pos_ = p;
    drop_nodes(n);
    return false;
  }

  // A loop whose rounds at span bytes consume that byte alone: runs of them
  // are taken in one scan, every other round runs as usual.
  bool spanned_loop(const Code& x) {
    const uint8_t* span = g_.spans[x.min - 1].data();
    const uint32_t body = pool_[x.at];
    const size_t n = text_.size();
    bool matched = false;
    while (true) {
      const size_t from = pos_;
      while (pos_ < n && span[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      if (pos_ != from) matched = true;
      const size_t p = pos_;
      if (!(matched ? skip_then(body, x.skip) : item(body))) break;
      matched = true;
      if (pos_ == p) break;
    }
    return matched || x.op == Op::zero_or_more;
  }

  // Rule items are called directly, which keeps one frame per rule off the
  // stack on deep inputs. `ref` is a pool entry or an expression number.
  [[gnu::always_inline]] bool item(uint32_t ref) {
    if (ref & kRuleRef) return rule_item(static_cast<uint16_t>(ref));
    const size_t next = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
    if (!firsts_[code_[ref].first][next]) return false;
    return tested_expression(ref);
  }

  // `item` for an expression whose first set has passed at this position
  // (a rule's own set is still tested).
  [[gnu::always_inline]] bool tested(uint32_t ref) {
    return (ref & kRuleRef) ? rule_item(static_cast<uint16_t>(ref)) : tested_expression(ref);
  }

  // The quick run's sets look through calls, the tracking run's do not (a
  // call that cannot start is recorded there).
  static const std::bitset<257>& first_of_rule(const Rule& rule) { return kTrack ? rule.first : rule.quick_first; }

  [[gnu::always_inline]] bool rule_item(uint16_t r) {
    const Rule& rule = rules_[r];
    const bool silent = is_silent(rule.kind);
    // A silent rule's body has the rule's first set, so where the rule
    // cannot start its body fails at once too, with nothing recorded.
    if (!first_of_rule(rule)[pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd]) {
      if (!silent && !aborted_) record_unstarted(r);
      return false;
    }
    if (aborted_) return false;
    return silent ? call_rule(r) : enter(r, rule);
  }

  // `tested` for an item whose own first set (a called rule's too) has
  // passed at this position.
  [[gnu::always_inline]] bool started(uint32_t ref) {
    if ((ref & kRuleRef) == 0) return tested_expression(ref);
    const auto r = static_cast<uint16_t>(ref);
    const Rule& rule = rules_[r];
    if (aborted_) return false;
    return is_silent(rule.kind) ? call_rule(r) : enter(r, rule);
  }

  [[gnu::always_inline]] bool tested_expression(uint32_t e) {
    const Code& x = code_[e];
    // A one-byte literal whose first byte is next matches.
    if (x.op == Op::literal && x.count == 1) {
      ++pos_;
      return true;
    }
    if ((x.op == Op::optional || x.op == Op::zero_or_more) && !body_may_start(x)) return true;
    if (is_leaf(x.op)) return leaf(x);
    return x.op == Op::rule ? call_rule(x.rule) : eval(x);
  }

  // False when the body of an option or loop would fail here with no
  // effect, so that the option or loop matches nothing. A called rule that
  // cannot start records its attempt, so when tracking only silent ones
  // (which record nothing) are decided here.
  [[gnu::always_inline]] bool body_may_start(const Code& x) const {
    const uint32_t body = pool_[x.at];
    if (kTrack && (body & kRuleRef) != 0) {
      const RuleKind kind = rules_[static_cast<uint16_t>(body)].kind;
      if (!is_silent(kind)) return true;
    }
    return firsts_[x.body_first][pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd];
  }

  // A loop over the sink's rule: as `eval` runs it, but the node each round
  // leaves is handed over as soon as the round has matched.
  [[gnu::noinline]] bool sink_loop(const Code& x) {
    const uint32_t body = pool_[x.at];
    size_t n = nodes_.size();
    if (!(x.op == Op::one_or_more ? tested(body) : item(body))) return x.op == Op::zero_or_more;
    hand_over(n);
    while (true) {
      const size_t p = pos_;
      n = nodes_.size();
      if (!skip_then(body, x.skip)) break;
      hand_over(n);
      if (pos_ == p) break;
    }
    return true;
  }

  // Lends the buffer to the sink's tree data while the sink reads the node
  // a round left at `index` (none inside a lookahead or an atomic rule),
  // then drops that node's subtree. Every enclosing rule and loop noted a
  // buffer size at or below `index`, so their own drops stay within it.
  void hand_over(size_t index) {
    if (nodes_.size() <= index) return;
    std::swap(nodes_, sink_->data->nodes);
    sink_->take(sink_->context, ParseNode(sink_->data.get(), static_cast<uint32_t>(index)));
    std::swap(nodes_, sink_->data->nodes);
    drop_nodes(index);
  }

  // Drops the nodes made since the buffer held `n` (never grows it, so no
  // out-of-line call).
  void drop_nodes(size_t n) { nodes_.erase(nodes_.begin() + static_cast<ptrdiff_t>(n), nodes_.end()); }

  // What `track` does for a rule that cannot start at the position and so
  // recorded nothing while it ran.
  void record_unstarted(uint16_t r) {
    if (!kTrack) return;
    if (lookahead_ == Lookahead::negative || atomicity_ == Atomicity::atomic) return;
    if (pos_ > attempt_pos_) {
      pos_attempts_.clear();
      neg_attempts_.clear();
      attempt_pos_ = pos_;
    }
    if (pos_ == attempt_pos_) pos_attempts_.push_back(r);
  }

  // A sequence or choice whose first set has passed at this position.
  // A rule's body runs with `kRestore` false: on failure the rule itself
  // returns the position and drops the nodes made since it started.
  template <bool kRestore = true>
  [[gnu::always_inline]] bool sequence(const Code& x) {
    const size_t p = kRestore ? pos_ : 0;
    const size_t n = kRestore ? nodes_.size() : 0;
    const uint32_t* items = pool_ + x.at;
    // The sequence's first set is its first item's, already passed; when
    // that item fails, nothing has changed.
    if (!tested(items[0])) return false;
    const bool with_skip = x.skip;
    for (uint32_t i = 1; i < x.count; ++i) {
      if (with_skip) skip();
      if (!item(items[i])) {
        if (kRestore) {
          pos_ = p;
          drop_nodes(n);
        }
        return false;
      }
    }
    return true;
  }

  [[gnu::always_inline]] bool choice(const Code& x) {
    const uint32_t* items = pool_ + x.at;
    if (!kTrack && x.max != 0) {
      // Only the alternatives that may start at the next byte, in order.
      const size_t next = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd;
      for (uint32_t m = choice_masks_[(x.max - 1) * (kEnd + 1) + next]; m != 0; m &= m - 1) {
        if (started(items[std::countr_zero(m)])) return true;
      }
      return false;
    }
    for (uint32_t i = 0; i < x.count; ++i) {
      if (item(items[i])) return true;
    }
    return false;
  }

  // Leaves need no saved registers, so they are kept out of `eval`'s frame.
  [[gnu::noinline]] bool leaf(const Code& x) {
    switch (x.op) {
      case Op::literal: {
        const size_t n = x.count;
        const char* lit = g_.texts.data() + x.at;
        if (pos_ >= text_.size() || text_[pos_] != lit[0]) return false;
        if (n == 1) {
          ++pos_;
          return true;
        }
        return masked_literal(x);
      }
      case Op::literal_ci:
        return masked_literal(x);
      case Op::soi:
        return pos_ == 0;
      case Op::eoi:
        return pos_ == text_.size();
      case Op::any: {
        if (pos_ >= text_.size()) return false;
        size_t len;
        unicode::decode_at(text_, pos_, len);
        pos_ += len;
        return true;
      }
      case Op::letter:
      case Op::number: {
        if (pos_ >= text_.size()) return false;
        const auto b = static_cast<unsigned char>(text_[pos_]);
        if (b < 0x80) {
          if (!(x.op == Op::letter ? is_letter(b) : is_number(b))) return false;
          ++pos_;
          return true;
        }
        size_t len;
        const char32_t cp = unicode::decode_at(text_, pos_, len);
        if (!(x.op == Op::letter ? is_letter(cp) : is_number(cp))) return false;
        pos_ += len;
        return true;
      }
      case Op::ascii_digit:
        if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
          ++pos_;
          return true;
        }
        return false;
      case Op::ascii_hex_digit:
        if (pos_ < text_.size()) {
          const char c = text_[pos_];
          if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            ++pos_;
            return true;
          }
        }
        return false;
      case Op::skip_until: {
        const size_t found = text_.find(std::string_view(g_.texts.data() + x.at, x.count), pos_);
        pos_ = found == std::string_view::npos ? text_.size() : found;
        return true;
      }
      default:
        return false;
    }
  }

  static uint64_t word_at(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  // A literal of either kind: a text byte matches with the bits of its mask
  // byte set, which is bit 5 under a letter of a case-insensitive literal
  // (held lower-cased), as `fold` would lower it, and nothing elsewhere.
  bool masked_literal(const Code& x) {
    const size_t n = x.count;
    const size_t left = text_.size() - pos_;
    if (left < n) return false;
    const char* p = text_.data() + pos_;
    const char* lit = g_.texts.data() + x.at;
    const char* mask = g_.fold_masks.data() + x.at;
    if (left < 8) {
      for (size_t i = 0; i < n; ++i) {
        if ((p[i] | mask[i]) != lit[i]) return false;
      }
      pos_ += n;
      return true;
    }
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      if (((word_at(p + i) | word_at(mask + i)) ^ word_at(lit + i)) != 0) return false;
    }
    if (i < n) {
      // The last word ends at the literal's end when the literal is that
      // long; otherwise only its first bytes count.
      if (n >= 8) {
        i = n - 8;
        if (((word_at(p + i) | word_at(mask + i)) ^ word_at(lit + i)) != 0) return false;
      } else {
        const uint64_t keep = std::endian::native == std::endian::little ? (uint64_t{1} << (8 * n)) - 1
                                                                           : ~uint64_t{0} << (8 * (8 - n));
        if ((((word_at(p) | word_at(mask)) ^ word_at(lit)) & keep) != 0) return false;
      }
    }
    pos_ += n;
    return true;
  }

  [[gnu::noinline]] bool eval(const Code& x) {
    switch (x.op) {
      case Op::sequence:
        return sequence(x);
      case Op::choice:
        return choice(x);
      case Op::optional:
        item(pool_[x.at]);
        return true;
      case Op::zero_or_more:
      case Op::one_or_more: {
        if (spans_ && x.min != 0) return spanned_loop(x);
        if (pool_[x.at] == sink_item_) return sink_loop(x);
        // A one-or-more loop's first set is its body's, already passed.
        if (!(x.op == Op::one_or_more ? tested(pool_[x.at]) : item(pool_[x.at]))) {
          return x.op == Op::zero_or_more;
        }
        while (true) {
          const size_t p = pos_;
          if (!skip_then(pool_[x.at], x.skip) || pos_ == p) break;
        }
        return true;
      }
      case Op::repeat: {
        const size_t p = pos_;
        const size_t n = nodes_.size();
        uint32_t count = 0;
        while (count < x.max) {
          if (count == 0 ? !item(pool_[x.at]) : !skip_then(pool_[x.at], x.skip)) break;
          ++count;
        }
        if (count < x.min) {
          pos_ = p;
          drop_nodes(n);
          return false;
        }
        return true;
      }
      case Op::positive:
      case Op::negative: {
        const Lookahead saved = lookahead_;
        const bool positive = x.op == Op::positive;
        if (positive) {
          lookahead_ = saved == Lookahead::negative ? Lookahead::negative : Lookahead::positive;
        } else {
          lookahead_ = saved == Lookahead::negative ? Lookahead::positive : Lookahead::negative;
        }
        const size_t p = pos_;
        const bool ok = item(pool_[x.at]);
        pos_ = p;
        lookahead_ = saved;
        return positive ? ok : !ok;
      }
      case Op::rule:
        return call_rule(x.rule);
      default:
        return leaf(x);
    }
    return false;
  }

  const Grammar& g_;
  // The grammar's tables, one load away.
  const Code* code_;
  const Rule* rules_;
  const uint32_t* pool_;
  const std::bitset<257>* firsts_;
  const uint32_t* choice_masks_;
  const uint8_t* skip_class_;
  bool simple_skip_;
  std::string_view text_;
  const Options& options_;
  size_t pos_ = 0;
  std::vector<detail::NodeRecord> nodes_;
  Lookahead lookahead_ = Lookahead::none;
  Atomicity atomicity_ = Atomicity::non_atomic;
  size_t attempt_pos_ = 0;
  std::vector<uint16_t> pos_attempts_;
  std::vector<uint16_t> neg_attempts_;
  std::vector<size_t> nesting_;
  bool aborted_ = false;
  size_t abort_pos_ = 0;
  bool spans_ = true;
  NodeSink* sink_ = nullptr;
  // The pool entry naming the sink's rule; no entry has all bits set.
  uint32_t sink_item_ = UINT32_MAX;
};

}  // namespace

Expected<ParseTree, ParseFailure> run(const Grammar& grammar, uint16_t start_rule,
                                      std::string_view text, const Options& options, NodeSink* sink) {
  if (start_rule >= grammar.rules.size()) {
    return unexpected(make_basic_failure<uint16_t>(text, 0, {}, {}, "unknown parsing error"));
  }
  if (text.size() > kMaxTextBytes) {
    return unexpected(make_basic_failure<uint16_t>(
        text, 0, {}, {}, "text too long: more than " + std::to_string(kMaxTextBytes) + " bytes"));
  }
  if (!quick_tables_hold(grammar)) {
    Machine<true> full(grammar, text, options, sink);
    if (full.match(start_rule)) return full.tree();
    return unexpected(full.failure());
  }
  {
    // Only this run hands nodes over: the one below runs only to report a
    // failure.
    Machine<false> quick(grammar, text, options, sink);
    if (quick.match(start_rule)) return quick.tree();
    if (quick.aborted()) return unexpected(quick.failure());
  }
  Machine<true> full(grammar, text, options);
  if (full.match(start_rule)) return full.tree();
  return unexpected(full.failure());
}

}  // namespace mq::parser::peg
