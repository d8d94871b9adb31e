/*
 * Rewrites UTF-8 registry text as ASCII for the TOML reader in one left-to-right pass. ASCII is
 * copied; non-ASCII is escaped or replaced inside strings and comments and refused elsewhere; NUL
 * and overlong dotted keys are refused. As it copies, the builder records segments that tie
 * prepared offsets to original ones, and original_position maps a reader's line and column back
 * through them and position_of. Key parts are counted by a small state machine: a bare word or
 * one-line quoted string extends the current run only right after a dot that followed a part.
 */
#include "registry/reader_text.h"

#include "support/unicode.h"

#include <algorithm>
#include <cstdio>

namespace mq::registry {

namespace {

bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

class ReaderTextBuilder {
 public:
  explicit ReaderTextBuilder(std::string_view t) : t_(t) { out_.text_.reserve(t.size() + t.size() / 8); }

  ReaderText run() {
    // NUL is refused at its own position before anything is copied.
    if (const size_t nul = t_.find('\0'); nul != std::string_view::npos) return refuse(nul, "NUL character");
    if (t_.starts_with("\xef\xbb\xbf")) i_ = 3;  // a byte-order mark, which the reader would skip
    // The first segment maps prepared offset 0 exactly to the original offset after any byte-order
    // mark.
    mark(true);
    while (i_ < t_.size()) {
      const char c = t_[i_];
      // Blanks leave the state alone, so "a . b" counts as two parts.
      if (c == ' ' || c == '\t') {
        copy();
      } else if (c == '.') {
        // Only a dot right after a part continues a key. In "a..b" the second dot resets the
        // state, so "b" starts a new run of one.
        state_ = state_ == State::AfterPart ? State::AfterDot : State::None;
        copy();
      } else if (is_bare(c)) {
        // Values are not told apart from keys, so a float such as 1.5 is counted as two parts as
        // well.
        if (part()) return refuse(start_, "key of more than 128 dotted parts");
        while (i_ < t_.size() && is_bare(t_[i_])) copy();
      } else if (c == '"' || c == '\'') {
        // Three quotes open a multi-line string, which ends any key run.
        if (t_.substr(i_, 3) == std::string_view(c == '"' ? "\"\"\"" : "'''")) {
          state_ = State::None;
          multiline_string(c);
        } else {
          if (part()) return refuse(start_, "key of more than 128 dotted parts");
          line_string(c);
        }
      } else if (c == '#') {
        while (i_ < t_.size() && t_[i_] != '\n') {
          if (is_ascii(t_[i_])) {
            copy();
          } else {
            replace("?");
          }
        }
        state_ = State::None;
      } else if (!is_ascii(c)) {
        return refuse(i_, "non-ASCII character outside a string or comment");
      } else {
        // Any other ASCII character, such as "=", "[" or a newline, ends the run. In "[a.b]" the
        // run starts at "a".
        state_ = State::None;
        copy();
      }
    }
    return std::move(out_);
  }

 private:
  enum class State { None, AfterPart, AfterDot };

  // A refused result carries only the position and message, with empty text and segments.
  ReaderText refuse(size_t offset, const char* what) {
    ReaderText refused;
    refused.refused_ = RefusedText{position_of(t_, offset), what};
    return refused;
  }

  void mark(bool exact) { out_.segments_.push_back({out_.text_.size(), i_, exact}); }
  void copy() { out_.text_.push_back(t_[i_++]); }
  // The inexact mark makes every inserted byte stand for the one original character. The exact
  // mark after it resumes one-for-one mapping.
  void emit(std::string_view s) {
    mark(false);
    out_.text_ += s;
    ++i_;
    mark(true);
  }
  // Replaces the (non-ASCII) character at i_.
  void replace(std::string_view with) {
    size_t len = 0;
    unicode::decode_at(t_, i_, len);
    mark(false);
    out_.text_ += with;
    i_ += len;
    mark(true);
  }
  void escape_character() {
    size_t len = 0;
    const char32_t cp = unicode::decode_at(t_, i_, len);
    char buf[16];
    // For example, "é" (U+00E9) becomes "\U000000E9": ten ASCII bytes for two original ones.
    std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(cp));
    mark(false);
    out_.text_ += buf;
    i_ += len;
    mark(true);
  }

  // start_ keeps the offset of the first part, so a key of 129 parts is refused at its beginning
  // rather than at its 129th part.
  bool part() {
    if (state_ == State::AfterDot) {
      ++parts_;
    } else {
      start_ = i_;
      parts_ = 1;
    }
    state_ = State::AfterPart;
    return parts_ > kMaxKeyParts;
  }

  // One character of a literal string's value, written as in a basic one.
  void literal_character() {
    const char c = t_[i_];
    // Rewritten as a basic string, a literal string's backslashes and double quotes need escapes:
    // 'a\b' becomes "a\\b".
    if (c == '\\') {
      emit("\\\\");
    } else if (c == '"') {
      emit("\\\"");
    } else if (!is_ascii(c)) {
      escape_character();
    } else {
      copy();
    }
  }

  // Stops before a line break when the string is not closed (the reader
  // reports that).
  void line_string(char quote) {
    // Both single quotes become double quotes, each through emit so positions map back.
    if (quote == '\'') {
      emit("\"");
      while (i_ < t_.size() && t_[i_] != '\n') {
        if (t_[i_] == '\'') {
          emit("\"");
          return;
        }
        literal_character();
      }
      return;
    }
    copy();
    while (i_ < t_.size() && t_[i_] != '\n') {
      const char c = t_[i_];
      if (c == '"') {
        copy();
        return;
      }
      if (c == '\\') {
        // The backslash and the ASCII character after it are copied as a pair, so an escaped quote
        // does not close the string. A newline is left for the loop to stop at.
        copy();
        if (i_ < t_.size() && !is_ascii(t_[i_])) {
          replace("?");  // not an escape: the reader refuses "\?"
        } else if (i_ < t_.size() && t_[i_] != '\n') {
          copy();
        }
      } else if (!is_ascii(c)) {
        escape_character();
      } else {
        copy();
      }
    }
  }

  // The run of quotes at i_ closes the string when it has three or more:
  // up to two before the last three belong to the value.
  size_t quote_run(char quote) const {
    // Counts the consecutive quote characters starting at i_.
    size_t n = 0;
    while (i_ + n < t_.size() && t_[i_ + n] == quote) ++n;
    return n;
  }

  void multiline_string(char quote) {
    const bool literal = quote == '\'';
    if (literal) {
      // Three prepared quotes replace three original ones, so exact mapping resumes right after
      // them.
      out_.text_ += "\"\"\"";
      i_ += 3;
      mark(true);
    } else {
      copy(), copy(), copy();
    }
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == quote) {
        const size_t run = quote_run(quote);
        if (run >= 3) {
          // A run of 4 gives one quote of value, and 5 gives two. Beyond 5, the two quotes are
          // kept and three close the string, leaving the rest of the run to the main loop.
          const size_t content = std::min<size_t>(run - 3, 2);
          for (size_t k = 0; k < content; ++k) literal ? literal_character() : copy();
          if (literal) {
            mark(false);
            out_.text_ += "\"\"\"";
            i_ += 3;
            mark(true);
          } else {
            copy(), copy(), copy();
          }
          return;
        }
        // A run of one or two quotes is part of the value.
        for (size_t k = 0; k < run; ++k) literal ? literal_character() : copy();
      } else if (literal) {
        literal_character();
      } else if (c == '\\') {
        copy();
        if (i_ < t_.size() && !is_ascii(t_[i_])) {
          replace("?");  // not an escape: the reader refuses "\?"
        } else if (i_ < t_.size()) {
          // After a backslash the next byte is copied whatever it is, so a line-ending backslash
          // keeps its break.
          copy();  // the escaped character, or the first blank of a line ending
        }
      } else if (!is_ascii(c)) {
        escape_character();
      } else {
        copy();
      }
    }
  }

  std::string_view t_;
  size_t i_ = 0;
  State state_ = State::None;
  size_t parts_ = 0;
  size_t start_ = 0;
  ReaderText out_;
};

ReaderText ReaderText::prepare(std::string_view original) { return ReaderTextBuilder(original).run(); }

TextPosition ReaderText::original_position(std::string_view original, uint64_t line, uint64_t column) const {
  if (line == 0) return TextPosition{};
  // The prepared text is ASCII: its column is a byte count.
  size_t offset = 0;
  // A line past the end of the text stops at the start of the last line.
  for (uint64_t l = 1; l < line; ++l) {
    const size_t next = text_.find('\n', offset);
    if (next == std::string::npos) break;
    offset = next + 1;
  }
  offset += column > 0 ? column - 1 : 0;
  // Finds the last segment that starts at or before the offset.
  auto after = std::upper_bound(segments_.begin(), segments_.end(), offset,
                                [](size_t o, const Segment& s) { return o < s.prepared; });
  if (after == segments_.begin()) return position_of(original, offset);
  const Segment& s = *(after - 1);
  // Within an exact segment the offset shifts by a constant: a segment from prepared 10 to
  // original 12 maps 14 to 16. An inexact one maps every byte to the start of the replaced
  // character.
  return position_of(original, s.exact ? s.original + (offset - s.prepared) : s.original);
}

// UTF-8 continuation bytes (10xxxxxx) do not advance the column, so columns count characters. An
// offset past the end stops at the end.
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

}  // namespace mq::registry
