/*
 * Reads, writes and prints version triples. parse splits the text on dots and checks the parts one
 * at a time, stopping at the first part that fails. to_json and the typed-record table both give
 * the object form. from_json reads through the typed reader and keeps only the error's message.
 */
#include "identity/semantic_version.h"

#include <array>
#include <vector>

#include "support/digits.h"
#include "support/json_record.h"

namespace mq {

std::string VersionError::message() const {
  switch (kind) {
    case Kind::Format: return "Version must be in format major.minor.patch";
    case Kind::Major: return "Invalid major version";
    case Kind::Minor: return "Invalid minor version";
    case Kind::Patch: return "Invalid patch version";
  }
  // Reached only when kind holds a value outside the four enumerators; the message is then empty.
  return {};
}

Expected<SemanticVersion, VersionError> SemanticVersion::parse(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Every dot splits the text, so a text without dots gives one part. "1.2." gives three parts
  // with an empty last one, which passes the count check and leaves the patch check to decide.
  // Only exactly three parts pass the format check.
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  if (parts.size() != 3) return unexpected(VersionError{VersionError::Kind::Format});
  // Parts are checked in the order major, minor, patch, so "x.y.1" reports Major, not Minor.
  auto major = parse_plus_digits_u32(parts[0]);
  if (!major) return unexpected(VersionError{VersionError::Kind::Major});
  auto minor = parse_plus_digits_u32(parts[1]);
  if (!minor) return unexpected(VersionError{VersionError::Kind::Minor});
  auto patch = parse_plus_digits_u32(parts[2]);
  if (!patch) return unexpected(VersionError{VersionError::Kind::Patch});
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
  auto read = json::from_value<SemanticVersion>(v);
  if (!read) return unexpected(read.error().message());
  return *read;
}

// A function-local static, built on the first call and shared by every later call.
const json::Record<SemanticVersion>& json_record(const SemanticVersion*) {
  static const json::Record<SemanticVersion> record("SemanticVersion", {
      json::required("major", &SemanticVersion::major),
      json::required("minor", &SemanticVersion::minor),
      json::required("patch", &SemanticVersion::patch),
  });
  return record;
}

std::string SemanticVersion::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace mq
