#include "support/json_write.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace mq::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that need an escape: '"', '\\' and everything below 0x20.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void write_u64(std::string& out, uint64_t u) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

void write_i64(std::string& out, int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void write_compact(std::string& out, const Value& v);

void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::U64: write_u64(out, v.as_u64()); break;
    case Kind::I64: write_i64(out, v.as_i64()); break;
    case Kind::F64: write_double(out, v.as_f64()); break;
    case Kind::String: write_string(out, v.as_string()); break;
    default: break;
  }
}

void write_compact(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write_compact(out, e);
      }
      out += ']';
      break;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out += ',';
        first = false;
        write_string(out, k);
        out += ':';
        write_compact(out, e);
      }
      out += '}';
      break;
    }
    default: write_scalar(out, v);
  }
}

// Compact writing that hands the text to a sink in pieces, so that a large
// value can be hashed without holding its whole text.
struct ChunkWriter {
  static constexpr size_t kChunk = 1 << 16;
  std::string buf;
  void (*sink)(void*, std::string_view);
  void* ctx;
  void flush_if_full() {
    if (buf.size() >= kChunk) {
      sink(ctx, buf);
      buf.clear();
    }
  }
  void write(const Value& v) {
    switch (v.kind()) {
      case Kind::Array: {
        buf += '[';
        bool first = true;
        for (const Value& e : v.as_array()) {
          if (!first) buf += ',';
          first = false;
          write(e);
        }
        buf += ']';
        break;
      }
      case Kind::Object: {
        buf += '{';
        bool first = true;
        for (const auto& [k, e] : v.as_object()) {
          if (!first) buf += ',';
          first = false;
          write_string(buf, k);
          buf += ':';
          write(e);
        }
        buf += '}';
        break;
      }
      default: write_scalar(buf, v); flush_if_full();
    }
  }
};

void indent(std::string& out, size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

void write_pretty(std::string& out, const Value& v, size_t depth) {
  switch (v.kind()) {
    case Kind::Array: {
      const Array& a = v.as_array();
      if (a.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const Value& e : a) {
        if (!first) out += ',';
        first = false;
        indent(out, depth + 1);
        write_pretty(out, e, depth + 1);
      }
      indent(out, depth);
      out += ']';
      break;
    }
    case Kind::Object: {
      const Object& o = v.as_object();
      if (o.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& [k, e] : o) {
        if (!first) out += ',';
        first = false;
        indent(out, depth + 1);
        write_string(out, k);
        out += ": ";
        write_pretty(out, e, depth + 1);
      }
      indent(out, depth);
      out += '}';
      break;
    }
    default: write_scalar(out, v);
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !needs_escape(static_cast<unsigned char>(*p))) ++p;
    out.append(run, p);
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out += '"';
}

void write_double(std::string& out, double d) {
  // A value never holds a non-finite double; written like a JSON writer
  // would rather than as invalid text.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]XX".
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  size_t n = 0;
  const char* e = p;
  while (e < end && *e != 'e') {
    if (*e != '.') digits[n++] = *e;
    ++e;
  }
  int exp = 0;
  {
    const char* q = e + 1;
    if (q < end && *q == '+') ++q;
    std::from_chars(q, end, exp);
  }
  // Drop trailing zeros of the digit string (to_chars gives none for the
  // shortest form, but zero itself is "0e+00").
  while (n > 1 && digits[n - 1] == '0') --n;
  if (n == 1 && digits[0] == '0') {
    out += "0.0";
    return;
  }
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out.append(digits, n);
    } else if (static_cast<size_t>(exp) + 1 >= n) {
      out.append(digits, n);
      out.append(static_cast<size_t>(exp) + 1 - n, '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<size_t>(exp) + 1);
      out += '.';
      out.append(digits + exp + 1, n - static_cast<size_t>(exp) - 1);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  write_u64(out, static_cast<uint64_t>(exp < 0 ? -exp : exp));
}

std::string double_text(double d) {
  std::string s;
  write_double(s, d);
  return s;
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

std::string to_pretty(const Value& v) {
  std::string out;
  write_pretty(out, v, 0);
  return out;
}

std::string canonical_json_string(const Value& v) { return to_compact(v); }

void canonical_json_chunks(const Value& v, void (*sink)(void*, std::string_view), void* ctx) {
  ChunkWriter w{{}, sink, ctx};
  w.buf.reserve(ChunkWriter::kChunk + 4096);
  w.write(v);
  if (!w.buf.empty()) sink(ctx, w.buf);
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
