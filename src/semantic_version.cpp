/*
 * Reads version triples from "major.minor.patch" text, or from JSON as an object with the three
 * keys or a three-element array. It writes them back as text or as an object. Every part must fit
 * in an unsigned 32-bit value. Failures come back as messages, and describe_json_unexpected
 * supplies the wording for a JSON value of the wrong type.
 */
#include "semantic_version.h"

#include <array>
#include <optional>
#include <vector>

#include "support/debug_text.h"
#include "support/json_write.h"

namespace mq {
namespace {

// Accepts an optional '+' followed by one or more ASCII digits. Leading zeros pass, so "007" gives
// 7, while "+" alone, "-1" or " 1" fail. The check after each digit stops the 64-bit sum past
// 4294967295, so "4294967296" fails on its last digit without overflowing.
std::optional<uint32_t> parse_part(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Only U64 values within 32 bits pass. A value of kind I64 is always refused along with its
// number; other kinds are refused with a type description.
Expected<uint32_t> u32_from_json(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::U64:
      if (v.as_u64() > 0xFFFFFFFFull)
        return unexpected("invalid value: integer `" + std::to_string(v.as_u64()) + "`, expected u32");
      return static_cast<uint32_t>(v.as_u64());
    case json::Kind::I64:
      return unexpected("invalid value: integer `" + std::to_string(v.as_i64()) + "`, expected u32");
    default:
      return unexpected("invalid type: " + describe_json_unexpected(v) + ", expected u32");
  }
}

}  // namespace

Expected<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  if (parts.size() != 3) return unexpected(std::string("Version must be in format major.minor.patch"));
  auto major = parse_part(parts[0]);
  if (!major) return unexpected(std::string("Invalid major version"));
  auto minor = parse_part(parts[1]);
  if (!minor) return unexpected(std::string("Invalid minor version"));
  auto patch = parse_part(parts[2]);
  if (!patch) return unexpected(std::string("Invalid patch version"));
  return SemanticVersion{*major, *minor, *patch};
}

json::Value SemanticVersion::to_json() const {
  json::Object o;
  o.emplace("major", json::Value(major));
  o.emplace("minor", json::Value(minor));
  o.emplace("patch", json::Value(patch));
  return json::Value(std::move(o));
}

Expected<SemanticVersion> SemanticVersion::from_json(const json::Value& v) {
  static constexpr std::array<const char*, 3> kNames = {"major", "minor", "patch"};
  std::array<uint32_t, 3> out{};
  // Keys are read in the order major, minor, patch, and the first missing or bad one is reported;
  // other keys are ignored.
  if (v.is_object()) {
    for (size_t i = 0; i < 3; ++i) {
      const json::Value* m = v.find(kNames[i]);
      if (!m) return unexpected(std::string("missing field `") + kNames[i] + "`");
      auto n = u32_from_json(*m);
      if (!n) return unexpected(std::move(n).error());
      out[i] = *n;
    }
  } else if (v.is_array()) {
    const auto& a = v.as_array();
    for (size_t i = 0; i < 3; ++i) {
      // A short array reports its own length, so [1, 2] gives "invalid length 2". Extra elements
      // are reported only after the first three have been read.
      if (i >= a.size())
        return unexpected("invalid length " + std::to_string(a.size()) +
                          ", expected struct SemanticVersion with 3 elements");
      auto n = u32_from_json(a[i]);
      if (!n) return unexpected(std::move(n).error());
      out[i] = *n;
    }
    if (a.size() > 3) return unexpected(std::string("trailing characters"));
  } else {
    return unexpected("invalid type: " + describe_json_unexpected(v) + ", expected struct SemanticVersion");
  }
  return SemanticVersion{out[0], out[1], out[2]};
}

// Writes no sign or leading zeros, so parse reads the result back as the same triple.
std::string SemanticVersion::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string describe_json_unexpected(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case json::Kind::U64: return "integer `" + std::to_string(v.as_u64()) + "`";
    case json::Kind::I64: return "integer `" + std::to_string(v.as_i64()) + "`";
    case json::Kind::F64: return "floating point `" + json::double_text(v.as_f64()) + "`";
    case json::Kind::String: return "string " + debug_quote(v.as_string());
    case json::Kind::Array: return "sequence";
    case json::Kind::Object: return "map";
  }
  // Reached only for a kind outside the listed enumerators.
  return "null";
}

}  // namespace mq
