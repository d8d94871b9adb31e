// The reader's messages: the texts of its errors, their positions, and the
// descriptions of found values the typed readers quote.
#include "support/json_read.h"

#include <string>

#include "support/debug_text.h"
#include "support/json_write.h"

namespace mq::json {

std::string ReadError::message() const {
  // Without a position the text alone is the message; fix() gives such an error the reader's
  // current position.
  if (!has_position) return text;
  return text + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string short_double(double d) {
  std::string s = double_text(d);
  // Only the first "e+" is touched, and only its '+' is erased: "1e+300" becomes "1e300", while
  // "1e-5" and "1.5" are left as they are.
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
  // With no names, one_of gives "there are no variants", so the message reads "unknown variant
  // `x`, there are no variants".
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
  // Lists are worded by count: {a} gives "`a`", {a, b} gives "`a` or `b`", and {a, b, c} gives
  // "one of `a`, `b`, `c`".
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
  // Passing pos_ + 1 makes the column that of the byte at pos_. At the end of the text the index
  // is held at the text's size.
  return at(pos_ + 1 < text_.size() ? pos_ + 1 : text_.size(), std::move(message));
}

ReadError Reader::fix(ReadError e) const {
  if (e.has_position) return e;
  return error(std::move(e.text));
}

}  // namespace mq::json
