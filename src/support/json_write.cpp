#include "support/json_write.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/digits.h"

namespace mq::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that need an escape: '"', '\\' and everything below 0x20.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

struct EscapeTable {
  bool escape[256];
  constexpr EscapeTable() : escape() {
    for (int c = 0; c < 256; ++c) escape[c] = needs_escape(static_cast<unsigned char>(c));
  }
};
constexpr EscapeTable kEscape;

// The bytes of `w` that need an escape, as their high bits; the lowest one
// is exact (bytes above it may be flagged spuriously).
inline uint64_t escape_bytes(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  uint64_t quote = w ^ (kOnes * '"');
  uint64_t slash = w ^ (kOnes * '\\');
  uint64_t below_space = (w - kOnes * 0x20) & ~w;
  uint64_t is_quote = (quote - kOnes) & ~quote;
  uint64_t is_slash = (slash - kOnes) & ~slash;
  return (below_space | is_quote | is_slash) & kHighs;
}

#if defined(__SSE2__)
// The bytes of `w` that need an escape, as 0xff.
inline __m128i escape_block(__m128i w) {
  // Below 0x20: unchanged by the unsigned minimum with 0x1f.
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('"')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\\'))),
                      _mm_cmpeq_epi8(_mm_min_epu8(w, _mm_set1_epi8(0x1f)), w));
}
#endif

// Longest text of one double (sign, 17 digits, point, zeros or exponent).
constexpr size_t kMaxDouble = 32;

// The string rule, written at `p` (room for 2 + 6 * size bytes); returns the end.
char* put_string(char* p, std::string_view s) {
  *p++ = '"';
  const unsigned char* q = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* e = q + s.size();
  while (q < e) {
    // Sixteen or eight bytes at a time: copied whole, kept up to the first
    // byte that needs an escape (the room allows the overshoot).
#if defined(__SSE2__)
    bool escape_found = false;
    while (e - q >= 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
      if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(escape_block(w)))) {
        const size_t k = static_cast<size_t>(__builtin_ctz(m));
        q += k;
        p += k;
        escape_found = true;
        break;
      }
      q += 16;
      p += 16;
    }
    while (!escape_found && e - q >= 8) {
#else
    while (e - q >= 8) {
#endif
      uint64_t w;
      std::memcpy(&w, q, 8);
      std::memcpy(p, &w, 8);
      uint64_t m = escape_bytes(w);
      if (m) {
        size_t k = static_cast<size_t>(__builtin_ctzll(m)) / 8;
        q += k;
        p += k;
        break;
      }
      q += 8;
      p += 8;
    }
    // Fewer than eight bytes are left before the end or the escape.
    while (q < e && !kEscape.escape[*q]) *p++ = static_cast<char>(*q++);
    if (q == e) break;
    unsigned char c = *q++;
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\b': *p++ = 'b'; break;
      case '\t': *p++ = 't'; break;
      case '\n': *p++ = 'n'; break;
      case '\f': *p++ = 'f'; break;
      case '\r': *p++ = 'r'; break;
      default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 15];
    }
  }
  *p++ = '"';
  return p;
}

// The float rule's layout of a digit string (no trailing zeros, not "0")
// whose first digit has decimal exponent `exp`, written at `p`.
char* put_digits(char* p, const char* digits, size_t n, int exp) {
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -exp - 1; ++i) *p++ = '0';
      std::memcpy(p, digits, n);
      return p + n;
    }
    size_t whole = static_cast<size_t>(exp) + 1;
    if (whole >= n) {
      std::memcpy(p, digits, n);
      p += n;
      for (size_t i = n; i < whole; ++i) *p++ = '0';
      *p++ = '.';
      *p++ = '0';
      return p;
    }
    std::memcpy(p, digits, whole);
    p += whole;
    *p++ = '.';
    std::memcpy(p, digits + whole, n - whole);
    return p + (n - whole);
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, n - 1);
    p += n - 1;
  }
  *p++ = 'e';
  *p++ = exp < 0 ? '-' : '+';
  return std::to_chars(p, p + 8, exp < 0 ? -exp : exp).ptr;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shortest digits of a positive `d` when they are at most 15 digits
// with at most 22 after the point (most doubles read from decimal text):
// the first k for which round(d * 10^k) / 10^k gives `d` back. Decimal
// strings of up to 15 significant digits name distinct doubles, so the
// first hit is the shortest string and the only one of its length.
// Returns false when the general conversion is needed.
bool short_digits(double d, uint64_t& m, int& k) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  constexpr uint64_t kFifteen = 1000000000000000ULL;
  for (int i = 0; i <= 22; ++i) {
    // Rounded to an integer as nearbyint rounds, without its call: below
    // 2^52, adding and taking away 2^52 leaves the nearest integer; from
    // 2^52 on every double is one.
    const double y = d * kPow10[i];
    const double x = y < 0x1p52 ? (y + 0x1p52) - 0x1p52 : y;
    if (x >= kExact) return false;
    if (x / kPow10[i] != d) continue;
    uint64_t v = static_cast<uint64_t>(x);
    if (v == 0) return false;
    // Significant digits: trailing zeros of the integer part do not count.
    uint64_t s = v;
    while (s % 10 == 0) s /= 10;
    if (s >= kFifteen) return false;
    m = v;
    k = i;
    return true;
  }
  return false;
}

// The float rule, written at `p` (room for kMaxDouble bytes); returns the end.
char* put_double(char* p, double d) {
  // A value never holds a non-finite double; written like a JSON writer
  // would rather than as invalid text.
  if (!std::isfinite(d)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  if (d != 0) {
    uint64_t m;
    int k;
    if (short_digits(std::fabs(d), m, k)) {
      if (d < 0) *p++ = '-';
      if (k <= 15) {
        // d is m / 10^k with m below 2^53, so its decimal exponent is at
        // most 15: plain notation, written straight from the whole part
        // and the k fraction digits, unless the fraction starts with more
        // than five zeros.
        // The whole part is d's own: m / 10^k lies at least 10^-k from the
        // next integer, more than half a unit in the last place of a double
        // below 2^53 / 10^k, so rounding to d never crosses an integer. No
        // division by a variable then.
        const uint64_t scale = kPow10U64[k];
        const uint64_t whole = static_cast<uint64_t>(std::fabs(d));
        const uint64_t fraction = m - whole * scale;
        if (whole != 0 || k <= 5 || fraction >= kPow10U64[k - 5]) {
          p = std::to_chars(p, p + 24, whole).ptr;
          *p++ = '.';
          if (k == 0) {
            *p++ = '0';
            return p;
          }
          char* digit = p + k;
          for (uint64_t f = fraction; digit != p; f /= 10) *--digit = static_cast<char>('0' + f % 10);
          p += k;
          // The least k leaves no trailing zero; any would go, down to the
          // one digit after the point.
          while (p[-1] == '0' && p[-2] != '.') --p;
          return p;
        }
      }
      char digits[24];
      size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, m).ptr - digits);
      int exp = static_cast<int>(n) - 1 - k;
      while (digits[n - 1] == '0') --n;
      return put_digits(p, digits, n, exp);
    }
  }
  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]XX".
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* q = sci;
  const char* end = r.ptr;
  if (*q == '-') {
    *p++ = '-';
    ++q;
  }
  char digits[24];
  size_t n = 0;
  const char* e = q;
  while (e < end && *e != 'e') {
    if (*e != '.') digits[n++] = *e;
    ++e;
  }
  int exp = 0;
  {
    const char* x = e + 1;
    if (x < end && *x == '+') ++x;
    std::from_chars(x, end, exp);
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  if (n == 1 && digits[0] == '0') {
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  return put_digits(p, digits, n, exp);
}

// A growable output buffer written through raw pointers.
class Buffer {
 public:
  char* room(size_t n) {
    if (size_ + n > cap_) grow(n);
    return data_.get() + size_;
  }
  // The end of the room the last `room` gave.
  char* limit() const { return data_.get() + cap_; }
  void commit(char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void put(char c) { *room(1) = c, ++size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  void grow(size_t n) {
    size_t cap = std::max(cap_ * 2, size_ + n + 4096);
    auto data = std::make_unique_for_overwrite<char[]>(cap);
    if (size_) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    cap_ = cap;
  }
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t cap_ = 0;
};

void put_string(Buffer& b, std::string_view s) { b.commit(put_string(b.room(2 + 6 * s.size()), s)); }

// The room put_text needs for `s`.
inline size_t text_room(const std::string& s) { return 18 + 6 * s.size(); }

// put_string for the text of a std::string; one shorter than sixteen bytes
// (most keys and short values) is checked as one block. Its buffer always
// holds at least sixteen bytes (the inline buffer, or an allocation for
// more than fifteen), so the block stays inside it; the bytes past the end
// are masked off, and a byte needing an escape only ever flags the bytes
// above it.
inline char* put_text(char* p, const std::string& s) {
#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
  const size_t n = s.size();
#if defined(__SSE2__)
  if (n < 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data()));
    const unsigned inside = (1u << n) - 1;
    if ((static_cast<unsigned>(_mm_movemask_epi8(escape_block(w))) & inside) == 0) {
      *p = '"';
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1), w);
      p[1 + n] = '"';
      return p + 2 + n;
    }
  }
#else
  if (n < 8) {
    uint64_t w;
    std::memcpy(&w, s.data(), 8);
    const uint64_t inside = n ? ~0ULL >> (64 - 8 * n) : 0;
    if ((escape_bytes(w) & inside) == 0) {
      *p = '"';
      std::memcpy(p + 1, &w, 8);
      p[1 + n] = '"';
      return p + 2 + n;
    }
  }
#endif
#endif
  return put_string(p, s);
}

// The room put_scalar needs for `v`.
inline size_t scalar_room(const Value& v) { return v.is_string() ? text_room(v.as_string()) : kMaxDouble; }

// A value that is not an array or object, written at `p`; returns the end.
inline char* put_scalar(char* p, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return std::copy_n("null", 4, p);
    case Kind::Bool: return v.as_bool() ? std::copy_n("true", 4, p) : std::copy_n("false", 5, p);
    case Kind::U64: return std::to_chars(p, p + 24, v.as_u64()).ptr;
    case Kind::I64: return std::to_chars(p, p + 24, v.as_i64()).ptr;
    case Kind::F64: return put_double(p, v.as_f64());
    case Kind::String: return put_text(p, v.as_string());
    default: return p;
  }
}

void put_scalar(Buffer& b, const Value& v) { b.commit(put_scalar(b.room(scalar_room(v)), v)); }

// A parsed document's containers lie in memory in the order the writer
// walks them (support/json_blocks.h), so the bytes some way past the
// member being written are the ones it reads next: asking for them early
// keeps the walk from waiting on memory at each member. About two records
// of a typical document ahead: one was too close to hide the wait. Only a
// hint: the address may lie past the container, and is never read.
inline void fetch_ahead(const void* at) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + 2048));
}

// Compact text; `flush` is handed each piece of about kPiece bytes (never,
// when it is null). Bytes are written at a local cursor, with room checked
// once per element or member.
struct CompactWriter {
  static constexpr size_t kPiece = 1 << 16;
  Buffer& b;
  void (*flush)(void*, std::string_view) = nullptr;
  void* ctx = nullptr;

  // The cursor and the end of its room.
  struct Room {
    char* p;
    char* limit;
  };

  // Room for `n` more bytes, after the bytes written up to `p`.
  __attribute__((noinline)) Room refill(char* p, size_t n) {
    if (p) b.commit(p);
    if (flush && b.size() > 0) {
      flush(ctx, b.view());
      b.clear();
    }
    char* q = b.room(flush ? std::max(n, kPiece) : n);
    return {q, b.limit()};
  }

  // Walks with an explicit stack: a value may be nested as deep as its
  // input allowed. Scalar members are written in the loop over their
  // container; only a nested container is pushed. Every element and member
  // is followed by a comma, and a container's closing bracket replaces the
  // comma after its last one (no piece is handed out in between).
  //
  // The cursor lives in locals, not in this object: every byte stored
  // through it might otherwise be the cursor itself, which would have to
  // be read back after each store.
  void write(const Value& root) {
    struct Frame {
      const Value* element;              // next array element, or
      const Object::value_type* member;  // next object member
      const void* end;
    };
    std::vector<Frame> stack;
    char* p = nullptr;
    char* limit = nullptr;
    auto ensure = [&](size_t n) __attribute__((always_inline)) {
      if (static_cast<size_t>(limit - p) >= n) return;
      const Room r = refill(p, n);
      p = r.p;
      limit = r.limit;
    };
    const Value* v = &root;
    for (;;) {
      // Write `v`: open it when it is a container that is not empty.
      bool done = true;
      if (v->is_array()) {
        const Array& a = v->as_array();
        ensure(3);
        if (a.empty()) {
          p = std::copy_n("[]", 2, p);
        } else {
          *p++ = '[';
          stack.push_back({a.data(), nullptr, a.data() + a.size()});
          done = false;
        }
      } else if (v->is_object()) {
        const Object& o = v->as_object();
        ensure(3);
        if (o.empty()) {
          p = std::copy_n("{}", 2, p);
        } else {
          *p++ = '{';
          stack.push_back({nullptr, &*o.begin(), &*o.begin() + o.size()});
          done = false;
        }
      } else {
        ensure(scalar_room(*v) + 1);
        p = put_scalar(p, *v);
      }
      if (done && !stack.empty()) *p++ = ',';
      // The next container to open, writing scalars and closing finished
      // containers on the way.
      v = nullptr;
      while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.element) {
          const Value* e = f.element;
          const Value* end = static_cast<const Value*>(f.end);
          for (; e != end; ++e) {
            fetch_ahead(e);
            if (e->is_array() || e->is_object()) break;
            ensure(scalar_room(*e) + 1);
            p = put_scalar(p, *e);
            *p++ = ',';
          }
          if (e == end) {
            p[-1] = ']';
            stack.pop_back();
            if (!stack.empty()) {
              ensure(1);
              *p++ = ',';
            }
            continue;
          }
          f.element = e + 1;
          v = e;
        } else {
          const Object::value_type* m = f.member;
          const auto* end = static_cast<const Object::value_type*>(f.end);
          for (; m != end; ++m) {
            fetch_ahead(m);
            const bool nested = m->second.is_array() || m->second.is_object();
            ensure(text_room(m->first) + 2 + (nested ? 0 : scalar_room(m->second)));
            p = put_text(p, m->first);
            *p++ = ':';
            if (nested) break;
            p = put_scalar(p, m->second);
            *p++ = ',';
          }
          if (m == end) {
            p[-1] = '}';
            stack.pop_back();
            if (!stack.empty()) {
              ensure(1);
              *p++ = ',';
            }
            continue;
          }
          f.member = m + 1;
          v = &m->second;
        }
        break;
      }
      if (!v) {
        b.commit(p);
        return;
      }
    }
  }
};

void indent(Buffer& b, size_t depth) {
  char* p = b.room(1 + depth * 2);
  *p++ = '\n';
  std::memset(p, ' ', depth * 2);
  b.commit(p + depth * 2);
}

void write_pretty(Buffer& b, const Value& v, size_t depth) {
  switch (v.kind()) {
    case Kind::Array: {
      const Array& a = v.as_array();
      if (a.empty()) {
        b.commit(std::copy_n("[]", 2, b.room(2)));
        break;
      }
      b.put('[');
      bool first = true;
      for (const Value& e : a) {
        if (!first) b.put(',');
        first = false;
        indent(b, depth + 1);
        write_pretty(b, e, depth + 1);
      }
      indent(b, depth);
      b.put(']');
      break;
    }
    case Kind::Object: {
      const Object& o = v.as_object();
      if (o.empty()) {
        b.commit(std::copy_n("{}", 2, b.room(2)));
        break;
      }
      b.put('{');
      bool first = true;
      for (const auto& [k, e] : o) {
        if (!first) b.put(',');
        first = false;
        indent(b, depth + 1);
        put_string(b, k);
        b.commit(std::copy_n(": ", 2, b.room(2)));
        write_pretty(b, e, depth + 1);
      }
      indent(b, depth);
      b.put('}');
      break;
    }
    default: put_scalar(b, v);
  }
}

void write_u64(std::string& out, uint64_t u) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
}

void write_i64(std::string& out, int64_t i) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

void write_compact(std::string& out, const Value& v) {
  Buffer b;
  CompactWriter{b}.write(v);
  out.append(b.view());
}

void write_pretty(std::string& out, const Value& v, size_t depth) {
  Buffer b;
  write_pretty(b, v, depth);
  out.append(b.view());
}

}  // namespace

size_t string_text_size(std::string_view s) {
  size_t n = 2 + s.size();
  for (unsigned char c : s) {
    if (!kEscape.escape[c]) continue;
    const bool short_form = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    n += short_form ? 1 : 5;
  }
  return n;
}

void write_string(std::string& out, std::string_view s) {
  if (s.size() <= 64) {
    char buf[2 + 6 * 64];
    out.append(buf, put_string(buf, s));
    return;
  }
  size_t old = out.size();
  out.resize(old + 2 + 6 * s.size());
  char* end = put_string(out.data() + old, s);
  out.resize(static_cast<size_t>(end - out.data()));
}

void write_double(std::string& out, double d) {
  char buf[kMaxDouble];
  out.append(buf, put_double(buf, d));
}

std::string double_text(double d) {
  std::string s;
  write_double(s, d);
  return s;
}

std::string to_compact(const Value& v) {
  Buffer b;
  CompactWriter{b}.write(v);
  return std::string(b.view());
}

std::string to_pretty(const Value& v) {
  Buffer b;
  write_pretty(b, v, 0);
  return std::string(b.view());
}

std::string canonical_json_string(const Value& v) { return to_compact(v); }

void canonical_json_chunks(const Value& v, void (*sink)(void*, std::string_view), void* ctx) {
  Buffer b;
  CompactWriter w{b, sink, ctx};
  w.write(v);
  if (b.size()) sink(ctx, b.view());
}

// Objects already hold their members in byte order of keys.
Value canonicalize_json_value(const Value& v) { return v; }

// ------------------------------------------------------------- Writer

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (!f.empty) out_ += ',';
  f.empty = false;
  if (style_ == Style::Pretty) newline_indent();
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({true, true});
  return *this;
}

Writer& Writer::end_object() { return end_array(); }

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, true});
  return *this;
}

Writer& Writer::end_array() {
  if (stack_.empty()) return *this;
  Frame f = stack_.back();
  stack_.pop_back();
  if (style_ == Style::Pretty && !f.empty) newline_indent();
  out_ += f.is_object ? '}' : ']';
  return *this;
}

Writer& Writer::key(std::string_view k) {
  before_value();
  write_string(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::u64(uint64_t u) {
  before_value();
  write_u64(out_, u);
  return *this;
}

Writer& Writer::i64(int64_t i) {
  before_value();
  write_i64(out_, i);
  return *this;
}

Writer& Writer::f64(double d) {
  before_value();
  write_double(out_, d);
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
  return *this;
}

Writer& Writer::value(const Value& v) {
  before_value();
  if (style_ == Style::Pretty)
    write_pretty(out_, v, stack_.size());
  else
    write_compact(out_, v);
  return *this;
}

Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_.append(json_text);
  return *this;
}

}  // namespace mq::json
