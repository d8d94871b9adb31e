// JSON text input with the reader messages the system reports, each
// positioned as " at line L column C" (L from 1; C the bytes read on that
// line, 0 before its first byte). Nesting is limited to 127 levels.
//
// `parse` reads a generic Value. `Reader` is the pull reader underneath it,
// used by the typed-record kit (support/json_record.h) and by hand-written
// readers that need its tokens and its error positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/expected.h"
#include "support/json_value.h"

namespace mq::json {

struct ReadError {
  std::string text;  // without position, e.g. "trailing characters"
  uint64_t line = 0;
  uint64_t column = 0;
  bool has_position = true;
  // text + " at line L column C" (or the bare text without position).
  std::string message() const;
};

// An error that carries no position (the value path, or a text-path error
// that the reader positions later).
inline ReadError unpositioned(std::string message) { return ReadError{std::move(message), 0, 0, false}; }

template <class T>
using ReadResult = Expected<T, ReadError>;
using ReadStatus = Expected<void, ReadError>;

// Reads exactly one JSON value with only whitespace around it. In objects
// the last occurrence of a repeated key wins.
Expected<Value, ReadError> parse(std::string_view text);

// The pull reader. Positions follow one rule: `error` reports the place after
// the last byte consumed, `peek_error` the place after the byte looked at
// (the offending byte counts).
class Reader {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kMaxDepth = 128;  // opening this level fails

  explicit Reader(std::string_view text) : text_(text) {}

  // Skips whitespace; the next byte (not consumed) or kEnd.
  int peek();
  // The next byte without skipping whitespace, or kEnd.
  int peek_raw() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd; }
  void eat() { ++pos_; }
  // Consumes `n` bytes already looked at through text() from offset().
  void advance(size_t n) { pos_ += n; }
  size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  ReadError error(std::string message) const;       // after the consumed bytes
  ReadError peek_error(std::string message) const;  // including the next byte
  // Gives an unpositioned error the current position.
  ReadError fix(ReadError e) const;

  // One nesting level; fails with "recursion limit exceeded" at the 128th.
  ReadStatus enter();
  void leave() { ++remaining_depth_; }

  // Whole values.
  ReadResult<Value> value();
  // Reads a well-formed value and drops it.
  ReadStatus skip();
  // After the top-level value: only whitespace may follow.
  ReadStatus end();

  // Scalars, at the value's first byte (whitespace already skipped).
  // `string_body` starts after the opening quote.
  ReadResult<std::string> string_body();
  // Reads the rest of true/false/null after its first byte.
  ReadStatus ident(std::string_view rest);
  // A number; for a negative one the '-' is already consumed.
  ReadResult<Value> number(bool positive);

  // Arrays: after '[' is consumed, call `next_element` before each element
  // (false at the closing bracket), then `end_array`.
  ReadResult<bool> next_element(bool& first);
  ReadStatus end_array();
  // Objects: after '{', `next_key` (false at the closing brace), then
  // `key` (the member name), `colon`, the value; finally `end_object`.
  ReadResult<bool> next_key(bool& first);
  ReadResult<std::string> key();
  ReadStatus colon();
  ReadStatus end_object();

  // The invalid-type error for the value at the current place, as the
  // typed reader reports it: a scalar is consumed and described, an array
  // or object is described without being consumed.
  ReadError invalid_type(std::string_view expected);

 private:
  // The two ways `value` reads, each on its own (support/json_read_paths.h).
  friend struct ReaderPaths;

  bool value_into(Value& out, ReadError& err);
  // Reads a well-formed value without building any error; false on any
  // fault (the caller then reads again with value_into for the message).
  bool plain_value_into(Value& out);
  bool string_into(std::string& out, ReadError& err);
  // The plain reads at `pos`, which they advance past what they read.
  bool plain_string(size_t& pos, std::string_view& out);
  bool plain_escaped_string();
  bool plain_escaped_value(Value& out);
  bool number_into(bool positive, Value& out, ReadError& err);
  bool plain_number(size_t& pos, bool positive, Value& out);
  ReadError at(size_t index, std::string message) const;
  using Member = std::pair<std::string, Value>;
  template <class Stack>
  bool read_into_stack(Stack& stack, ReadError& err);
  // The object of the members from `base` on, which it takes off the stack.
  Object build_object(size_t base);
  std::string_view text_;
  size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth;
  // Elements and members of the arrays and objects being read, innermost last.
  std::vector<Value> elements_;
  std::vector<Member> members_;
  // The order of an object's members by key, while it is built.
  std::vector<uint32_t> order_;
  // A string with escapes while it is decoded.
  std::string scratch_;
};

// Descriptions of found values in invalid-type and invalid-value messages.
std::string describe(const Value& v);
std::string describe_f64(double d);
std::string describe_string(std::string_view s);
// "invalid type: <found>, expected <expected>"
std::string invalid_type_text(std::string_view found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value_text(std::string_view found, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(const std::string_view* names, size_t n);
// "unknown variant `<name>`, expected <one_of(names)>" ("..., there are no
// variants" when there are none)
std::string unknown_variant_text(std::string_view name, const std::string_view* names, size_t n);

// Shortest round-trip text of a double in the reader's own form ("1.5",
// "1e16", "-0.0"), used where a message quotes a number.
std::string short_double(double d);

}  // namespace mq::json
