// JSON text output: one string-escaping rule and one float rule for every
// writer (compact, pretty, canonical, and the streaming writer that records
// use to emit members in their declared order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.h"

namespace mq::json {

// Appends `s` quoted, escaping only '"', '\\' and bytes below 0x20
// (\b \t \n \f \r, else \u00XX); everything else is copied raw.
void write_string(std::string& out, std::string_view s);
// The length in bytes of what write_string appends for `s`.
size_t string_text_size(std::string_view s);
// Shortest round-trip digits; ".0" on whole numbers; plain notation for
// decimal exponents -5..15, otherwise 1e+16 / 1.5e-7 forms. `d` is finite.
void write_double(std::string& out, double d);
std::string double_text(double d);

std::string to_compact(const Value& v);
// Two-space indent, ": " after keys, "{}" / "[]" for empty containers, no
// final newline.
std::string to_pretty(const Value& v);
// Keys in byte order at every depth (already so in Value), no whitespace.
std::string canonical_json_string(const Value& v);
Value canonicalize_json_value(const Value& v);
// The canonical text handed to `sink` in consecutive pieces (for hashing a
// large value without holding its whole text).
void canonical_json_chunks(const Value& v, void (*sink)(void* ctx, std::string_view piece), void* ctx);

// Streaming writer: members come out in the order they are written.
class Writer {
 public:
  enum class Style { Compact, Pretty };
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);
  Writer& null();
  Writer& boolean(bool b);
  Writer& u64(uint64_t u);
  Writer& i64(int64_t i);
  Writer& f64(double d);
  Writer& string(std::string_view s);
  Writer& value(const Value& v);
  // Inserts already-written JSON text as one value.
  Writer& raw(std::string_view json_text);

  const std::string& str() const { return out_; }
  // Room for `bytes` of text in all, so a large document grows its buffer
  // once instead of doubling through ever larger fresh allocations.
  void reserve(size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();
  struct Frame {
    bool is_object;
    bool empty;
  };
  Style style_;
  std::string out_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

}  // namespace mq::json
