// Version triples carried by entities and policies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/json_value.h"

namespace mq {

// Why a version text does not read: it is not three dotted parts, or the
// named part is not a number.
struct VersionError {
  enum class Kind : uint8_t { Format, Major, Minor, Patch };
  Kind kind = Kind::Format;

  std::string message() const;
};

struct SemanticVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  // "major.minor.patch"; each part optionally "+" then ASCII digits.
  static Expected<SemanticVersion, VersionError> parse(std::string_view text);

  // {"major": .., "minor": .., "patch": ..}
  json::Value to_json() const;
  // Accepts the object form or a three-element array. The error is the typed
  // reader's message without its position (the caller knows where it was).
  // Inside a record read from text, a SemanticVersion field reads through
  // json_record below and its errors carry positions.
  static Expected<SemanticVersion> from_json(const json::Value& v);

  std::string to_string() const;  // "1.2.3"
  bool operator==(const SemanticVersion&) const = default;
};

namespace json {
template <class T>
class Record;
}
// The typed-record table: major, minor, patch, each a required u32.
const json::Record<SemanticVersion>& json_record(const SemanticVersion*);

}  // namespace mq
