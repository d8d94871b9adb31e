/*
 * Turns arbitrary, possibly non-ASCII names into protobuf spellings: snake_case field names,
 * PascalCase type names, the scalar type for a JSON value, and the JSON name protoc derives from a
 * field name. The snake-case converters walk UTF-8 code points with one flag recording whether the
 * previous character was upper case, so a run of capitals stays one word.
 */
#include "projection/protobuf/naming.h"

#include <algorithm>
#include <array>
#include <vector>

#include "support/ascii.h"
#include "support/unicode.h"

namespace mq::projection::protobuf {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::string utf8_of(char32_t cp) {
  std::string s;
  unicode::append_utf8(s, cp);
  return s;
}

// The first character of the full lower-case mapping of `cp`.
void append_first_lower(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    // ASCII fast path lowercases directly without consulting the Unicode tables.
    out.push_back(static_cast<char>(cp >= U'A' && cp <= U'Z' ? cp - U'A' + U'a' : cp));
    return;
  }
  // When the full mapping yields several code points, only the first is kept, so one upper-case
  // character always gives at most one lower-case one.
  const std::string lower = unicode::to_lower(utf8_of(cp));
  if (lower.empty()) return;
  size_t len = 0;
  unicode::append_utf8(out, unicode::decode_at(lower, 0, len));
}

void strip_underscores(std::string& s) {
  // Empty or all-underscore text becomes empty; "__a_b__" becomes "a_b".
  const size_t first = s.find_first_not_of('_');
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(s.find_last_not_of('_') + 1);
  s.erase(0, first);
}

// Reserved words compared in lower case.
constexpr auto kReservedTypeWords = std::to_array<std::string_view>({
    "syntax", "package", "message", "service", "rpc",    "enum",   "import", "option",
    "returns", "stream", "reserved", "bool",  "string", "bytes",  "double", "float",
    "int32",  "int64",   "uint32",  "uint64", "true",   "false",
});

bool is_reserved_type_word(std::string_view name) {
  // Case-insensitive, so "Message" and "INT32" both count as reserved.
  std::string lower = ascii_lower(name);
  return std::find(kReservedTypeWords.begin(), kReservedTypeWords.end(), lower) != kReservedTypeWords.end();
}

}  // namespace

std::string proto_field_name(std::string_view text) {
  std::string out;
  bool after_upper = false;
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 0;
    const char32_t cp = unicode::decode_at(text, pos, len);
    const bool first = pos == 0;
    pos += len;
    // Upper case means ASCII A to Z, or a code point from U+00C0 through U+1F3FF that
    // unicode::is_uppercase accepts.
    const bool upper = (cp >= U'A' && cp <= U'Z') || (cp >= 0xC0 && cp <= 0x1F3FF && unicode::is_uppercase(cp));
    if (upper) {
      // "userId" gives "user_id", "HTTPServer" gives "httpserver", and "order-Total" gives
      // "order_total" because the separator's underscore is already there.
      if (!first && !after_upper && (out.empty() || out.back() != '_')) out.push_back('_');
      append_first_lower(out, cp);
      after_upper = true;
    } else if (unicode::is_alphanumeric(cp)) {
      unicode::append_utf8(out, cp);
      after_upper = false;
    } else {
      after_upper = false;
      // A run of separators leaves a single underscore, and none is written at the start.
      if (!out.empty() && out.back() != '_') out.push_back('_');
    }
  }
  strip_underscores(out);
  return out;
}

std::string to_snake_case(std::string_view text) {
  std::string out;
  bool after_upper = false;
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 0;
    const char32_t cp = unicode::decode_at(text, pos, len);
    const bool first = pos == 0;
    pos += len;
    if ((cp >= U'A' && cp <= U'Z') || unicode::is_uppercase(cp)) {
      if (!first && !after_upper) out.push_back('_');
      append_first_lower(out, cp);
      after_upper = true;
    } else if (unicode::is_alphanumeric(cp)) {
      unicode::append_utf8(out, cp);
      after_upper = false;
    } else {
      after_upper = false;
      if (!out.empty() && out.back() != '_') out.push_back('_');
    }
  }
  strip_underscores(out);
  return out;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  size_t len = 0;
  const char32_t cp = unicode::decode_at(text, 0, len);
  std::string out = cp < 0x80 ? unicode::to_upper(text.substr(0, 1)) : unicode::to_upper(utf8_of(cp));
  out.append(text.substr(len));
  return out;
}

std::string proto_type_name(std::string_view text) {
  std::string joined;
  size_t piece_start = std::string_view::npos;
  // The loop steps once past the end so that the last piece is flushed. At that step len stays 1
  // and decode_at is skipped by the short-circuit.
  for (size_t pos = 0; pos <= text.size();) {
    size_t len = 1;
    const bool split = pos == text.size() || !unicode::is_alphanumeric(unicode::decode_at(text, pos, len));
    if (split) {
      if (piece_start != std::string_view::npos) {
        // Only each piece's first character is raised: "order line-item" gives "OrderLineItem" and
        // "HTTP server" gives "HTTPServer".
        joined += capitalize_first(text.substr(piece_start, pos - piece_start));
        piece_start = std::string_view::npos;
      }
    } else if (piece_start == std::string_view::npos) {
      piece_start = pos;
    }
    pos += len;
  }
  // Text with no alphanumeric character, such as "--", has no pieces.
  if (joined.empty()) return "QelUnnamed";

  std::string name;
  size_t len = 0;
  const char32_t lead = unicode::decode_at(joined, 0, len);
  // "3d model" gives "Qel3dModel", because an identifier may not start with a digit or a non-ASCII
  // character.
  if (!is_ascii_letter(lead) && lead != U'_') name = "Qel";
  for (char c : joined) {
    const auto u = static_cast<unsigned char>(c);
    // The filter is byte-wise, so every byte of a non-ASCII character is dropped: "Über" gives
    // "Qelber".
    if (is_ascii_letter(u) || is_ascii_digit(u) || c == '_') name.push_back(c);
  }
  if (name.empty()) return "QelUnnamed";
  // "message" gives "QelMessage" and "int32" gives "QelInt32".
  if (is_reserved_type_word(name)) return "Qel" + name;
  return name;
}

ProtoFieldType scalar_for_json_value(const json::Value& value) {
  // Both integer kinds map to int64 and F64 maps to double. Any other kind, strings and arrays
  // included, maps to string.
  switch (value.kind()) {
    case json::Kind::Bool: return ProtoFieldType::scalar(ProtoScalar::Bool);
    case json::Kind::U64:
    case json::Kind::I64: return ProtoFieldType::scalar(ProtoScalar::Int64);
    case json::Kind::F64: return ProtoFieldType::scalar(ProtoScalar::Double);
    default: return ProtoFieldType::scalar(ProtoScalar::String);
  }
}

// Each underscore is dropped and the next lower-case ASCII letter raised: "foo_bar" gives
// "fooBar", "foo_2" gives "foo2", and a trailing underscore vanishes.
std::string proto_json_name(std::string_view field_name) {
  std::string out;
  bool capitalize_next = false;
  for (char c : field_name) {
    if (c == '_') {
      capitalize_next = true;
    } else if (capitalize_next) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      capitalize_next = false;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace mq::projection::protobuf
