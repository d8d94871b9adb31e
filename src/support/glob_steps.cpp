#include "support/glob_steps.h"

#include "support/search_work.h"
#include "support/unicode.h"

#include <algorithm>

namespace mq::glob {

namespace {

// A live list longer than this, once thinned by its latest loop, is thinned
// by every loop; a shorter one costs less to run than to sort.
constexpr size_t kThinFrom = 8;

}  // namespace

// Turns tokens into steps, each token into the steps of its regular
// expression in `to_regex`. Literal text runs into one step until a step
// that something jumps to begins. Open alternatives are kept on a stack, with
// the jumps to their common end until the end is known.
class GlobSteps::Builder {
 public:
  Builder(GlobSteps& glob, std::string_view pattern, bool separator)
      : g_(glob), pattern_(pattern), separator_(separator) {}

  void token(const Token& t) {
    switch (t.kind) {
      case TokenKind::Literal: literal(t); break;
      case TokenKind::Any: emit(separator_ ? Op::AnyButSeparator : Op::Any); break;
      case TokenKind::Star: loop(separator_ ? Op::LoopButSeparator : Op::Loop); break;
      // "(.*/)?": nothing, or any text that ends with "/".
      case TokenKind::RecursivePrefix: optional_directories(); break;
      // "/.*"
      case TokenKind::RecursiveSuffix:
        emit(Op::Slash);
        loop(Op::Loop);
        break;
      // "/(.*/)?": "/" and then, optionally, any text that ends with "/".
      case TokenKind::RecursiveZeroOrMore:
        emit(Op::Slash);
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
    if (op == Op::Any || op == Op::Loop || op == Op::Slash) last_slash_ = here() - 1;
    run_open_ = false;
    return here() - 1;
  }
  // The next step is one that something jumps to: no literal run reaches
  // into it.
  void target() { run_open_ = false; }

  // A literal character: its bytes in the pattern, after the "\" that
  // escapes it, if any. A run goes on while the characters lie side by
  // side in the pattern's text.
  void literal(const Token& t) {
    const bool escaped = pattern_[t.at] == '\\';
    const uint32_t at = t.at + (escaped ? 1 : 0);
    size_t len = 0;
    text_char(pattern_, at, len);
    if (run_open_ && !escaped && at == run_end_) {
      g_.steps_.back().b += static_cast<uint32_t>(len);
    } else {
      emit(Op::Literal, at, static_cast<uint32_t>(len));
      run_open_ = true;
    }
    run_end_ = at + static_cast<uint32_t>(len);
    if (t.ch == U'/') last_slash_ = here() - 1;
  }

  // A "*" loop. Every path from a step before it in its alternative runs
  // through it, so a thread there is redundant beside one in the loop when
  // the loop consumes all those steps can: always, for a loop over every
  // character; for one that stops at "/", only past the last step that
  // could consume "/".
  void loop(Op op) {
    uint32_t first = open_.empty() ? 0 : open_.back().first;
    if (op == Op::LoopButSeparator && last_slash_ != kNoStep) first = std::max(first, last_slash_ + 1);
    emit(op, first);
  }

  // "(.*/)?": one step, whose thread stays over any character and goes on
  // past each "/" as well. It makes no thread redundant: a way past it that
  // meets no "/" stays open.
  void optional_directories() {
    emit(Op::Directories);
    last_slash_ = here() - 1;
    target();
  }

  static constexpr uint32_t kNoStep = UINT32_MAX;
  GlobSteps& g_;
  std::string_view pattern_;
  bool separator_;
  bool run_open_ = false;  // the last step is a literal run that more text may join
  uint32_t run_end_ = 0;   // where in the pattern that run ends
  uint32_t last_slash_ = kNoStep;  // the last step that could consume "/"
  std::vector<Open> open_;
  std::vector<uint32_t> jumps_;
};

GlobSteps::GlobSteps(std::string_view pattern, const TokenList& list, bool separator) : ranges_(list.ranges) {
  Builder build(*this, pattern, separator);
  for (const Token& t : list.tokens) build.token(t);
  build.finish();
}

size_t GlobSteps::bytes() const { return steps_.capacity() * sizeof(Step) + ranges_.capacity() * sizeof(ranges_[0]); }

bool GlobSteps::consumes(const Step& step, char32_t c) const {
  switch (op(step)) {
    case Op::Any: return true;
    case Op::AnyButSeparator: return c != U'/';
    case Op::Slash: return c == U'/';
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
// of the list it last joined), so a list never outgrows the automaton. The
// way on is followed at once; only a split leaves its second way for later.
void GlobSteps::add(GlobScratch& s, std::vector<GlobScratch::Thread>& list, uint32_t from) const {
  for (uint32_t at = from;;) {
    if (s.seen_[at] != s.list_) {
      s.seen_[at] = s.list_;
      const Step& step = steps_[at];
      switch (op(step)) {
        case Op::Split:
          s.pending_.push_back(step.b);
          ++at;
          continue;
        case Op::Jump: at = step.b; continue;
        case Op::Loop:
        case Op::LoopButSeparator:
          if (at > s.latest_loop_ || s.latest_loop_ == kNoLoop) s.latest_loop_ = at;
          list.push_back({at, 0});
          ++at;
          continue;
        case Op::Directories:
          list.push_back({at, 0});
          ++at;
          continue;
        default: list.push_back({at, 0});
      }
    }
    if (s.pending_.empty()) return;
    at = s.pending_.back();
    s.pending_.pop_back();
  }
}

// Drops each thread that a thread in a later loop makes redundant. Most
// patterns hold their stars in one sequence, where the latest loop makes
// every earlier thread redundant: one pass drops them. Loops in several
// alternatives are left to a second pass, once the list is long, over the
// list sorted from the last step down: a thread goes when some loop above
// it makes its step redundant.
void GlobSteps::drop_redundant(std::vector<GlobScratch::Thread>& list, uint32_t latest_loop) const {
  if (latest_loop == kNoLoop) return;
  const uint32_t from = steps_[latest_loop].a;
  if (from < latest_loop)
    std::erase_if(list, [&](const GlobScratch::Thread& t) { return from <= t.step && t.step < latest_loop; });
  if (list.size() <= kThinFrom) return;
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

bool GlobSteps::matches(std::string_view pattern, std::string_view text, GlobScratch& s) const {
  if (steps_.empty()) return false;
  // A position is a step, or a byte of the pattern inside a literal run.
  const size_t positions = steps_.size() + pattern.size();
  if (s.seen_.size() < positions) s.seen_.resize(positions, 0);
  s.live_.clear();
  ++s.list_;
  s.latest_loop_ = kNoLoop;
  add(s, s.live_, 0);
  const auto steps = static_cast<uint32_t>(steps_.size());
  uint64_t stepped = 0;  // threads moved over a character, counted once at the end
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    const char32_t c = text_char(text, i, len);
    ++s.list_;
    s.next_.clear();
    s.latest_loop_ = kNoLoop;
    // From the last thread back, so that a loop that later threads reach
    // is met before the earlier threads it makes redundant, which are passed
    // over: whatever they would add lies below the loop or beyond it, where
    // the loop's own way on has already been added.
    for (size_t k = s.live_.size(); k-- > 0;) {
      const GlobScratch::Thread t = s.live_[k];
      if (s.latest_loop_ != kNoLoop && steps_[s.latest_loop_].a <= t.step && t.step < s.latest_loop_) continue;
      ++stepped;
      const Step& step = steps_[t.step];
      switch (op(step)) {
        case Op::Literal: {
          const uint32_t at = step.a + t.offset;
          if (len > step.b - t.offset || pattern[at] != text[i] ||
              (len > 1 && pattern.compare(at, len, text.substr(i, len)) != 0))
            break;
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
        case Op::Directories:
          if (c == U'/') {
            add(s, s.next_, t.step);
          } else if (s.seen_[t.step] != s.list_) {
            s.seen_[t.step] = s.list_;
            s.next_.push_back({t.step, 0});
          }
          break;
        case Op::Match: break;
        default:
          if (consumes(step, c)) add(s, s.next_, t.step + 1);
      }
    }
    if (s.next_.size() > kThinFrom) drop_redundant(s.next_, s.latest_loop_);
    s.live_.swap(s.next_);
    if (s.live_.empty()) break;
  }
  SearchWork::visit(stepped);
  for (const GlobScratch::Thread& t : s.live_)
    if (op(steps_[t.step]) == Op::Match) return true;
  return false;
}

}  // namespace mq::glob
