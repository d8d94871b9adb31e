#include "support/glob_matcher.h"

#include "support/glob_tokens.h"
#include "support/search_work.h"
#include "support/unicode.h"

#include <algorithm>
#include <bitset>
#include <optional>

namespace mq::glob {

namespace {

// Steps are numbered and sized in 28 bits; a registry reads at most 16 MiB.
constexpr size_t kMaxPatternBytes = size_t{1} << 26;

// A live list longer than this is thinned of redundant threads; a shorter
// one costs less to run than to thin.
constexpr size_t kThinFrom = 8;

// The code point at `at` of `text`, ASCII without the decoder.
char32_t next_char(std::string_view text, size_t at, size_t& len) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    len = 1;
    return byte;
  }
  return unicode::decode_at(text, at, len);
}

}  // namespace

// Turns tokens into steps, each token into the steps of its regular
// expression in `to_regex`. Literal text runs into one step until a step
// that something jumps to begins. Open alternatives are kept on a stack, with
// the jumps to their common end until the end is known.
class CompiledGlob::Builder {
 public:
  Builder(CompiledGlob& glob, bool separator) : g_(glob), separator_(separator) {}

  void token(const Token& t) {
    switch (t.kind) {
      case TokenKind::Literal: {
        std::string bytes;
        unicode::append_utf8(bytes, t.ch);
        literal(bytes);
        break;
      }
      case TokenKind::Any: emit(separator_ ? Op::AnyButSeparator : Op::Any); break;
      case TokenKind::Star: loop(separator_ ? Op::LoopButSeparator : Op::Loop, false); break;
      // "(.*/)?": nothing, or any text that ends with "/".
      case TokenKind::RecursivePrefix: optional_directories(); break;
      // "/.*"
      case TokenKind::RecursiveSuffix:
        literal("/");
        loop(Op::Loop, false);
        break;
      // "/(.*/)?": "/" and then, optionally, any text that ends with "/".
      case TokenKind::RecursiveZeroOrMore:
        literal("/");
        optional_directories();
        break;
      case TokenKind::Class: {
        bool slash = false;
        for (uint32_t i = t.first; i < t.first + t.count; ++i)
          slash |= g_.ranges_[i].first <= U'/' && U'/' <= g_.ranges_[i].second;
        emit(t.negated ? Op::NotClass : Op::Class, t.first, t.count);
        if (slash != t.negated) last_slash_ = here() - 1;
        break;
      }
      case TokenKind::AltOpen:
        open_.push_back(Open{emit(Op::Split), here(), jumps_.size()});
        target();
        break;
      case TokenKind::AltSep: {
        Open& group = open_.back();
        jumps_.push_back(emit(Op::Jump));
        g_.steps_[group.split].b = here();
        group.split = emit(Op::Split);
        group.first = here();
        target();
        break;
      }
      case TokenKind::AltClose: {
        Open& group = open_.back();
        g_.steps_[group.split].b = group.split + 1;  // the last alternative: only on
        for (size_t i = group.jumps; i < jumps_.size(); ++i) g_.steps_[jumps_[i]].b = here();
        jumps_.resize(group.jumps);
        open_.pop_back();
        target();
        break;
      }
    }
  }

  void finish() {
    emit(Op::Match);
    g_.steps_.shrink_to_fit();
    g_.ranges_.shrink_to_fit();
    g_.literals_.shrink_to_fit();
  }

 private:
  struct Open {
    uint32_t split;  // the split that enters the last alternative
    uint32_t first;  // the last alternative's first step
    size_t jumps;    // its alternatives' jumps to the end: jumps_[jumps, end)
  };

  uint32_t here() const { return static_cast<uint32_t>(g_.steps_.size()); }
  uint32_t emit(Op op, uint32_t a = 0, uint32_t b = 0) {
    Step step;
    step.a = a;
    step.b = b;
    step.op = static_cast<uint32_t>(op);
    g_.steps_.push_back(step);
    if (op == Op::Any || op == Op::Loop) last_slash_ = here() - 1;
    run_open_ = false;
    return here() - 1;
  }
  // The next step is one that something jumps to: no literal run reaches
  // into it.
  void target() { run_open_ = false; }

  void literal(std::string_view bytes) {
    if (run_open_) {
      g_.steps_.back().b += static_cast<uint32_t>(bytes.size());
    } else {
      emit(Op::Literal, static_cast<uint32_t>(g_.literals_.size()), static_cast<uint32_t>(bytes.size()));
      run_open_ = true;
    }
    g_.literals_ += bytes;
    if (bytes.find('/') != std::string_view::npos) last_slash_ = here() - 1;
  }

  // A "*" loop. Every path from a step before it in its alternative runs
  // through it, so a thread there is redundant beside one in the loop when
  // the loop consumes all those steps can: always, for a loop over every
  // character; for one that stops at "/", only past the last step that
  // could consume "/". A loop inside an optional group has no such steps.
  void loop(Op op, bool optional) {
    uint32_t first = open_.empty() ? 0 : open_.back().first;
    if (op == Op::LoopButSeparator && last_slash_ != kNoStep) first = std::max(first, last_slash_ + 1);
    emit(op, optional ? here() : first);
  }

  // "(.*/)?"
  void optional_directories() {
    const uint32_t split = emit(Op::Split);
    loop(Op::Loop, true);
    literal("/");
    g_.steps_[split].b = here();
    target();
  }

  static constexpr uint32_t kNoStep = UINT32_MAX;
  CompiledGlob& g_;
  bool separator_;
  bool run_open_ = false;  // the last step is a literal run that more text may join
  uint32_t last_slash_ = kNoStep;  // the last step that could consume "/"
  std::vector<Open> open_;
  std::vector<uint32_t> jumps_;
};

Expected<CompiledGlob, GlobError> CompiledGlob::compile(std::string_view pattern, GlobOptions options) {
  SearchWork::build();
  if (pattern.size() >= kMaxPatternBytes) return mq::unexpected(GlobError{GlobError::Kind::TooLong});
  TokenList list;
  if (auto read = read_tokens(pattern, list); !read) return mq::unexpected(std::move(read.error()));
  CompiledGlob glob;
  glob.ranges_ = std::move(list.ranges);
  Builder build(glob, options.literal_separator);
  for (const Token& t : list.tokens) build.token(t);
  build.finish();
  return glob;
}

size_t CompiledGlob::bytes() const {
  const size_t literals = literals_.capacity() > std::string().capacity() ? literals_.capacity() + 1 : 0;
  return steps_.capacity() * sizeof(Step) + ranges_.capacity() * sizeof(ranges_[0]) + literals;
}

bool CompiledGlob::consumes(const Step& step, char32_t c) const {
  switch (op(step)) {
    case Op::Any: return true;
    case Op::AnyButSeparator: return c != U'/';
    case Op::Class:
    case Op::NotClass: {
      bool in = false;
      for (uint32_t i = step.a; i < step.a + step.b && !in; ++i) in = ranges_[i].first <= c && c <= ranges_[i].second;
      return in == (op(step) == Op::Class);
    }
    default: return false;
  }
}

// Adds the threads at the steps that consume or match reached from `from`
// without consuming; a position joins a list once (`seen_` holds the number
// of the list it last joined), so a list never outgrows the automaton.
void CompiledGlob::add(GlobScratch& s, std::vector<GlobScratch::Thread>& list, uint32_t from) const {
  s.pending_.push_back(from);
  while (!s.pending_.empty()) {
    const uint32_t at = s.pending_.back();
    s.pending_.pop_back();
    if (s.seen_[at] == s.list_) continue;
    s.seen_[at] = s.list_;
    const Step& step = steps_[at];
    switch (op(step)) {
      case Op::Split:
        s.pending_.push_back(step.b);
        s.pending_.push_back(at + 1);
        break;
      case Op::Jump: s.pending_.push_back(step.b); break;
      case Op::Loop:
      case Op::LoopButSeparator:
        list.push_back({at, 0});
        s.pending_.push_back(at + 1);
        break;
      default: list.push_back({at, 0});
    }
  }
}

// Drops each thread that a thread in a later loop makes redundant: taken
// from the last step down, a thread goes when some loop above it begins its
// redundant steps at or below it.
void CompiledGlob::drop_redundant(std::vector<GlobScratch::Thread>& list) const {
  std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.step > y.step; });
  uint32_t lowest = UINT32_MAX;
  size_t kept = 0;
  for (const GlobScratch::Thread& t : list) {
    if (lowest <= t.step) continue;
    const Step& step = steps_[t.step];
    if (op(step) == Op::Loop || op(step) == Op::LoopButSeparator) lowest = std::min(lowest, step.a);
    list[kept++] = t;
  }
  list.resize(kept);
}

bool CompiledGlob::matches(std::string_view text, GlobScratch& s) const {
  if (steps_.empty()) return false;
  // A position is a step, or a byte of a literal run after its first.
  const size_t positions = steps_.size() + literals_.size();
  if (s.seen_.size() < positions) s.seen_.resize(positions, 0);
  s.live_.clear();
  ++s.list_;
  add(s, s.live_, 0);
  const auto steps = static_cast<uint32_t>(steps_.size());
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    const char32_t c = next_char(text, i, len);
    ++s.list_;
    s.next_.clear();
    for (const GlobScratch::Thread& t : s.live_) {
      const Step& step = steps_[t.step];
      switch (op(step)) {
        case Op::Literal: {
          const uint32_t at = step.a + t.offset;
          if (len > step.b - t.offset || literals_.compare(at, len, text.data() + i, len) != 0) break;
          const auto offset = static_cast<uint32_t>(t.offset + len);
          if (offset == step.b) {
            add(s, s.next_, t.step + 1);
          } else if (uint64_t& seen = s.seen_[steps + step.a + offset]; seen != s.list_) {
            seen = s.list_;
            s.next_.push_back({t.step, offset});
          }
          break;
        }
        case Op::Loop: add(s, s.next_, t.step); break;
        case Op::LoopButSeparator:
          if (c != U'/') add(s, s.next_, t.step);
          break;
        case Op::Match: break;
        default:
          if (consumes(step, c)) add(s, s.next_, t.step + 1);
      }
    }
    if (s.next_.size() > kThinFrom) drop_redundant(s.next_);
    s.live_.swap(s.next_);
    if (s.live_.empty()) return false;
  }
  for (const GlobScratch::Thread& t : s.live_)
    if (op(steps_[t.step]) == Op::Match) return true;
  return false;
}

bool CompiledGlob::matches(std::string_view text) const {
  GlobScratch scratch;
  return matches(text, scratch);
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
