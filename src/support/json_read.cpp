#include "support/json_read.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/debug_text.h"
#include "support/digits.h"
#include "support/json_write.h"
#include "support/unicode.h"

namespace mq::json {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ReadError::message() const {
  if (!has_position) return text;
  return text + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ------------------------------------------------------------- messages

std::string short_double(double d) {
  std::string s = double_text(d);
  auto e = s.find("e+");
  if (e != std::string::npos) s.erase(e + 1, 1);
  return s;
}

std::string describe_f64(double d) { return "floating point `" + short_double(d) + "`"; }

std::string describe_string(std::string_view s) { return "string " + debug_quote(s); }

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::U64: return "integer `" + std::to_string(v.as_u64()) + "`";
    case Kind::I64: return "integer `" + std::to_string(v.as_i64()) + "`";
    case Kind::F64: return describe_f64(v.as_f64());
    case Kind::String: return describe_string(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "";
}

namespace {

std::string found_expected_text(std::string_view head, std::string_view found, std::string_view expected) {
  std::string s(head);
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

}  // namespace

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return found_expected_text("invalid type: ", found, expected);
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  return found_expected_text("invalid value: ", found, expected);
}

std::string unknown_variant_text(std::string_view name, const std::string_view* names, size_t n) {
  std::string s = "unknown variant `";
  s += name;
  s += n == 0 ? "`, " : "`, expected ";
  s += one_of(names, n);
  return s;
}

std::string one_of(const std::string_view* names, size_t n) {
  std::string s;
  auto quoted = [&](std::string_view name) {
    s += '`';
    s += name;
    s += '`';
  };
  if (n == 0) return "there are no variants";
  if (n == 1) {
    quoted(names[0]);
  } else if (n == 2) {
    quoted(names[0]);
    s += " or ";
    quoted(names[1]);
  } else {
    s = "one of ";
    for (size_t i = 0; i < n; ++i) {
      if (i) s += ", ";
      quoted(names[i]);
    }
  }
  return s;
}

// ------------------------------------------------------------- Reader

ReadError Reader::at(size_t index, std::string message) const {
  uint64_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return ReadError{std::move(message), line, index - line_start, true};
}

ReadError Reader::error(std::string message) const { return at(pos_, std::move(message)); }

ReadError Reader::peek_error(std::string message) const {
  return at(pos_ + 1 < text_.size() ? pos_ + 1 : text_.size(), std::move(message));
}

ReadError Reader::fix(ReadError e) const {
  if (e.has_position) return e;
  return error(std::move(e.text));
}

int Reader::peek() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return kEnd;
}

ReadStatus Reader::enter() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return unexpected(peek_error("recursion limit exceeded"));
  }
  return {};
}

ReadStatus Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return unexpected(error("EOF while parsing a value"));
    char c = text_[pos_++];
    if (c != expected) return unexpected(error("expected ident"));
  }
  return {};
}

namespace {

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Bytes of `w` that end an unescaped run: '"', '\\', below 0x20, or
// non-ASCII (checked separately). The lowest flagged byte is exact; bytes
// above it may be flagged spuriously, which is harmless.
inline uint64_t special_bytes(uint64_t w) {
  uint64_t quote = w ^ (kOnes * '"');
  uint64_t slash = w ^ (kOnes * '\\');
  uint64_t below_space = (w - kOnes * 0x20) & ~w;
  uint64_t is_quote = (quote - kOnes) & ~quote;
  uint64_t is_slash = (slash - kOnes) & ~slash;
  return (below_space | is_quote | is_slash | w) & kHighs;
}

// Length of the well-formed UTF-8 sequence starting at p[0] (non-ASCII),
// or 0 when it is malformed or cut short by `end`.
inline size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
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
  if (static_cast<size_t>(end - p) < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = p[k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

}  // namespace

namespace {

// The index of the first byte from `i` on that ends an unescaped run ('"',
// '\\', below 0x20, or non-ASCII), or `n`.
__attribute__((always_inline)) inline size_t plain_run(const char* data, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // As signed bytes, those below 0x20 and the non-ASCII ones are less than 0x20.
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)), _mm_cmplt_epi8(w, space));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, data + i, 8);
    if (uint64_t m = special_bytes(w)) return i + static_cast<size_t>(__builtin_ctzll(m)) / 8;
    i += 8;
  }
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++i;
  }
  return i;
}

}  // namespace

// The common string: plain ASCII up to the closing quote, whose text is
// `out`. False, with nothing consumed, for anything else.
__attribute__((always_inline)) inline bool Reader::plain_string(size_t& pos, std::string_view& out) {
  const char* data = text_.data();
  const size_t i = plain_run(data, pos, text_.size());
  if (i == text_.size() || data[i] != '"') return false;
  out = std::string_view(data + pos, i - pos);
  pos = i + 1;
  return true;
}

namespace {

// What a one-character escape stands for, by the byte after the backslash;
// 0 for the others.
struct ShortEscapes {
  char of[256];
  constexpr ShortEscapes() : of() {
    of[static_cast<unsigned char>('"')] = '"';
    of[static_cast<unsigned char>('\\')] = '\\';
    of[static_cast<unsigned char>('/')] = '/';
    of[static_cast<unsigned char>('b')] = '\b';
    of[static_cast<unsigned char>('f')] = '\f';
    of[static_cast<unsigned char>('n')] = '\n';
    of[static_cast<unsigned char>('r')] = '\r';
    of[static_cast<unsigned char>('t')] = '\t';
  }
};
constexpr ShortEscapes kShortEscapes;

}  // namespace

// A string of plain ASCII and the escapes of one character (no \\u),
// decoded into the scratch text. False, with nothing consumed, for
// anything else.
bool Reader::plain_escaped_string() {
  const char* data = text_.data();
  const size_t n = text_.size();
  size_t i = pos_;
  scratch_.clear();
  for (;;) {
    const size_t j = plain_run(data, i, n);
    if (j + 1 >= n) return false;
    scratch_.append(data + i, j - i);
    if (data[j] == '"') {
      pos_ = j + 1;
      return true;
    }
    const char c = kShortEscapes.of[static_cast<unsigned char>(data[j + 1])];
    if (data[j] != '\\' || c == 0) return false;
    scratch_.push_back(c);
    i = j + 2;
  }
}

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
          pos_ += static_cast<size_t>(__builtin_ctzll(m)) / 8;
          break;
        }
        pos_ += 8;
      }
      while (pos_ < n) {
        unsigned char c = udata[pos_];
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      if (pos_ == n || udata[pos_] < 0x80) break;
      size_t len = utf8_sequence(udata + pos_, uend);
      if (len == 0) {
        bad_utf8 = true;
        len = 1;
      }
      pos_ += len;
    }
    if (pos_ == n) return fail(error("EOF while parsing a string"));
    std::string_view run(data + start, pos_ - start);
    char c = data[pos_];
    if (c == '"') {
      ++pos_;
      if (bad_utf8) return fail(error("invalid unicode code point"));
      if (escaped) {
        scratch_.append(run);
        out.append(scratch_);
      } else {
        out.append(run);
      }
      return true;
    }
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
          if (n - pos_ < 4) {
            pos_ = n;
            return unexpected(error("EOF while parsing a string"));
          }
          uint32_t v = 0;
          bool ok = true;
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
        if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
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
  const size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= n) return fail(error("EOF while parsing a value"));
  char c = data[pos_++];
  uint64_t significand = 0;
  bool is_float = false;
  bool nonzero = false;
  size_t int_begin = pos_ - 1;
  if (c == '0') {
    if (is_digit(peek_raw())) return fail(peek_error("invalid number"));
  } else if (c >= '1' && c <= '9') {
    nonzero = true;
    significand = static_cast<uint64_t>(c - '0');
    while (is_digit(peek_raw())) {
      uint64_t digit = static_cast<uint64_t>(data[pos_] - '0');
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
      if (!nonzero && data[pos_] != '0') {
        nonzero = true;
        magnitude = -static_cast<int64_t>(pos_ - frac_begin) - 1;
      }
      if (nonzero && ++significant <= 15) decimal = decimal * 10 + static_cast<uint64_t>(data[pos_] - '0');
      ++pos_;
    }
    frac_digits = pos_ - frac_begin;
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
    if (pos_ >= n) return fail(error("EOF while parsing a value"));
    char d = data[pos_++];
    if (!is_digit(d)) return fail(error("invalid number"));
    int64_t exp = d - '0';
    while (is_digit(peek_raw())) {
      ++pos_;
      exp = exp * 10 + (data[pos_ - 1] - '0');
      if (exp > INT32_MAX) {
        // An exponent beyond 32 bits: a huge number is out of range, a tiny
        // one (or zero) reads as zero.
        if (nonzero && positive_exp) return fail(error("number out of range"));
        while (is_digit(peek_raw())) ++pos_;
        out = Value(positive ? 0.0 : -0.0);
        return true;
      }
    }
    magnitude += positive_exp ? exp : -exp;
    exp10 = positive_exp ? exp : -exp;
    is_float = true;
  }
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
        if (!string_into(members_.emplace_back().first, err)) return false;
        if (auto s = colon(); !s) return fail(s);
        if (!read_into_stack(members_, err)) return false;
      }
      leave();
      if (auto s = end_object(); !s) return fail(s);
      out = Value(build_object(base));
      return true;
    }
    default: {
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
  auto slot = [&]() -> Value& {
    if constexpr (std::is_same_v<Stack, std::vector<Value>>) {
      return stack.back();
    } else {
      return stack.back().second;
    }
  };
  if constexpr (std::is_same_v<Stack, std::vector<Value>>) stack.emplace_back();
  int c = peek();
  if (c != '[' && c != '{') return value_into(slot(), err);
  Value v;
  if (!value_into(v, err)) return false;
  slot() = std::move(v);
  return true;
}

namespace {

// Byte order of keys; most keys differ in their first byte.
inline bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// Fills `order` with 0..n-1 sorted stably by the members' keys: insertion
// for the few keys of a typical object, a merge sort beyond.
void order_by_key(std::vector<uint32_t>& order, const std::pair<std::string, Value>* m, size_t n) {
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  auto less = [m](uint32_t x, uint32_t y) { return key_less(m[x].first, m[y].first); };
  if (n <= 32) {
    for (size_t i = 1; i < n; ++i) {
      uint32_t x = order[i];
      size_t j = i;
      for (; j > 0 && less(x, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = x;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), less);
  }
}

// Moves the `n` members at `m` into `items` in key order; of a repeated key
// the last occurrence wins. The order is found on indexes, so each member
// moves once, straight to its place. Where `place_of` is given, it receives
// each kept member's place, by input position. Returns whether the keys
// were distinct.
bool move_in_key_order(std::pair<std::string, Value>* m, size_t n, Object::Items& items,
                       std::vector<uint32_t>& order, uint32_t* place_of) {
  items.reserve(n);
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = key_less(m[i - 1].first, m[i].first);
  if (ordered) {
    for (size_t i = 0; i < n; ++i) {
      if (place_of) place_of[i] = static_cast<uint32_t>(i);
      items.push_back(std::move(m[i]));
    }
    return true;
  }
  order_by_key(order, m, n);
  bool distinct = true;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && m[order[i]].first == m[order[i + 1]].first) {
      distinct = false;
      continue;
    }
    if (place_of) place_of[order[i]] = static_cast<uint32_t>(items.size());
    items.push_back(std::move(m[order[i]]));
  }
  return distinct;
}

}  // namespace

Object Reader::build_object(size_t base) {
  Object o;
  move_in_key_order(members_.data() + base, members_.size() - base, o.items_, order_, nullptr);
  members_.resize(base);
  return o;
}

namespace {

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

namespace {

// How many of the eight bytes at `p` are decimal digits before the first
// other byte (8 when all are), and in `value` what those digits read as
// when there are fewer than eight.
__attribute__((always_inline)) inline size_t digit_run(const char* p, uint64_t& value) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // Digits become 0..9; a byte is another one when it is 10 or more, which
  // adding 0x76 or its own high bit shows. A carry out of a flagged byte
  // only reaches bytes after it.
  const uint64_t x = w ^ 0x3030303030303030ULL;
  const uint64_t other = ((x + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
  if (other == 0) return 8;
  const size_t len = static_cast<size_t>(__builtin_ctzll(other)) / 8;
  if (len == 0) {
    value = 0;
    return 0;
  }
  // The first digit is the lowest byte: shifted up, the digits are eight
  // with leading zeros, then paired, paired again and summed.
  uint64_t v = x << (8 * (8 - len));
  v = v * 10 + (v >> 8);
  v = ((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL + ((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL) >> 32;
  value = v;
  return len;
}

}  // namespace

// The common numbers: an integer of at most 19 digits, or a decimal
// without exponent of at most 15 digits, read into `out` (which holds null)
// as number_into reads them. False, with nothing consumed, for anything
// else.
__attribute__((always_inline)) inline bool Reader::plain_number(size_t& pos, bool positive, Value& out) {
  const char* data = text_.data();
  const size_t n = text_.size();
  size_t i = pos;
  uint64_t digits = 0;
  uint64_t run;
  size_t int_digits;
  // A run of fewer than eight digits (most numbers) is read in one step.
  if (n - i >= 8 && (int_digits = digit_run(data + i, run)) < 8) {
    digits = run;
    i += int_digits;
  } else {
    while (i < n && is_digit(data[i]) && i - pos < 20) digits = digits * 10 + static_cast<uint64_t>(data[i++] - '0');
    int_digits = i - pos;
  }
  if (int_digits == 0 || int_digits > 19 || (data[pos] == '0' && int_digits > 1)) return false;
  if (i < n && (data[i] == 'e' || data[i] == 'E')) return false;
  if (i == n || data[i] != '.') {
    if (positive) {
      out.set_scalar(Kind::U64, digits);
    } else if (digits == 0) {
      out.set_scalar(Kind::F64, std::bit_cast<uint64_t>(-0.0));
    } else if (digits <= static_cast<uint64_t>(INT64_MAX)) {
      out.set_scalar(Kind::I64, static_cast<uint64_t>(-static_cast<int64_t>(digits)));
    } else {
      return false;
    }
    pos = i;
    return true;
  }
  const size_t frac_begin = ++i;
  size_t frac_digits;
  if (n - i >= 8 && (frac_digits = digit_run(data + i, run)) < 8) {
    // Beyond 15 digits in all `digits` may wrap; it is not used then.
    digits = digits * kPow10U64[frac_digits] + run;
    i += frac_digits;
  } else {
    while (i < n && is_digit(data[i]) && i - pos < 17) digits = digits * 10 + static_cast<uint64_t>(data[i++] - '0');
    frac_digits = i - frac_begin;
  }
  // At most 15 digits in all: `digits` and the power of ten are exact
  // doubles, so one division rounds correctly.
  if (frac_digits == 0 || int_digits + frac_digits > 15) return false;
  if (i < n && (is_digit(data[i]) || data[i] == 'e' || data[i] == 'E')) return false;
  const double d = static_cast<double>(digits) / kExactPow10[frac_digits];
  out.set_scalar(Kind::F64, std::bit_cast<uint64_t>(positive ? d : -d));
  pos = i;
  return true;
}

namespace {

// Whether the first and the last `Word` of two texts of length `n` agree;
// for sizeof(Word) <= n <= 2 * sizeof(Word) that covers every byte.
template <class Word>
__attribute__((always_inline)) inline bool same_ends(const char* x, const char* y, size_t n) {
  Word x0, x1, y0, y1;
  std::memcpy(&x0, x, sizeof(Word));
  std::memcpy(&y0, y, sizeof(Word));
  std::memcpy(&x1, x + n - sizeof(Word), sizeof(Word));
  std::memcpy(&y1, y + n - sizeof(Word), sizeof(Word));
  return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Whether two texts are equal; inline for the short texts keys are, where
// a call to memcmp would cost more than the comparison.
__attribute__((always_inline)) inline bool same_text(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return a == b;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) return same_ends<uint64_t>(x, y, n);
  if (n >= 4) return same_ends<uint32_t>(x, y, n);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

}  // namespace

namespace {

// libstdc++ keeps a string as its data pointer, its length, then a 16-byte
// buffer that holds a text of up to 15 bytes, the data pointer then
// pointing to it. The reader builds such short strings (most keys and many
// values) by writing those words itself: a few stores instead of a call.
// Checked once on a real string before the reader relies on it.
bool inline_strings_hold() {
  const std::string probe("abc");
  const char* base = reinterpret_cast<const char*>(&probe);
  const char* data;
  size_t size;
  std::memcpy(&data, base, sizeof data);
  std::memcpy(&size, base + sizeof data, sizeof size);
  return sizeof(std::string) == 32 && data == base + 16 && probe.data() == data && size == 3;
}
const bool kInlineStrings = inline_strings_hold();

// Builds at `at`, which is raw storage or an empty inline string (neither
// owns anything), the string of `s`, when it fits the inline buffer and 16
// bytes may be read from its start (up to `readable_end`). False, with
// nothing built, otherwise.
__attribute__((always_inline)) inline bool build_inline(void* at, std::string_view s, const char* readable_end) {
  const size_t n = s.size();
  if (n > 15 || readable_end - s.data() < 16 || !kInlineStrings) return false;
  char* base = static_cast<char*>(at);
  char* buffer = base + 16;
  std::memcpy(buffer, s.data(), 16);
  buffer[n] = '\0';
  std::memcpy(base, &buffer, sizeof buffer);
  std::memcpy(base + 8, &n, sizeof n);
  return true;
}

// The key of a new member (an empty string) made `s`.
inline void set_key(std::string& key, std::string_view s, const char* readable_end) {
  if (!build_inline(&key, s, readable_end)) key.assign(s);
}

// The key of a new member (an empty string, in its own buffer) made a copy
// of `from`. A key held in its own buffer is copied as its length and that
// buffer, the new key's data pointer already pointing to its own.
inline void copy_key(std::string& key, const std::string& from) {
  const char* base = reinterpret_cast<const char*>(&from);
  if (kInlineStrings && from.data() == base + 16) {
    std::memcpy(reinterpret_cast<char*>(&key) + 8, base + 8, 24);
    return;
  }
  if (!build_inline(&key, from, from.data() + from.capacity() + 1)) key = from;
}

// Whether `key` is written as its own bytes between quotes: printable
// ASCII with no quote or backslash. The text of such a key is found by
// comparing bytes; any other text of it (escaped) is read the usual way.
bool is_plain_key(std::string_view key) {
  for (unsigned char c : key)
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
  return true;
}

}  // namespace

// The text of a plain key from its opening quote to the colon after it
// (`"key":`), as compact text writes it, for checking sixteen bytes of
// input against it in one step. `size` is 0 for a key too long for that.
struct KeyText {
  char bytes[16];
  uint32_t mask;  // bit i: bytes[i] is part of the text
  uint32_t size;
};

KeyText key_text_of(const std::string& key) {
  KeyText t{};
  if (key.size() + 3 > sizeof t.bytes) return t;
  t.bytes[0] = '"';
  std::memcpy(t.bytes + 1, key.data(), key.size());
  t.bytes[key.size() + 1] = '"';
  t.bytes[key.size() + 2] = ':';
  t.size = static_cast<uint32_t>(key.size() + 3);
  t.mask = (uint32_t{1} << t.size) - 1;
  return t;
}

// Whether the sixteen bytes at `p` start with `t`'s text.
__attribute__((always_inline)) inline bool starts_with_key_text(const char* p, const KeyText& t) {
#if defined(__SSE2__)
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.bytes));
  return (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, x))) & t.mask) == t.mask;
#else
  uint64_t w0, w1, x0, x1;
  std::memcpy(&w0, p, 8);
  std::memcpy(&w1, p + 8, 8);
  std::memcpy(&x0, t.bytes, 8);
  std::memcpy(&x1, t.bytes + 8, 8);
  const uint64_t m0 = t.size >= 8 ? ~0ULL : (1ULL << (8 * t.size)) - 1;
  const uint64_t m1 = t.size <= 8 ? 0 : t.size >= 16 ? ~0ULL : (1ULL << (8 * (t.size - 8))) - 1;
  return (((w0 ^ x0) & m0) | ((w1 ^ x1) & m1)) == 0;
#endif
}

// A string value of plain ASCII and a few one-character escapes, built in
// `out` (which holds null) at its final size: the escapes are found first,
// then the runs between them are copied once. False, with nothing
// consumed, for anything else.
bool Reader::plain_escaped_value(Value& out) {
  constexpr size_t kMaxEscapes = 8;
  const char* data = text_.data();
  const size_t n = text_.size();
  size_t escapes[kMaxEscapes];
  size_t count = 0;
  size_t size = 0;
  size_t i = pos_;
  size_t close;
  for (;;) {
    const size_t j = plain_run(data, i, n);
    if (j + 1 >= n) return false;
    size += j - i;
    if (data[j] == '"') {
      close = j;
      break;
    }
    if (data[j] != '\\' || count == kMaxEscapes || !kShortEscapes.of[static_cast<unsigned char>(data[j + 1])])
      return false;
    escapes[count++] = j;
    ++size;
    i = j + 2;
  }
  auto decode = [&](char* to) {
    size_t from = pos_;
    for (size_t k = 0; k < count; ++k) {
      std::memcpy(to, data + from, escapes[k] - from);
      to += escapes[k] - from;
      *to++ = kShortEscapes.of[static_cast<unsigned char>(data[escapes[k] + 1])];
      from = escapes[k] + 2;
    }
    std::memcpy(to, data + from, close - from);
  };
  if (size <= 15) {
    char small[32] = {};
    decode(small);
    const std::string_view text(small, size);
    if (!build_inline(out.raw_, text, small + sizeof small)) out.emplace_string(text);
  } else {
    try {
      new (out.raw_) std::string(size, '\0');
    } catch (...) {
      out.set_scalar(Kind::Null, 0);
      throw;
    }
    decode(out.str().data());
  }
  pos_ = close + 1;
  return true;
}

// The common case, a well-formed value, read in one loop with an explicit
// stack. Any fault only returns false: reading again from the same place
// with value_into then reports it exactly. A value is written straight into
// its place, which holds null. Each open array builds its elements in the
// vector it will own, reserved with the size of the last array closed at
// the same depth. Objects of one shape (the same keys in the same order as
// the last object closed at the same depth, the usual document of like
// records) put each member straight at its sorted place; any other object
// collects its members in input order and is sorted when it closes.
bool Reader::plain_value_into(Value& out) {
  using Member = Object::value_type;
  struct Level {
    Array elements;
    // Input order, or the sorted places while `predicted`.
    Object::Items members;
    Value* place = nullptr;  // where the container goes when it closes
    bool object = false;
    bool predicted = false;
    uint32_t count = 0;  // members read while predicted
    // The sorted members of the last object closed at this depth, when its
    // keys were distinct, and for each of its keys in input order its place
    // among them. That object is complete and its members never move.
    const Member* shape = nullptr;
    std::vector<uint32_t> place_of;
    // Whether the shape's keys are all plain (see is_plain_key), so that
    // the text of each is its bytes between quotes.
    bool plain_shape = false;
    // Of a plain shape, each key's compact text (see KeyText), in input
    // order. Carved with the document's containers, not taken from the
    // heap: a heap piece made while a large document is read lies among
    // its blocks and changes how much of the heap goes back to the system
    // once the document is freed, which the next read then pays for in
    // page faults (2.7 times as many in the hashing benchmark).
    std::vector<KeyText, ContainerAllocator<KeyText>> key_texts;
    // The collecting vector's room while `members` holds a predicted object.
    Object::Items room;
  };
  std::vector<Level> levels;
  size_t depth = 0;
  std::string key_text;
  const char* data = text_.data();
  const size_t n = text_.size();
  // The cursor, kept in a local while this loop runs: as the reader's
  // member it would be stored and read back around every byte written
  // into a value. The reads that are not inlined take it through pos_.
  size_t pos = pos_;
  ReadError err;
  auto skip_space = [&]() __attribute__((always_inline)) {
    if (pos < n && static_cast<unsigned char>(data[pos]) > ' ') return data[pos];
    while (pos < n && is_space(data[pos])) ++pos;
    return pos < n ? data[pos] : '\0';
  };
  auto literal = [&](std::string_view word) {
    if (n - pos < word.size() || std::memcmp(data + pos, word.data(), word.size()) != 0) return false;
    pos += word.size();
    return true;
  };
  // A vector reserved from a misleading hint gives back what it did not use.
  auto trim = [](auto& items) {
    if (items.capacity() > 2 * items.size() + 8) items.shrink_to_fit();
  };
  // Moves the value `from` into `to` (null) as its bytes, leaving `from`
  // null: what it owns changes hands as it is, and only a string held in
  // its own buffer (see build_inline) is pointed at the copy's. Cheaper
  // than a move, which copies a short string through a call.
  auto relocate = [](Value& to, Value& from) __attribute__((always_inline)) {
    std::memcpy(to.raw_, from.raw_, sizeof to.raw_);
    if (from.tag() == reinterpret_cast<uintptr_t>(from.raw_ + 16)) {
      const unsigned char* own = to.raw_ + 16;
      std::memcpy(to.raw_, &own, sizeof own);
    }
    from.set_scalar(Kind::Null, 0);
  };
  // An object that left its predicted shape: the members read so far go
  // back to input order.
  auto unpredict = [](Level& level) {
    Object::Items in_order;
    in_order.reserve(level.members.size() + 1);
    for (uint32_t i = 0; i < level.count; ++i) in_order.push_back(std::move(level.members[level.place_of[i]]));
    level.members = std::move(in_order);
    level.predicted = false;
  };
  // An object whose first key is its neighbour's takes its shape: it is
  // built in a vector of its exact size, its members made at once with the
  // shape's keys. The collecting vector's room waits for the next unlike
  // object.
  auto predict = [](Level& level) {
    if (level.members.capacity() != 0) level.room.swap(level.members);
    const size_t count = level.place_of.size();
    level.members.resize(count);
    Member* members = level.members.data();
    const Member* shape = level.shape;
    for (size_t i = 0; i < count; ++i) copy_key(members[i].first, shape[i].first);
    level.predicted = true;
    level.count = 0;
  };
  auto close_object = [&](Level& level) {
    Value& place = *level.place;
    if (level.predicted && level.count < level.place_of.size()) unpredict(level);
    Object::Items& members = level.members;
    const size_t count = members.size();
    if (level.predicted) {
      // The shape's keys: distinct, and placed in order.
      level.predicted = false;
      trim(members);
      new (place.raw_ + 8) Object();
      place.set_tag(Kind::Object);
      place.obj().items_ = std::move(members);
      level.shape = place.obj().items_.data();
      return;
    }
    // Each object gets a vector of its own size, so the reader frees
    // nothing while it builds, and the members lie in one run of memory.
    new (place.raw_ + 8) Object();
    place.set_tag(Kind::Object);
    Object::Items& items = place.obj().items_;
    level.place_of.resize(count);
    if (move_in_key_order(members.data(), count, items, order_, level.place_of.data())) {
      level.shape = items.data();
      level.plain_shape = std::all_of(items.begin(), items.end(), [](const Member& m) { return is_plain_key(m.first); });
      level.key_texts.clear();
      if (level.plain_shape)
        for (size_t i = 0; i < count; ++i) level.key_texts.push_back(key_text_of(items[level.place_of[i]].first));
    } else {
      // The dropped members may hold the shape of a deeper level.
      for (Level* deeper = &level; deeper != levels.data() + levels.size(); ++deeper) {
        deeper->shape = nullptr;
        deeper->plain_shape = false;
        deeper->place_of.clear();
      }
    }
    // The collecting vector keeps its room for the next object here.
    members.clear();
  };
  out = Value();
  Value* slot = &out;
  for (;;) {
    // One value, at `slot`.
    char c = skip_space();
    switch (c) {
      case '"':
        ++pos;
        {
          std::string_view text;
          if (plain_string(pos, text)) {
            if (!build_inline(slot->raw_, text, data + n)) slot->emplace_string(text);
          } else {
            pos_ = pos;
            if (!plain_escaped_value(*slot)) {
              if (plain_escaped_string()) {
                if (!build_inline(slot->raw_, scratch_, scratch_.data() + 16)) slot->emplace_string(scratch_);
              } else {
                *slot = Value(std::string());
                if (!string_into(slot->as_string(), err)) return false;
              }
            }
            pos = pos_;
          }
        }
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        slot->set_scalar(Kind::Bool, 1);
        break;
      case 'f':
        if (!literal("false")) return false;
        slot->set_scalar(Kind::Bool, 0);
        break;
      case '-':
        ++pos;
        if (!plain_number(pos, false, *slot)) {
          pos_ = pos;
          if (!number_into(false, *slot, err)) return false;
          pos = pos_;
        }
        break;
      case '[':
      case '{': {
        if (remaining_depth_ == 1) return false;
        ++pos;
        const bool object = c == '{';
        if (skip_space() == (object ? '}' : ']')) {
          ++pos;
          *slot = object ? Value(Object()) : Value(Array());
          break;
        }
        --remaining_depth_;
        if (depth == levels.size()) levels.emplace_back();
        Level& level = levels[depth++];
        level.place = slot;
        level.object = object;
        if (object) goto key;
        slot = &level.elements.emplace_back();
        continue;
      }
      default:
        if (!is_digit(c)) return false;
        if (!plain_number(pos, true, *slot)) {
          pos_ = pos;
          if (!number_into(true, *slot, err)) return false;
          pos = pos_;
        }
    }
    // After a value: the next element or member, or closing brackets.
    for (;;) {
      if (depth == 0) {
        pos_ = pos;
        return true;
      }
      {
        Level& level = levels[depth - 1];
        char d = skip_space();
        if (d == ',') {
          ++pos;
          if (level.object) goto key;
          slot = &level.elements.emplace_back();
          break;
        }
        if (d != (level.object ? '}' : ']')) return false;
        ++pos;
        ++remaining_depth_;
        --depth;
        if (level.object) {
          close_object(level);
        } else {
          Value& place = *level.place;
          // Collected in the level's vector, which keeps its room; the
          // array itself is made at its exact size.
          if (kInlineStrings) {
            const size_t count = level.elements.size();
            new (place.raw_ + 8) Array(count);
            place.set_tag(Kind::Array);
            Value* to = place.arr().data();
            Value* from = level.elements.data();
            for (size_t i = 0; i < count; ++i) relocate(to[i], from[i]);
          } else {
            new (place.raw_ + 8) Array(std::make_move_iterator(level.elements.begin()),
                                       std::make_move_iterator(level.elements.end()));
            place.set_tag(Kind::Array);
          }
          level.elements.clear();
        }
        continue;
      }
    key : {
      Level& level = levels[depth - 1];
      // Of a like object, the place in input order of the key its shape
      // expects next, if any: that key is first checked in place, its end
      // known before its bytes are read.
      constexpr size_t kNoTurn = SIZE_MAX;
      size_t turn = kNoTurn;
      if (level.plain_shape) {
        if (level.predicted) {
          if (level.count < level.place_of.size()) turn = level.count;
        } else if (level.members.empty()) {
          turn = 0;
        }
      }
      auto take_expected = [&]() __attribute__((always_inline)) {
        if (!level.predicted) predict(level);
        slot = &level.members[level.place_of[level.count++]].second;
      };
      // Written compactly, it is checked with its quotes and colon in one
      // step.
      if (turn != kNoTurn && n - pos >= 16) {
        const KeyText& expected = level.key_texts[turn];
        if (expected.size && starts_with_key_text(data + pos, expected)) {
          pos += expected.size;
          take_expected();
          break;
        }
      }
      if (skip_space() != '"') return false;
      ++pos;
      if (turn != kNoTurn) {
        const std::string& expected =
            level.predicted ? level.members[level.place_of[turn]].first : level.shape[level.place_of[0]].first;
        if (n - pos > expected.size() && data[pos + expected.size()] == '"' &&
            same_text(std::string_view(data + pos, expected.size()), expected)) {
          pos += expected.size() + 1;
          take_expected();
          goto colon;
        }
      }
      {
        std::string_view key;
        if (!plain_string(pos, key)) {
          key_text.clear();
          pos_ = pos;
          if (plain_escaped_string()) {
            key_text = scratch_;
          } else if (!string_into(key_text, err)) {
            return false;
          }
          pos = pos_;
          key = key_text;
        }
        // An object whose first key is its neighbour's takes its shape.
        if (level.members.empty() && level.shape && same_text(key, level.shape[level.place_of[0]].first))
          predict(level);
        if (!level.predicted && level.members.empty() && level.members.capacity() == 0)
          level.members.swap(level.room);
        if (level.predicted) {
          if (level.count < level.place_of.size() &&
              (level.count == 0 || same_text(key, level.members[level.place_of[level.count]].first))) {
            slot = &level.members[level.place_of[level.count++]].second;
          } else {
            unpredict(level);
          }
        }
        if (!level.predicted) {
          Member& member = level.members.emplace_back();
          set_key(member.first, key, key.data() == key_text.data() ? key.data() + 16 : data + n);
          slot = &member.second;
        }
      }
    colon:
      if (skip_space() != ':') return false;
      ++pos;
      break;
    }
    }
  }
}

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

ReadStatus Reader::skip() {
  auto v = value();
  if (!v) return unexpected(std::move(v).error());
  return {};
}

ReadStatus Reader::end() {
  if (peek() != kEnd) return unexpected(peek_error("trailing characters"));
  return {};
}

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
  if (text.size() < kLeastTextInBlocks) return read_document(text);
  ContainerBlockScope blocks(text.size());
  return read_document(text);
}

}  // namespace mq::json
