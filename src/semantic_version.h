// Version triples carried by entities and policies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/json_value.h"

namespace mq {

struct SemanticVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  // "major.minor.patch"; each part optionally "+" then ASCII digits.
  // Errors: "Version must be in format major.minor.patch",
  // "Invalid major version", "Invalid minor version", "Invalid patch version".
  static Expected<SemanticVersion> parse(std::string_view text);

  // {"major": .., "minor": .., "patch": ..}
  json::Value to_json() const;
  // Accepts the object form or a three-element array. The error is the typed
  // reader's message without its position (the caller knows where it was).
  static Expected<SemanticVersion> from_json(const json::Value& v);

  std::string to_string() const;  // "1.2.3"
  bool operator==(const SemanticVersion&) const = default;
};

// How the typed reader names an unexpected JSON value: "string \"x\"",
// "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map".
std::string describe_json_unexpected(const json::Value& v);

}  // namespace mq
