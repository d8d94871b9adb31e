#include "support/glob_bits.h"

#include "support/search_work.h"

namespace mq::glob {

namespace {

uint64_t bit(uint32_t position) { return uint64_t{1} << position; }

}  // namespace

// Reads the tokens as the regular expression `to_regex` writes of them, and
// keeps for the part read so far whether it matches the empty text, the
// positions it may begin and end with; appending a part links the ends of
// the first to the beginnings of the second. Open alternatives are kept on
// a stack, so nothing recurses.
class GlobBits::Builder {
 public:
  Builder(GlobBits& bits, bool separator) : g_(bits), separator_(separator) {}

  // False when the tokens hold more positions than a word.
  bool run(const TokenList& list) {
    for (const Token& t : list.tokens)
      if (!token(t)) return false;
    g_.first_ = sequence_.first;
    g_.last_ = sequence_.last;
    g_.empty_ = sequence_.nullable;
    // The sets' ranges, listed after every position, in the order of the sets.
    size_t set = 0;
    for (uint64_t sets = g_.set_ | g_.negated_set_; sets != 0; sets &= sets - 1, set += 2) {
      const uint32_t first = sets_[set], count = sets_[set + 1];
      g_.tests_[static_cast<uint32_t>(__builtin_ctzll(sets))] = static_cast<uint32_t>(g_.tests_.size());
      g_.tests_.push_back(count);
      for (uint32_t r = first; r < first + count; ++r) {
        g_.tests_.push_back(list.ranges[r].first);
        g_.tests_.push_back(list.ranges[r].second);
      }
    }
    g_.follow_.shrink_to_fit();
    g_.tests_.shrink_to_fit();
    return true;
  }

 private:
  struct Part {
    bool nullable = true;
    uint64_t first = 0;
    uint64_t last = 0;
  };
  struct Group {
    Part before;                     // the sequence up to the group
    Part alternatives{false, 0, 0};  // the alternatives closed so far, as one
  };

  bool token(const Token& t) {
    switch (t.kind) {
      case TokenKind::Literal: return one(g_.literal_, t.ch);
      case TokenKind::Any: return one(separator_ ? g_.but_separator_ : g_.any_);
      case TokenKind::Star: return loop(separator_ ? g_.but_separator_ : g_.any_);
      // "(.*/)?"
      case TokenKind::RecursivePrefix: return optional_directories();
      // "/.*"
      case TokenKind::RecursiveSuffix: return one(g_.literal_, U'/') && loop(g_.any_);
      // "/(.*/)?"
      case TokenKind::RecursiveZeroOrMore: return one(g_.literal_, U'/') && optional_directories();
      case TokenKind::Class:
        sets_.push_back(t.first);
        sets_.push_back(t.count);
        return one(t.negated ? g_.negated_set_ : g_.set_);
      case TokenKind::AltOpen:
        open_.push_back(Group{sequence_});
        sequence_ = Part{};
        return true;
      case TokenKind::AltSep:
        close_alternative();
        sequence_ = Part{};
        return true;
      case TokenKind::AltClose: {
        close_alternative();
        const Part group = open_.back().alternatives;
        sequence_ = open_.back().before;
        open_.pop_back();
        append(group);
        return true;
      }
    }
    return true;
  }

  // A new position of the kind `mask` marks; none past the word's width.
  std::optional<uint32_t> position(uint64_t& mask, uint32_t test = 0) {
    if (g_.follow_.size() == kMaxPositions) return std::nullopt;
    const auto p = static_cast<uint32_t>(g_.follow_.size());
    g_.follow_.push_back(0);
    g_.tests_.push_back(test);
    mask |= bit(p);
    return p;
  }
  bool one(uint64_t& mask, uint32_t test = 0) {
    const std::optional<uint32_t> p = position(mask, test);
    if (p) append(Part{false, bit(*p), bit(*p)});
    return p.has_value();
  }
  bool loop(uint64_t& mask) {
    const std::optional<uint32_t> p = position(mask);
    if (!p) return false;
    g_.follow_[*p] |= bit(*p);
    append(Part{true, bit(*p), bit(*p)});
    return true;
  }
  bool optional_directories() {
    const std::optional<uint32_t> any = position(g_.any_);
    const std::optional<uint32_t> slash = any ? position(g_.literal_, U'/') : std::nullopt;
    if (!slash) return false;
    g_.follow_[*any] |= bit(*any) | bit(*slash);
    append(Part{true, bit(*any) | bit(*slash), bit(*slash)});
    return true;
  }

  void append(const Part& next) {
    for (uint64_t ends = sequence_.last; ends != 0; ends &= ends - 1)
      g_.follow_[static_cast<uint32_t>(__builtin_ctzll(ends))] |= next.first;
    if (sequence_.nullable) sequence_.first |= next.first;
    sequence_.last = next.last | (next.nullable ? sequence_.last : 0);
    sequence_.nullable = sequence_.nullable && next.nullable;
  }
  void close_alternative() {
    Part& group = open_.back().alternatives;
    group.nullable = group.nullable || sequence_.nullable;
    group.first |= sequence_.first;
    group.last |= sequence_.last;
  }

  GlobBits& g_;
  bool separator_;
  Part sequence_;
  std::vector<Group> open_;
  std::vector<uint32_t> sets_;  // per set, in position order: where its ranges are in the tokens', and how many
};

std::optional<GlobBits> GlobBits::build(const TokenList& tokens, bool separator) {
  // Counted first, so that a long pattern costs no more than the count.
  size_t positions = 0;
  for (const Token& t : tokens.tokens) {
    switch (t.kind) {
      case TokenKind::RecursivePrefix:
      case TokenKind::RecursiveSuffix: positions += 2; break;
      case TokenKind::RecursiveZeroOrMore: positions += 3; break;
      case TokenKind::AltOpen:
      case TokenKind::AltSep:
      case TokenKind::AltClose: break;
      default: ++positions;
    }
  }
  if (positions > kMaxPositions) return std::nullopt;
  GlobBits bits;
  if (!Builder(bits, separator).run(tokens)) return std::nullopt;
  return bits;
}

size_t GlobBits::bytes() const {
  return follow_.capacity() * sizeof(uint64_t) + tests_.capacity() * sizeof(uint32_t);
}

bool GlobBits::matches(std::string_view text) const {
  if (text.empty()) return empty_;
  uint64_t may = first_;  // the positions that may consume the next character
  uint64_t now = 0;       // those that consumed the last one
  size_t i = 0;
  for (size_t len = 0; i < text.size(); i += len) {
    const char32_t c = text_char(text, i, len);
    now = may & (any_ | (c == U'/' ? 0 : but_separator_));
    for (uint64_t left = may & literal_; left != 0; left &= left - 1) {
      const auto p = static_cast<uint32_t>(__builtin_ctzll(left));
      if (tests_[p] == c) now |= bit(p);
    }
    for (uint64_t left = may & (set_ | negated_set_); left != 0; left &= left - 1) {
      const auto p = static_cast<uint32_t>(__builtin_ctzll(left));
      const uint32_t at = tests_[p];
      bool in = false;
      for (uint32_t r = at + 1; r < at + 1 + 2 * tests_[at] && !in; r += 2) in = tests_[r] <= c && c <= tests_[r + 1];
      if (in == ((set_ & bit(p)) != 0)) now |= bit(p);
    }
    if (now == 0) break;
    may = 0;
    for (uint64_t left = now; left != 0; left &= left - 1) may |= follow_[static_cast<uint32_t>(__builtin_ctzll(left))];
  }
  SearchWork::visit(i);  // the bytes stepped over, each moving one word
  return (now & last_) != 0;
}

}  // namespace mq::glob
