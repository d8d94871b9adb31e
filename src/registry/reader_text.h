// The registry text as the TOML reader is given it: ASCII only, with the
// same meaning. The reader (toml++ 3.3) is unsafe on some input, so what
// it gets is prepared first:
//
// - every non-ASCII character is taken out of its sight: inside a basic
//   string it becomes a \UXXXXXXXX escape, a literal string is rewritten as
//   the basic string of the same value, and inside a comment it becomes
//   "?". (Its whitespace test is undefined for most non-ASCII characters,
//   and it scans greedily past the end of numbers into what follows.) TOML
//   allows no such character elsewhere: there it is refused;
// - NUL is refused: the reader takes it for the end of the text in places
//   where it assumes more follows;
// - a dotted key or table header of more than 128 parts is refused: the
//   reader descends once per part, and very many exhaust the stack.
//
// Positions in the prepared text map back to the original's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::registry {

inline constexpr size_t kMaxKeyParts = 128;

struct TextPosition {
  uint64_t line = 1;    // 1-based
  uint64_t column = 1;  // 1-based, in characters
};

struct RefusedText {
  TextPosition at;
  std::string what;
};

class ReaderText {
 public:
  // `original` must be valid UTF-8.
  static ReaderText prepare(std::string_view original);

  const std::optional<RefusedText>& refused() const { return refused_; }
  const std::string& text() const { return text_; }
  // The position in the original of a (line, column) of `text()`.
  TextPosition original_position(std::string_view original, uint64_t line, uint64_t column) const;

 private:
  // From `prepared` on, prepared bytes stand for original bytes from
  // `original` on, one for one when `exact`, else all for that one place.
  struct Segment {
    size_t prepared;
    size_t original;
    bool exact;
  };
  std::string text_;
  std::vector<Segment> segments_;
  std::optional<RefusedText> refused_;
  friend class ReaderTextBuilder;
};

// Line and column of byte `offset` of `text`.
TextPosition position_of(std::string_view text, size_t offset);

}  // namespace mq::registry
