/*
 * Writes values as text the grammar reads back unchanged. Strings get backslash escapes, and a
 * time-shaped text is triple-quoted where a literal stands. Numbers are written without an
 * exponent, and arrays and objects as compact JSON. append_value walks nested values with an
 * explicit stack, and its Context only decides how strings are written. has_time_shape and
 * is_version_text are standalone tests of a text's shape.
 */
#include "formatter/source_text.h"

#include <cmath>
#include <vector>

#include "support/decimal.h"
#include "support/json_write.h"
#include "support/plain_double.h"

namespace mq::formatter {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns false when the run would pass the end, so callers may use it before checking the size.
bool digits_at(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return false;
  for (size_t i = pos; i < pos + count; ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

// False when the text does not parse as a Decimal. Otherwise, whether its double equals d exactly.
bool reads_back_as(std::string_view text, double d) {
  DecimalResult parsed = Decimal::parse(text);
  return parsed && parsed->to_f64() == d;
}

enum class Context { Annotation, Literal };

void append_value(std::string& out, const json::Value& root, Context context) {
  // Values nest as deep as the source does; walk with a stack.
  struct Frame {
    const json::Value* value;
    size_t next = 0;
    json::Object::const_iterator member;
  };
  auto write_scalar = [&](const json::Value& v) {
    switch (v.kind()) {
      case json::Kind::Null: out += "null"; break;
      case json::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
      case json::Kind::String:
        if (context == Context::Literal) append_literal_string(out, v.as_string());
        else json::write_string(out, v.as_string());
        break;
      // Every remaining kind is numeric and is handled by append_number.
      default: append_number(out, v); break;
    }
  };
  std::vector<Frame> stack;
  // A container writes its opening bracket and pushes a frame, while a scalar is written at once.
  // A scalar root therefore leaves the stack empty and the loop never runs.
  auto open = [&](const json::Value& v) {
    if (v.is_array()) {
      out.push_back('[');
      stack.push_back({&v, 0, {}});
    } else if (v.is_object()) {
      out.push_back('{');
      stack.push_back({&v, 0, v.as_object().begin()});
    } else {
      write_scalar(v);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.value->is_array()) {
      const json::Array& a = f.value->as_array();
      // An array closes once next reaches its size, so an empty array prints as [].
      if (f.next == a.size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out.push_back(',');
      const json::Value& child = a[f.next++];
      open(child);
    } else {
      const json::Object& o = f.value->as_object();
      if (f.member == o.end()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      // Writes a comma before every entry after the first, with no spaces: for example
      // {"a":1,"b":[2,3]}. Keys are always JSON-escaped, whatever the context.
      if (f.next++ > 0) out.push_back(',');
      const auto& [key, child] = *f.member;
      ++f.member;
      json::write_string(out, key);
      out.push_back(':');
      open(child);
    }
  }
}

}  // namespace

// Escapes only these five characters; any other byte, control bytes included, is copied as it is.
void append_string_literal(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

bool has_time_shape(std::string_view s) {
  // Checks the fixed layout of digits and separators at offsets 0 to 18; each size test guards the
  // single-character index that follows it.
  if (!(digits_at(s, 0, 4) && s.size() > 4 && s[4] == '-' && digits_at(s, 5, 2) && s.size() > 7 && s[7] == '-' &&
        digits_at(s, 8, 2) && s.size() > 10 && s[10] == 'T' && digits_at(s, 11, 2) && s.size() > 13 &&
        s[13] == ':' && digits_at(s, 14, 2) && s.size() > 16 && s[16] == ':' && digits_at(s, 17, 2)))
    return false;
  // Safe because the digit check at offset 17 requires at least 19 characters. The rest must be
  // exactly Z or a ±hh:mm zone, so a text with nothing after the seconds, or with fractional
  // seconds, is rejected.
  std::string_view zone = s.substr(19);
  if (zone == "Z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2) && zone[3] == ':' &&
         digits_at(zone, 4, 2);
}

void append_literal_string(std::string& out, std::string_view text) {
  if (has_time_shape(text)) {
    out += "\"\"\"";
    out += text;
    out += "\"\"\"";
  } else {
    json::write_string(out, text);
  }
}

void append_number(std::string& out, const json::Value& number) {
  switch (number.kind()) {
    // Integers are written exactly as decimal digits, without passing through a double.
    case json::Kind::U64: out += std::to_string(number.as_u64()); return;
    case json::Kind::I64: out += std::to_string(number.as_i64()); return;
    default: break;
  }
  double d = number.to_f64();
  std::string text = json::double_text(d);
  // When the shortest form has no exponent it is already valid source, as with 5.0.
  if (text.find_first_of("eE") == std::string::npos) {
    out += text;
    return;
  }
  // Otherwise the value is spelled out in full, as 1e+16 becomes 10000000000000000, and the result
  // is checked to read back as the same double.
  std::string plain = plain_double_text(d);
  if (!reads_back_as(plain, d)) {
    // Shortest digits can name a value just past the largest decimal; the
    // largest decimal itself reads back as the same double then.
    std::string largest = d < 0 ? "-79228162514264337593543950335" : "79228162514264337593543950335";
    // When even the largest decimal does not read back as d, the plain text is written anyway.
    if (reads_back_as(largest, d)) plain = largest;
  }
  out += plain;
}

void append_json_value(std::string& out, const json::Value& value) { append_value(out, value, Context::Annotation); }

void append_literal_value(std::string& out, const json::Value& value) { append_value(out, value, Context::Literal); }

bool is_version_text(std::string_view text) {
  int groups = 0;
  size_t pos = 0;
  while (true) {
    size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    if (pos == start) return false;
    ++groups;
    if (pos == text.size()) return groups == 3;
    if (text[pos] != '.' || groups == 3) return false;
    ++pos;
  }
}

}  // namespace mq::formatter
