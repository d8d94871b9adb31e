#include "support/glob_tokens.h"

#include "support/unicode.h"

#include <optional>

namespace mq::glob {

namespace {

using Kind = TokenKind;

// Alternatives may nest, but not without bound: the regex engine has its
// own nesting limit, and a clear message here is better than its.
constexpr int kMaxAlternateDepth = 32;

// Reads the pattern into a flat token list; alternatives are bracketed by
// AltOpen/AltSep/AltClose, so nothing here recurses.
class Parser {
 public:
  Parser(std::string_view p, TokenList& out) : p_(p), tokens_(out.tokens), ranges_(out.ranges) {
    tokens_.clear();
    ranges_.clear();
  }

  Expected<void, GlobError> run() {
    while (i_ < p_.size()) {
      std::optional<char32_t> before = prev_;
      start_ = static_cast<uint32_t>(i_);
      char32_t c = bump();
      switch (c) {
        case '?':
          push(Kind::Any);
          break;
        case '*':
          star(before);
          break;
        case '[':
          if (auto failed = klass()) return mq::unexpected(std::move(*failed));
          break;
        case '{':
          if (depth_ == kMaxAlternateDepth)
            return mq::unexpected(GlobError{GlobError::Kind::NestedTooDeep});
          ++depth_;
          push(Kind::AltOpen);
          break;
        case '}':
          if (depth_ == 0) return mq::unexpected(GlobError{GlobError::Kind::UnopenedAlternatives});
          --depth_;
          push(Kind::AltClose);
          break;
        case ',':
          if (depth_ > 0) {
            push(Kind::AltSep);
          } else {
            literal(c);
          }
          break;
        case '\\':
          if (i_ >= p_.size()) return mq::unexpected(GlobError{GlobError::Kind::TrailingBackslash});
          literal(bump());
          break;
        default:
          literal(c);
      }
    }
    if (depth_ > 0) return mq::unexpected(GlobError{GlobError::Kind::UnclosedAlternatives});
    return {};
  }

 private:
  // ASCII, which most patterns are, is read without the decoder.
  char32_t at(size_t& len) const {
    const auto byte = static_cast<unsigned char>(p_[i_]);
    if (byte < 0x80) {
      len = 1;
      return byte;
    }
    return unicode::decode_at(p_, i_, len);
  }
  char32_t bump() {
    size_t len = 0;
    const char32_t c = at(len);
    i_ += len;
    prev_ = c;
    return c;
  }
  std::optional<char32_t> peek() const {
    if (i_ >= p_.size()) return std::nullopt;
    size_t len = 0;
    return at(len);
  }
  void push(Kind k) { tokens_.push_back(Token{k, start_}); }
  void literal(char32_t c) {
    Token t{Kind::Literal, start_};
    t.ch = c;
    tokens_.push_back(std::move(t));
  }
  // True when the current alternative (or the whole pattern) has tokens.
  bool have_tokens() const {
    return !tokens_.empty() && tokens_.back().kind != Kind::AltOpen && tokens_.back().kind != Kind::AltSep;
  }

  // One `*` has been read; `before` is the character in front of it.
  void star(std::optional<char32_t> before) {
    if (peek() != U'*') {
      push(Kind::Star);
      return;
    }
    bump();
    auto two_stars = [&] {
      push(Kind::Star);
      push(Kind::Star);
    };
    if (!have_tokens()) {
      std::optional<char32_t> next = peek();
      if (next && *next != '/') return two_stars();
      push(Kind::RecursivePrefix);
      if (next) {
        bump();  // the "/"
      } else {
        // "**" alone: any directories, then any name, which is every path
        // whether or not "*" crosses "/". "**/" alone is only the first.
        push(Kind::Star);
      }
      return;
    }
    if (before != U'/') return two_stars();
    bool suffix = false;
    std::optional<char32_t> next = peek();
    if (!next || (depth_ > 0 && (*next == ',' || *next == '}'))) {
      suffix = true;
    } else if (*next == '/') {
      bump();
    } else {
      return two_stars();
    }
    // The "/" in front is part of the recursive token.
    Token last = std::move(tokens_.back());
    tokens_.pop_back();
    if (last.kind == Kind::RecursivePrefix || last.kind == Kind::RecursiveSuffix) {
      tokens_.push_back(std::move(last));
      // "**/**": any directories, then any name.
      if (suffix && tokens_.back().kind == Kind::RecursivePrefix) push(Kind::Star);
    } else {
      push(suffix ? Kind::RecursiveSuffix : Kind::RecursiveZeroOrMore);
    }
  }

  // "[" has been read. A "]" first is literal, and so is a "-" that
  // cannot stand between two characters (first, last, or right after a
  // range); a "\" makes the next character literal, as outside the set.
  // Returns the failure, or nothing.
  std::optional<GlobError> klass() {
    Token t{Kind::Class, start_};
    t.first = static_cast<uint32_t>(ranges_.size());
    if (peek() == U'!' || peek() == U'^') {
      bump();
      t.negated = true;
    }
    bool first = true;
    bool in_range = false;  // a "-" after a lone character waits for the range's end
    bool lone = false;      // the last member is a lone character, which may begin a range
    for (;;) {
      if (i_ >= p_.size()) return GlobError{GlobError::Kind::UnclosedClass};
      char32_t c = bump();
      const bool escaped = c == '\\';
      if (escaped) {
        if (i_ >= p_.size()) return GlobError{GlobError::Kind::UnclosedClass};
        c = bump();
      }
      if (!escaped && c == ']' && !first) break;
      first = false;
      if (!escaped && c == '-' && lone && !in_range) {
        in_range = true;
      } else if (in_range) {
        auto& last = ranges_.back();
        last.second = c;
        if (last.second < last.first)
          return GlobError{GlobError::Kind::InvalidRange, last.first, last.second};
        in_range = false;
        lone = false;
      } else {
        ranges_.emplace_back(c, c);
        lone = true;
      }
    }
    if (in_range) ranges_.emplace_back(U'-', U'-');
    t.count = static_cast<uint32_t>(ranges_.size()) - t.first;
    tokens_.push_back(t);
    return std::nullopt;
  }

  std::string_view p_;
  size_t i_ = 0;
  uint32_t start_ = 0;  // where the token being read begins
  std::optional<char32_t> prev_;
  int depth_ = 0;
  std::vector<Token>& tokens_;
  std::vector<std::pair<char32_t, char32_t>>& ranges_;
};

}  // namespace

Expected<void, GlobError> read_tokens(std::string_view pattern, TokenList& out) { return Parser(pattern, out).run(); }

}  // namespace mq::glob
