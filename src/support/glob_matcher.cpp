#include "support/glob_matcher.h"

#include "support/glob_tokens.h"
#include "support/search_work.h"
#include "support/unicode.h"

#include <bitset>
#include <optional>

namespace mq::glob {

// Turns tokens into steps, each token into the steps of its regular
// expression in `to_regex`. Open alternatives are kept on a stack, their
// jumps to the common end chained through the jumps' own targets until the
// end is known.
class GlobMatcher::Builder {
 public:
  explicit Builder(GlobMatcher& matcher) : p_(matcher) { open_.clear(); }

  void token(const Token& t, bool separator) {
    const Op any = separator ? Op::AnyButSeparator : Op::Any;
    switch (t.kind) {
      case TokenKind::Literal: emit(Op::Char, t.ch); break;
      case TokenKind::Any: emit(any); break;
      case TokenKind::Star: repeat(any); break;
      // "/?" or ".*/": nothing, or any text that ends with "/".
      case TokenKind::RecursivePrefix: optional_directories(); break;
      // "/.*"
      case TokenKind::RecursiveSuffix:
        emit(Op::Char, U'/');
        repeat(Op::Any);
        break;
      // "/" or "/.*/": "/" and then, optionally, any text that ends with "/".
      case TokenKind::RecursiveZeroOrMore:
        emit(Op::Char, U'/');
        optional_directories();
        break;
      case TokenKind::Class: emit(t.negated ? Op::NotClass : Op::Class, t.first, t.count); break;
      case TokenKind::AltOpen:
        open_.push_back(Open{here(), kNone});
        emit(Op::Split, here() + 1, kNone);
        break;
      case TokenKind::AltSep: {
        Open& group = open_.back();
        const uint32_t jump = emit(Op::Jump, group.jumps);
        group.jumps = jump;
        p_.steps_[group.split].b = here();
        group.split = emit(Op::Split, here() + 1, kNone);
        break;
      }
      case TokenKind::AltClose: {
        for (uint32_t jump = open_.back().jumps; jump != kNone;) {
          const uint32_t next = p_.steps_[jump].a;
          p_.steps_[jump].a = here();
          jump = next;
        }
        open_.pop_back();
        break;
      }
    }
  }

  // Any text: ".*".
  void anything() { repeat(Op::Any); }
  void finish() { emit(Op::Match); }

 private:
  uint32_t here() const { return static_cast<uint32_t>(p_.steps_.size()); }
  uint32_t emit(Op op, uint32_t a = 0, uint32_t b = 0) {
    p_.steps_.push_back(Step{op, a, b});
    return here() - 1;
  }
  // `one` any number of times.
  void repeat(Op one) {
    const uint32_t loop = emit(Op::Split, here() + 1, here() + 3);
    emit(one);
    emit(Op::Jump, loop);
  }
  // "(.*/)?"
  void optional_directories() {
    emit(Op::Split, here() + 1, here() + 5);  // past the four steps below
    const uint32_t loop = emit(Op::Split, here() + 1, here() + 3);
    emit(Op::Any);
    emit(Op::Jump, loop);
    emit(Op::Char, U'/');
  }

  GlobMatcher& p_;
  std::vector<Open>& open_ = p_.open_;
};

Expected<void, GlobError> GlobMatcher::load(std::string_view pattern) {
  SearchWork::build();
  steps_.clear();
  if (auto read = read_tokens(pattern, tokens_); !read) return mq::unexpected(std::move(read.error()));
  const std::vector<Token>& tokens = tokens_.tokens;
  Builder build(*this);
  // "**" alone (or "**/**") matches every path, the empty one included.
  if (tokens.size() == 1 && tokens[0].kind == TokenKind::RecursivePrefix) {
    build.anything();
  } else {
    for (const Token& t : tokens) build.token(t, options_.literal_separator);
  }
  build.finish();
  return {};
}

bool GlobMatcher::consumes(const Step& step, char32_t c) const {
  switch (step.op) {
    case Op::Char: return c == step.a;
    case Op::Any: return true;
    case Op::AnyButSeparator: return c != U'/';
    case Op::Class:
    case Op::NotClass: {
      bool in = false;
      for (uint32_t i = step.a; i < step.a + step.b && !in; ++i) {
        const auto& [low, high] = tokens_.ranges[i];
        in = low <= c && c <= high;
      }
      return in == (step.op == Op::Class);
    }
    case Op::Split:
    case Op::Jump:
    case Op::Match: return false;
  }
  return false;
}

// Adds the steps that consume or match reached from `from` without
// consuming; a step joins once per character (`seen_` holds the character's
// number), so a list never outgrows the program.
void GlobMatcher::add(std::vector<uint32_t>& list, uint32_t from, uint32_t round) {
  pending_.push_back(from);
  while (!pending_.empty()) {
    const uint32_t at = pending_.back();
    pending_.pop_back();
    if (at == kNone || seen_[at] == round) continue;
    seen_[at] = round;
    const Step& step = steps_[at];
    if (step.op == Op::Split) {
      pending_.push_back(step.b);
      pending_.push_back(step.a);
    } else if (step.op == Op::Jump) {
      pending_.push_back(step.a);
    } else {
      list.push_back(at);
    }
  }
}

bool GlobMatcher::matches(std::string_view text) {
  if (steps_.empty()) return false;
  seen_.assign(steps_.size(), kNone);
  live_.clear();
  uint32_t round = 0;
  add(live_, 0, round);
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    const char32_t c = unicode::decode_at(text, i, len);
    ++round;
    next_.clear();
    for (uint32_t at : live_)
      if (consumes(steps_[at], c)) add(next_, at + 1, round);
    live_.swap(next_);
    if (live_.empty()) return false;
  }
  for (uint32_t at : live_)
    if (steps_[at].op == Op::Match) return true;
  return false;
}

namespace {

// The leading literal text of `tokens` (with the "/" that a "/**" after it
// begins with); `at` is left at the first token past it.
std::string leading_literal(const std::vector<Token>& tokens, size_t& at) {
  std::string text;
  for (at = 0; at < tokens.size(); ++at) {
    const Token& t = tokens[at];
    if (t.kind == TokenKind::Literal) {
      unicode::append_utf8(text, t.ch);
      continue;
    }
    if (t.kind == TokenKind::RecursiveSuffix || t.kind == TokenKind::RecursiveZeroOrMore) text += '/';
    break;
  }
  return text;
}

// The first byte of the UTF-8 form of `c`, which grows with `c`.
unsigned lead_byte(char32_t c) {
  if (c < 0x80) return static_cast<unsigned>(c);
  if (c < 0x800) return 0xC0 | static_cast<unsigned>(c >> 6);
  if (c < 0x10000) return 0xE0 | static_cast<unsigned>(c >> 12);
  return 0xF0 | static_cast<unsigned>(c >> 18);
}

// The bytes one of which begins every match of `list`, found by following
// each way a match can begin: into every alternative, and past a group whose
// alternative is empty. Nothing when a wildcard or a negated set can come
// first, or the way reaches the end (the empty text matches).
std::optional<std::bitset<256>> leading_bytes(const TokenList& list) {
  const std::vector<Token>& tokens = list.tokens;
  // For each "{" and ",": the next "," or "}" of its group.
  std::vector<uint32_t> next(tokens.size(), 0), open;
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    const TokenKind kind = tokens[i].kind;
    if (kind == TokenKind::AltSep || kind == TokenKind::AltClose) next[open.back()] = i;
    if (kind == TokenKind::AltOpen) open.push_back(i);
    if (kind == TokenKind::AltSep) open.back() = i;
    if (kind == TokenKind::AltClose) open.pop_back();
  }
  std::bitset<256> bytes;
  std::vector<bool> seen(tokens.size() + 1);
  std::vector<uint32_t> ways{0};
  while (!ways.empty()) {
    const uint32_t at = ways.back();
    ways.pop_back();
    if (seen[at]) continue;
    seen[at] = true;
    if (at == tokens.size()) return std::nullopt;
    const Token& t = tokens[at];
    switch (t.kind) {
      case TokenKind::Literal: bytes.set(lead_byte(t.ch)); break;
      case TokenKind::Class:
        if (t.negated) return std::nullopt;
        for (uint32_t i = t.first; i < t.first + t.count; ++i)
          for (unsigned b = lead_byte(list.ranges[i].first); b <= lead_byte(list.ranges[i].second); ++b) bytes.set(b);
        break;
      case TokenKind::RecursiveSuffix:
      case TokenKind::RecursiveZeroOrMore: bytes.set('/'); break;
      case TokenKind::Any:
      case TokenKind::Star:
      case TokenKind::RecursivePrefix: return std::nullopt;
      case TokenKind::AltOpen:
        for (uint32_t sep = at;; sep = next[sep]) {
          ways.push_back(sep + 1);
          if (tokens[next[sep]].kind == TokenKind::AltClose) break;
        }
        break;
      case TokenKind::AltSep: {  // an empty alternative: on past the group
        uint32_t close = at;
        while (tokens[close].kind != TokenKind::AltClose) close = next[close];
        ways.push_back(close + 1);
        break;
      }
      case TokenKind::AltClose: ways.push_back(at + 1); break;
    }
  }
  return bytes;
}

// The longest run of literals written without escapes outside every
// alternative, when it lies beyond the ends already found.
void longest_literal_run(std::string_view pattern, const std::vector<Token>& tokens, RequiredLiterals& ends) {
  uint32_t depth = 0, run_at = 0, run_size = 0;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::Literal && depth == 0 && pattern[t.at] != '\\') {
      if (run_size == 0) run_at = t.at;
      const unsigned lead = lead_byte(t.ch);
      run_size += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (run_size > ends.infix_size) {
        ends.infix_at = run_at;
        ends.infix_size = run_size;
      }
      continue;
    }
    run_size = 0;
    if (t.kind == TokenKind::AltOpen) ++depth;
    if (t.kind == TokenKind::AltClose) --depth;
  }
  const bool in_prefix = ends.infix_at + ends.infix_size <= ends.prefix;
  const bool in_suffix = ends.infix_at >= pattern.size() - ends.suffix;
  if (in_prefix || in_suffix || ends.infix_size == 0) ends.infix_at = ends.infix_size = 0;
}

// How many bytes `text` and the pattern share from its start.
uint32_t shared_from_start(std::string_view text, std::string_view pattern) {
  uint32_t n = 0;
  while (n < text.size() && n < pattern.size() && text[n] == pattern[n]) ++n;
  return n;
}

}  // namespace

RequiredLiterals required_literals(std::string_view pattern) {
  TokenList list;
  if (!read_tokens(pattern, list)) return {};
  const std::vector<Token>& tokens = list.tokens;
  RequiredLiterals ends;
  size_t at = 0;
  ends.prefix = shared_from_start(leading_literal(tokens, at), pattern);
  // Literals after the last other token stand outside every alternative;
  // a pattern of literals alone is its own suffix too.
  size_t from = tokens.size();
  while (from > 0 && tokens[from - 1].kind == TokenKind::Literal) --from;
  std::string suffix;
  for (size_t i = from; i < tokens.size(); ++i) unicode::append_utf8(suffix, tokens[i].ch);
  while (ends.suffix < suffix.size() && ends.suffix < pattern.size() &&
         suffix[suffix.size() - 1 - ends.suffix] == pattern[pattern.size() - 1 - ends.suffix])
    ++ends.suffix;
  longest_literal_run(pattern, tokens, ends);
  if (ends.prefix == 0) {
    const std::optional<std::bitset<256>> leads = leading_bytes(list);
    if (leads && leads->count() <= sizeof ends.lead) {
      for (unsigned b = 0; b < 256; ++b)
        if (leads->test(b)) ends.lead[ends.leads++] = static_cast<char>(b);
    }
  }
  // "**/" first is one token that matches nothing or text ending in "/",
  // however the rest reads, so the rest begins a match or a component.
  if (pattern.starts_with("**/") && read_tokens(pattern.substr(3), list))
    ends.component_prefix = shared_from_start(leading_literal(list.tokens, at), pattern.substr(3));
  return ends;
}

bool holds_required_literals(std::string_view pattern, const RequiredLiterals& required, std::string_view text) {
  if (!text.starts_with(pattern.substr(0, required.prefix)) ||
      !text.ends_with(pattern.substr(pattern.size() - required.suffix)))
    return false;
  const std::string_view leads(required.lead, required.leads);
  if (!leads.empty() && (text.empty() || leads.find(text.front()) == std::string_view::npos)) return false;
  const std::string_view infix = pattern.substr(required.infix_at, required.infix_size);
  if (!infix.empty() && text.find(infix) == std::string_view::npos) return false;
  if (required.component_prefix == 0) return true;
  const std::string_view lead = pattern.substr(3, required.component_prefix);
  for (size_t start = 0;; ++start) {
    if (text.substr(start).starts_with(lead)) return true;
    start = text.find('/', start);
    if (start == std::string_view::npos) return false;
  }
}

}  // namespace mq::glob
