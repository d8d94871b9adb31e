/*
 * Scans registry text once, left to right, with a tokenizer that knows just enough TOML to find
 * what the reader must not see. It recognises bare words, quoted and multi-line strings, comments
 * and dots, and looks for NUL bytes, over-long dotted keys and non-ASCII bytes where the reader
 * tests for whitespace. Guard keeps the offset, whether the last token was a key part or a dot,
 * and the length and start of the current dotted run. It stops at the first refusal and turns its
 * byte offset into a line and column with position_of.
 */
#include "registry/text_guard.h"

namespace mq::registry {

namespace {

bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

class Guard {
 public:
  explicit Guard(std::string_view t) : t_(t) {}

  std::optional<UnsafeText> run() {
    // NUL is looked for over the whole text first, so it is reported even inside strings or
    // comments, ahead of any other refusal.
    if (const size_t nul = t_.find('\0'); nul != std::string_view::npos) return fail(nul, "NUL character");
    if (t_.starts_with("\xef\xbb\xbf")) i_ = 3;  // a byte-order mark, which the reader skips
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == ' ' || c == '\t') {
        ++i_;
      } else if (c == '.') {
        // A dot continues a run only right after a key part. In "a..b" the second dot clears the
        // state, so b starts a new run.
        state_ = state_ == State::AfterPart ? State::AfterDot : State::None;
        ++i_;
      } else if (is_bare(c)) {
        // A whole bare word counts as one part: "a.b.c" gives three parts, with start_ at a.
        if (part()) return fail(start_, "key of more than 128 dotted parts");
        while (i_ < t_.size() && is_bare(t_[i_])) ++i_;
      } else if (c == '"' || c == '\'') {
        if (t_.substr(i_, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''")) {
          // A multi-line string is a value, never a key part, so it ends any dotted run.
          state_ = State::None;
          if (auto failed = multiline_string(c)) return failed;
        } else {
          if (part()) return fail(start_, "key of more than 128 dotted parts");
          line_string(c);
        }
      } else if (c == '#') {
        while (i_ < t_.size() && t_[i_] != '\n') ++i_;
        state_ = State::None;
      } else if (!is_ascii(c)) {
        return fail(i_, "non-ASCII character outside a string or comment");
      } else {
        // Any other ASCII byte, such as '=' or '[', ends the run. Spaces and tabs do not, so "a .
        // b" counts two parts.
        state_ = State::None;
        ++i_;
      }
    }
    return std::nullopt;
  }

 private:
  enum class State { None, AfterPart, AfterDot };

  std::optional<UnsafeText> fail(size_t offset, const char* what) const {
    return UnsafeText{position_of(t_, offset), what};
  }

  // A bare word or a quoted string starts at i_: true when it makes the
  // current dotted run too long.
  bool part() {
    if (state_ == State::AfterDot) {
      ++parts_;
    } else {
      start_ = i_;
      parts_ = 1;
    }
    state_ = State::AfterPart;
    // The 129th part of a run returns true, and the refusal is placed at the run's first part.
    return parts_ > kMaxKeyParts;
  }

  // Stops before a line break when the string is not closed (the reader
  // reports that).
  void line_string(char quote) {
    ++i_;
    while (i_ < t_.size() && t_[i_] != '\n') {
      if (t_[i_] == quote) {
        ++i_;
        return;
      }
      // In a basic string a backslash skips the next byte, so \" does not close it. A backslash
      // before a line break skips nothing, so the loop still stops at the break.
      if (quote == '"' && t_[i_] == '\\' && i_ + 1 < t_.size() && t_[i_ + 1] != '\n') ++i_;
      ++i_;
    }
  }

  // Three quotes start at i_; up to two more may stand before the closing
  // three.
  std::optional<UnsafeText> multiline_string(char quote) {
    i_ += 3;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (quote == '"' && c == '\\') {
        ++i_;
        if (i_ < t_.size() && !is_ascii(t_[i_])) return fail(i_, "non-ASCII character after a backslash");
        if (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) {
          // A line-ending backslash: the blanks and line breaks after it go.
          while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
          if (i_ < t_.size() && !is_ascii(t_[i_]))
            return fail(i_, "non-ASCII character first after a line-ending backslash");
          continue;
        }
        ++i_;
        continue;
      }
      if (c == quote && t_.substr(i_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) {
        i_ += 3;
        // One or two extra quotes after the closing three belong to the string's content, as in
        // """a""""". A sixth quote is left for the main loop.
        for (int extra = 0; extra < 2 && i_ < t_.size() && t_[i_] == quote; ++extra) ++i_;
        return std::nullopt;
      }
      ++i_;
    }
    // An unclosed multi-line string runs to the end of the text without a refusal; the reader
    // reports it.
    return std::nullopt;
  }

  std::string_view t_;
  size_t i_ = 0;
  State state_ = State::None;
  size_t parts_ = 0;
  size_t start_ = 0;
};

}  // namespace

TextPosition position_of(std::string_view text, size_t offset) {
  TextPosition p;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xc0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

std::optional<UnsafeText> find_unsafe_text(std::string_view text) { return Guard(text).run(); }

}  // namespace mq::registry
