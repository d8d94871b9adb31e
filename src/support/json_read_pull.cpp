// The pull reader: reads any text and positions its error messages. A whole
// value is first tried with the fast reader (support/json_read_fast.cpp),
// which declines anything but a well-formed one.
#include "support/json_read.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "support/json_blocks.h"
#include "support/json_read_inline.h"
#include "support/unicode.h"

namespace mq::json {
namespace {

// Returns -1 for any byte that is not a hex digit, so callers can test for failure without a
// separate check.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence starting at p[0] (non-ASCII),
// or 0 when it is malformed or cut short by `end`.
inline size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  // Lead bytes 0x80-0xC1 and 0xF5 and above are rejected at once. That excludes stray continuation
  // bytes, overlong two-byte forms and anything beyond U+10FFFF.
  unsigned char c = p[0];
  size_t len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, so p is never read past `end`.
  if (static_cast<size_t>(end - p) < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = p[k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong three- and four-byte forms and encoded surrogates are rejected here. For example, E0
  // 80 80 decodes to 0 (below 0x800) and ED A0 80 decodes to 0xD800.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

}  // namespace

int Reader::peek() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    // Only space, newline, tab and carriage return are skipped, and pos_ is left on the returned
    // byte. The byte is returned as unsigned, so it lies in 0..255.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return kEnd;
}

ReadStatus Reader::enter() {
  // The depth counter is restored when the limit is hit, so only a successful enter() needs a
  // matching leave().
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return unexpected(peek_error("recursion limit exceeded"));
  }
  return {};
}

// Consumes the rest of a literal one byte at a time. On a mismatch pos_ is already past the wrong
// byte, so the error's column is that byte's.
ReadStatus Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return unexpected(error("EOF while parsing a value"));
    char c = text_[pos_++];
    if (c != expected) return unexpected(error("expected ident"));
  }
  return {};
}

// Expects pos_ just past the opening quote and appends the decoded text to `out`. On success pos_
// is past the closing quote; on failure `err` is set and `out` keeps what was appended before this
// string.
bool Reader::string_into(std::string& out, ReadError& err) {
  auto fail = [&](ReadError e) {
    err = std::move(e);
    return false;
  };
  const size_t n = text_.size();
  const char* data = text_.data();
  const unsigned char* udata = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* uend = udata + n;
  size_t start = pos_;
  // Invalid UTF-8 is reported where the string ends, once it is read whole.
  bool bad_utf8 = false;
  // A string with escapes is decoded into the scratch text and copied out
  // once at its end, so `out` is allocated once at its final size.
  bool escaped = false;
  for (;;) {
    // The unescaped run: eight bytes at a time while they are plain ASCII.
    for (;;) {
      while (pos_ + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, data + pos_, 8);
        uint64_t m = special_bytes(w);
        if (m) {
          // The trailing-zero count divided by eight is the offset of the lowest flagged byte; for
          // example, bit 23 set gives 2. Spurious flags above that byte are never reached, and the
          // byte loop below checks each byte exactly.
          pos_ += static_cast<size_t>(__builtin_ctzll(m)) / 8;
          break;
        }
        pos_ += 8;
      }
      // Reads the tail of fewer than eight bytes, and stops on the same bytes that special_bytes
      // flags.
      while (pos_ < n) {
        unsigned char c = udata[pos_];
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      // A run ends at the end of the text, or at a quote, backslash or control byte. A non-ASCII
      // byte is instead consumed as a whole UTF-8 sequence, and the run goes on.
      if (pos_ == n || udata[pos_] < 0x80) break;
      size_t len = utf8_sequence(udata + pos_, uend);
      // A malformed byte is stepped over and reading continues. EOF, control-character and escape
      // errors found later in the string are reported first.
      if (len == 0) {
        bad_utf8 = true;
        len = 1;
      }
      pos_ += len;
    }
    if (pos_ == n) return fail(error("EOF while parsing a string"));
    // The run covers the bytes since the opening quote or since the last escape.
    std::string_view run(data + start, pos_ - start);
    char c = data[pos_];
    if (c == '"') {
      ++pos_;
      if (bad_utf8) return fail(error("invalid unicode code point"));
      // After an escape, scratch_ holds everything decoded so far, so the last run is added there
      // and the result is copied out in one append.
      if (escaped) {
        scratch_.append(run);
        out.append(scratch_);
      } else {
        out.append(run);
      }
      return true;
    }
    // Only a control byte can reach this point. pos_ is advanced so that the error's column is
    // that byte's.
    if (c != '\\') {
      ++pos_;
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (!escaped) {
      escaped = true;
      scratch_.clear();
    }
    std::string& text = scratch_;
    text.append(run);
    ++pos_;
    if (pos_ == n) return fail(error("EOF while parsing a string"));
    char e = data[pos_++];
    switch (e) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case '/': text += '/'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> ReadResult<uint32_t> {
          // With fewer than four bytes left, pos_ jumps to the end so that the EOF error is
          // positioned there.
          if (n - pos_ < 4) {
            pos_ = n;
            return unexpected(error("EOF while parsing a string"));
          }
          uint32_t v = 0;
          bool ok = true;
          // All four bytes are read before an invalid one is reported, so the error's column is
          // the fourth byte's.
          for (int k = 0; k < 4; ++k) {
            int h = hex_value(data[pos_ + k]);
            if (h < 0) ok = false;
            v = (v << 4) | static_cast<uint32_t>(h < 0 ? 0 : h);
          }
          pos_ += 4;
          if (!ok) return unexpected(error("invalid escape"));
          return v;
        };
        auto first = hex4();
        if (!first) return fail(std::move(first).error());
        uint32_t n1 = *first;
        // A value in DC00-DFFF cannot begin a character, so it is rejected.
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
        // Anything outside D800-DBFF is a whole code point and is written as UTF-8 at once.
        if (n1 < 0xD800 || n1 > 0xDBFF) {
          unicode::append_utf8(text, n1);
          break;
        }
        for (char want : {'\\', 'u'}) {
          if (pos_ == n) return fail(error("EOF while parsing a string"));
          if (data[pos_++] != want) return fail(error("unexpected end of hex escape"));
        }
        auto second = hex4();
        if (!second) return fail(std::move(second).error());
        uint32_t n2 = *second;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
        unicode::append_utf8(text, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
        break;
      }
      default: return fail(error("invalid escape"));
    }
    // The next unescaped run starts right after this escape.
    start = pos_;
  }
}

ReadResult<std::string> Reader::string_body() {
  std::string out;
  ReadError err;
  if (!string_into(out, err)) return unexpected(std::move(err));
  return out;
}

ReadResult<Value> Reader::number(bool positive) {
  Value v;
  ReadError err;
  if (!number_into(positive, v, err)) return unexpected(std::move(err));
  return v;
}

bool Reader::number_into(bool positive, Value& out, ReadError& err) {
  auto fail = [&](ReadError e) {
    err = std::move(e);
    return false;
  };
  const size_t n = text_.size();
  const char* data = text_.data();
  // For a negative number the '-' has already been consumed, so `start` steps back to include it
  // in the text that from_chars reads.
  const size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= n) return fail(error("EOF while parsing a value"));
  char c = data[pos_++];
  uint64_t significand = 0;
  bool is_float = false;
  bool nonzero = false;
  size_t int_begin = pos_ - 1;
  if (c == '0') {
    // A leading zero may not be followed by another digit, so "01" is rejected with the position
    // of the second digit.
    if (is_digit(peek_raw())) return fail(peek_error("invalid number"));
  } else if (c >= '1' && c <= '9') {
    nonzero = true;
    significand = static_cast<uint64_t>(c - '0');
    while (is_digit(peek_raw())) {
      uint64_t digit = static_cast<uint64_t>(data[pos_] - '0');
      // Stops accumulating once another digit would pass UINT64_MAX, and falls back to a double.
      // For 18446744073709551616 the last step has significand 1844674407370955161, which is
      // greater than (UINT64_MAX - 6) / 10 = 1844674407370955160, so the number is read as a
      // double.
      if (!is_float && significand > (UINT64_MAX - digit) / 10) is_float = true;  // beyond 64 bits
      if (!is_float) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return fail(error("invalid number"));
  }
  const size_t int_digits = pos_ - int_begin;
  // Decimal exponent of the first significant digit, ignoring the exponent part.
  int64_t magnitude = nonzero ? static_cast<int64_t>(int_digits) - 1 : 0;
  // The significant digits as one integer for the exact conversion below
  // (only used when there are at most 15 of them).
  uint64_t decimal = significand;
  size_t significant = nonzero ? int_digits : 0;
  size_t frac_digits = 0;
  if (peek_raw() == '.') {
    ++pos_;
    size_t frac_begin = pos_;
    while (is_digit(peek_raw())) {
      // Leading zeros of the fraction are not significant. For 0.005 the first nonzero digit is at
      // offset 2, so magnitude is -3.
      if (!nonzero && data[pos_] != '0') {
        nonzero = true;
        magnitude = -static_cast<int64_t>(pos_ - frac_begin) - 1;
      }
      // `decimal` gathers at most 15 significant digits; beyond that count the exact path below is
      // skipped.
      if (nonzero && ++significant <= 15) decimal = decimal * 10 + static_cast<uint64_t>(data[pos_] - '0');
      ++pos_;
    }
    frac_digits = pos_ - frac_begin;
    // A '.' with no digits after it, as in "1.", is rejected. The message depends on whether text
    // remains.
    if (pos_ == frac_begin) {
      if (pos_ < n) return fail(peek_error("invalid number"));
      return fail(peek_error("EOF while parsing a value"));
    }
    is_float = true;
  }
  int64_t exp10 = 0;
  if (peek_raw() == 'e' || peek_raw() == 'E') {
    ++pos_;
    bool positive_exp = true;
    if (peek_raw() == '+') {
      ++pos_;
    } else if (peek_raw() == '-') {
      ++pos_;
      positive_exp = false;
    }
    // The exponent must have at least one digit after its optional sign.
    if (pos_ >= n) return fail(error("EOF while parsing a value"));
    char d = data[pos_++];
    if (!is_digit(d)) return fail(error("invalid number"));
    int64_t exp = d - '0';
    while (is_digit(peek_raw())) {
      ++pos_;
      exp = exp * 10 + (data[pos_ - 1] - '0');
      // Past INT32_MAX, a nonzero number with a positive exponent is reported as out of range. Any
      // other number reads as a signed zero once the remaining digits are skipped.
      if (exp > INT32_MAX) {
        // An exponent beyond 32 bits: a huge number is out of range, a tiny
        // one (or zero) reads as zero.
        if (nonzero && positive_exp) return fail(error("number out of range"));
        while (is_digit(peek_raw())) ++pos_;
        out = Value(positive ? 0.0 : -0.0);
        return true;
      }
    }
    // `magnitude` now gives the decimal exponent of the first significant digit, which decides
    // between overflow and underflow below.
    magnitude += positive_exp ? exp : -exp;
    exp10 = positive_exp ? exp : -exp;
    is_float = true;
  }
  // An integer with no fraction or exponent stays an integer where it fits. "-0" becomes -0.0,
  // negatives down to INT64_MIN become I64, and larger negatives fall through to a double.
  if (!is_float) {
    if (positive) {
      out = Value(significand);
      return true;
    }
    if (significand == 0) {
      out = Value(-0.0);
      return true;
    }
    if (significand <= static_cast<uint64_t>(INT64_MAX)) {
      out = Value(-static_cast<int64_t>(significand));
      return true;
    }
    if (significand == static_cast<uint64_t>(INT64_MAX) + 1) {
      out = Value(INT64_MIN);
      return true;
    }
  }
  // Up to 15 significant digits and a power of ten up to 22 are both exact
  // doubles, so one multiplication or division rounds correctly.
  int64_t scale = exp10 - static_cast<int64_t>(frac_digits);
  if (significant <= 15 && scale >= -22 && scale <= 22) {
    double d = static_cast<double>(decimal);
    d = scale < 0 ? d / kExactPow10[-scale] : d * kExactPow10[scale];
    out = Value(positive ? d : -d);
    return true;
  }
  double d = 0;
  // Any other number is parsed from the scanned text, sign included. Overflow with a positive
  // magnitude is an error, while underflow becomes a signed zero.
  auto r = std::from_chars(data + start, data + pos_, d);
  if (r.ec == std::errc::result_out_of_range) {
    if (nonzero && magnitude > 0) return fail(error("number out of range"));
    d = positive ? 0.0 : -0.0;
  } else if (r.ec != std::errc() || r.ptr != data + pos_) {
    return fail(error("invalid number"));
  }
  out = Value(d);
  return true;
}

// Returns false at ']' without consuming it. After the first element a ',' is required, and the
// comma must be followed by a value. A leading ',' passes this check and is reported by value_into
// as "expected value".
ReadResult<bool> Reader::next_element(bool& first) {
  int c = peek();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c != kEnd) {
    if (!first) return unexpected(peek_error("expected `,` or `]`"));
    first = false;
  } else {
    return unexpected(peek_error("EOF while parsing a list"));
  }
  if (c == ']') return unexpected(peek_error("trailing comma"));
  if (c == kEnd) return unexpected(peek_error("EOF while parsing a value"));
  return true;
}

// Consumes the closing ']'. A ',' before a ']' is reported as a trailing comma, and anything else
// as trailing characters.
ReadStatus Reader::end_array() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    return {};
  }
  if (c == ',') {
    ++pos_;
    if (peek() == ']') return unexpected(peek_error("trailing comma"));
    return unexpected(peek_error("trailing characters"));
  }
  if (c == kEnd) return unexpected(peek_error("EOF while parsing a list"));
  return unexpected(peek_error("trailing characters"));
}

// Returns true with pos_ left on the key's opening quote, which key() or value_into then consumes.
ReadResult<bool> Reader::next_key(bool& first) {
  int c = peek();
  if (c == '}') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek();
  } else if (c != kEnd) {
    if (!first) return unexpected(peek_error("expected `,` or `}`"));
    first = false;
  } else {
    return unexpected(peek_error("EOF while parsing an object"));
  }
  if (c == '"') return true;
  if (c == '}') return unexpected(peek_error("trailing comma"));
  if (c == kEnd) return unexpected(peek_error("EOF while parsing a value"));
  return unexpected(peek_error("key must be a string"));
}

ReadResult<std::string> Reader::key() {
  ++pos_;  // the opening quote
  return string_body();
}

ReadStatus Reader::colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return {};
  }
  if (c == kEnd) return unexpected(peek_error("EOF while parsing an object"));
  return unexpected(peek_error("expected `:`"));
}

// Consumes the closing '}'. A ',' here is reported as a trailing comma.
ReadStatus Reader::end_object() {
  int c = peek();
  if (c == '}') {
    ++pos_;
    return {};
  }
  if (c == ',') return unexpected(peek_error("trailing comma"));
  if (c == kEnd) return unexpected(peek_error("EOF while parsing an object"));
  return unexpected(peek_error("trailing characters"));
}

// Parses into `out`; on failure `err` holds the error. Values are built in
// place so that large documents move as little as possible.
bool Reader::value_into(Value& out, ReadError& err) {
  auto fail = [&](auto&& r) {
    err = std::move(r).error();
    return false;
  };
  // The first byte after whitespace selects the kind of value to read.
  int c = peek();
  switch (c) {
    case kEnd: err = peek_error("EOF while parsing a value"); return false;
    case 'n': {
      ++pos_;
      if (auto s = ident("ull"); !s) return fail(s);
      out = Value();
      return true;
    }
    case 't': {
      ++pos_;
      if (auto s = ident("rue"); !s) return fail(s);
      out = Value(true);
      return true;
    }
    case 'f': {
      ++pos_;
      if (auto s = ident("alse"); !s) return fail(s);
      out = Value(false);
      return true;
    }
    case '-': ++pos_; return number_into(false, out, err);
    case '"': {
      ++pos_;
      // The string is decoded straight into the Value's own storage, so no temporary string is
      // moved.
      out = Value(std::string());
      return string_into(out.as_string(), err);
    }
    case '[': {
      if (auto s = enter(); !s) return fail(s);
      ++pos_;
      // Elements wait on the reader's stack, so the array is allocated
      // once at its final size.
      const size_t base = elements_.size();
      bool first = true;
      for (;;) {
        auto more = next_element(first);
        if (!more) return fail(more);
        if (!*more) break;
        // On failure this returns without leave() and leaves entries on the stacks; value() clears
        // them.
        if (!read_into_stack(elements_, err)) return false;
      }
      leave();
      if (auto s = end_array(); !s) return fail(s);
      auto from = elements_.begin() + static_cast<std::ptrdiff_t>(base);
      out = Value(Array(std::make_move_iterator(from), std::make_move_iterator(elements_.end())));
      elements_.erase(from, elements_.end());
      return true;
    }
    case '{': {
      if (auto s = enter(); !s) return fail(s);
      ++pos_;
      // Members wait on the reader's stack; the object then takes them in
      // one allocation and sorts them once.
      const size_t base = members_.size();
      bool first = true;
      for (;;) {
        auto more = next_key(first);
        if (!more) return fail(more);
        if (!*more) break;
        ++pos_;  // the key's opening quote
        // The key is decoded straight into a new member, and read_into_stack then fills that
        // member's value.
        if (!string_into(members_.emplace_back().first, err)) return false;
        if (auto s = colon(); !s) return fail(s);
        if (!read_into_stack(members_, err)) return false;
      }
      leave();
      if (auto s = end_object(); !s) return fail(s);
      // build_object moves the members above `base` into the object in key order and drops them
      // from the stack.
      out = Value(build_object(base));
      return true;
    }
    default: {
      // Only a digit can start a positive number.
      if (!is_digit(c)) {
        err = peek_error("expected value");
        return false;
      }
      return number_into(true, out, err);
    }
  }
}

// A scalar is read straight into its place on the stack; an array or object
// into a local first, as reading it grows the stacks.
template <class Stack>
bool Reader::read_into_stack(Stack& stack, ReadError& err) {
  // The slot is the element just pushed, or the value of the member whose key value_into has just
  // pushed.
  auto slot = [&]() -> Value& {
    if constexpr (std::is_same_v<Stack, std::vector<Value>>) {
      return stack.back();
    } else {
      return stack.back().second;
    }
  };
  if constexpr (std::is_same_v<Stack, std::vector<Value>>) stack.emplace_back();
  int c = peek();
  // A container is read into a local because reading it pushes onto the same stack. A reallocation
  // would leave a reference to the slot dangling.
  if (c != '[' && c != '{') return value_into(slot(), err);
  Value v;
  if (!value_into(v, err)) return false;
  slot() = std::move(v);
  return true;
}

// Moves the members above `base` into the object in key order; for a repeated key the last one
// read is kept. The stack is then cut back to `base`. Whether the keys were distinct is not used
// here.
Object Reader::build_object(size_t base) {
  Object o;
  move_in_key_order(members_.data() + base, members_.size() - base, o.items_, order_, nullptr);
  members_.resize(base);
  return o;
}

// Tries the fast read first. If it declines, the position and depth are rewound and the value is
// read again with value_into, which gives the positioned error. Both paths clear the stacks
// afterwards.
ReadResult<Value> Reader::value() {
  Value v;
  ReadError err;
  const size_t start = pos_;
  const int depth = remaining_depth_;
  if (plain_value_into(v)) {
    elements_.clear();
    members_.clear();
    return v;
  }
  elements_.clear();
  members_.clear();
  pos_ = start;
  remaining_depth_ = depth;
  bool ok = value_into(v, err);
  // A failed read leaves the pending elements and members of the levels it
  // was in.
  elements_.clear();
  members_.clear();
  if (!ok) return unexpected(std::move(err));
  return v;
}

// Reads a whole value and discards it, so the reader moves past it and any malformed text is
// reported.
ReadStatus Reader::skip() {
  auto v = value();
  if (!v) return unexpected(std::move(v).error());
  return {};
}

// Only whitespace may follow the document's value.
ReadStatus Reader::end() {
  if (peek() != kEnd) return unexpected(peek_error("trailing characters"));
  return {};
}

// Consumes a scalar in order to describe it, so the error's position is just past that scalar. If
// the scalar is itself malformed, that error is returned instead. An array or object is named but
// not consumed.
ReadError Reader::invalid_type(std::string_view expected) {
  int c = peek();
  std::string found;
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      ++pos_;
      auto s = ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      if (!s) return std::move(s).error();
      found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '-': {
      ++pos_;
      auto v = number(false);
      if (!v) return std::move(v).error();
      found = describe(*v);
      break;
    }
    case '"': {
      ++pos_;
      auto s = string_body();
      if (!s) return std::move(s).error();
      found = describe_string(*s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (!is_digit(c)) return peek_error("expected value");
      auto v = number(true);
      if (!v) return std::move(v).error();
      found = describe(*v);
    }
  }
  return error(invalid_type_text(found, expected));
}

namespace {

// Reads one value and then requires that nothing but whitespace follows it.
Expected<Value, ReadError> read_document(std::string_view text) {
  Reader r(text);
  auto v = r.value();
  if (!v) return v;
  if (auto s = r.end(); !s) return unexpected(std::move(s).error());
  return v;
}

// A whole document of some size takes its arrays and objects from blocks
// of its own (support/json_blocks.h), the first about the size of its text:
// its containers take about that much or more. A small one, often one of
// many kept, takes heap blocks of its exact size.
constexpr size_t kLeastTextInBlocks = 4096;

}  // namespace

Expected<Value, ReadError> parse(std::string_view text) {
  // Texts shorter than kLeastTextInBlocks bytes are read without a block scope. For longer texts
  // the scope, sized by the text's length, stays live for the whole read.
  if (text.size() < kLeastTextInBlocks) return read_document(text);
  ContainerBlockScope blocks(text.size());
  return read_document(text);
}

}  // namespace mq::json
