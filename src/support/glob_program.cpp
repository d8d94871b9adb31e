#include "support/glob_program.h"

#include "support/glob_tokens.h"
#include "support/unicode.h"

namespace mq::glob {

// Turns tokens into steps, each token into the steps of its regular
// expression in `to_regex`. Open alternatives are kept on a stack, their
// jumps to the common end chained through the jumps' own targets until the
// end is known.
class GlobProgram::Builder {
 public:
  explicit Builder(GlobProgram& program) : p_(program) {}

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
      case TokenKind::Class: {
        const auto first = static_cast<uint32_t>(p_.ranges_.size());
        p_.ranges_.insert(p_.ranges_.end(), t.ranges.begin(), t.ranges.end());
        emit(t.negated ? Op::NotClass : Op::Class, first, static_cast<uint32_t>(t.ranges.size()));
        break;
      }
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
  struct Open {
    uint32_t split;  // the split that enters the last alternative
    uint32_t jumps;  // the alternatives' jumps to the end, chained; kNone ends the chain
  };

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

  GlobProgram& p_;
  std::vector<Open> open_;
};

Expected<GlobProgram, GlobError> GlobProgram::compile(std::string_view pattern, GlobOptions options) {
  auto tokens = read_tokens(pattern);
  if (!tokens) return mq::unexpected(std::move(tokens.error()));
  GlobProgram program;
  program.steps_.reserve(tokens->size() + 8);
  Builder build(program);
  // "**" alone (or "**/**") matches every path, the empty one included.
  if (tokens->size() == 1 && (*tokens)[0].kind == TokenKind::RecursivePrefix) {
    build.anything();
  } else {
    for (const Token& t : *tokens) build.token(t, options.literal_separator);
  }
  build.finish();
  return program;
}

bool GlobProgram::consumes(const Step& step, char32_t c) const {
  switch (step.op) {
    case Op::Char: return c == step.a;
    case Op::Any: return true;
    case Op::AnyButSeparator: return c != U'/';
    case Op::Class:
    case Op::NotClass: {
      bool in = false;
      for (uint32_t i = step.a; i < step.a + step.b && !in; ++i) in = ranges_[i].first <= c && c <= ranges_[i].second;
      return in == (step.op == Op::Class);
    }
    case Op::Split:
    case Op::Jump:
    case Op::Match: return false;
  }
  return false;
}

bool GlobProgram::matches(std::string_view text) const {
  // The live steps before each character; a step joins a list once per
  // character (`seen` holds the character's number), so a list never
  // outgrows the program.
  std::vector<uint32_t> seen(steps_.size(), kNone);
  std::vector<uint32_t> live, next, pending;
  uint32_t round = 0;
  auto add = [&](std::vector<uint32_t>& list, uint32_t from) {
    pending.push_back(from);
    while (!pending.empty()) {
      const uint32_t at = pending.back();
      pending.pop_back();
      if (at == kNone || seen[at] == round) continue;
      seen[at] = round;
      const Step& step = steps_[at];
      if (step.op == Op::Split) {
        pending.push_back(step.b);
        pending.push_back(step.a);
      } else if (step.op == Op::Jump) {
        pending.push_back(step.a);
      } else {
        list.push_back(at);
      }
    }
  };
  add(live, 0);
  for (size_t i = 0, len = 0; i < text.size(); i += len) {
    const char32_t c = unicode::decode_at(text, i, len);
    ++round;
    next.clear();
    for (uint32_t at : live)
      if (consumes(steps_[at], c)) add(next, at + 1);
    live.swap(next);
    if (live.empty()) return false;
  }
  for (uint32_t at : live)
    if (steps_[at].op == Op::Match) return true;
  return false;
}

std::string literal_prefix(std::string_view pattern) {
  auto tokens = read_tokens(pattern);
  std::string prefix;
  if (!tokens) return prefix;
  for (const Token& t : *tokens) {
    if (t.kind == TokenKind::Literal) {
      unicode::append_utf8(prefix, t.ch);
      continue;
    }
    if (t.kind == TokenKind::RecursiveSuffix || t.kind == TokenKind::RecursiveZeroOrMore) prefix += '/';
    break;
  }
  return prefix;
}

}  // namespace mq::glob
