// Multi-module sources as one JSON object mapping logical paths to source
// text: the public boundary budget, reading into a map keyed by normalised
// logical ids, and the normalisation of logical paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/diagnostic.h"
#include "support/expected.h"

namespace mq::modules {

inline constexpr size_t kMaxSourcesBytes = 2097152;
inline constexpr size_t kMaxSourceModules = 256;

// Nothing when within budget, else one or two artifact_schema_violation
// diagnostics (bytes first). Only counts; never fails on malformed text.
Diagnostics check_sources_budget(std::string_view sources_json);
// The same from the counts: the encoded length in bytes and the number of
// JSON strings (keys and values) it holds.
Diagnostics check_sources_budget(size_t bytes, size_t strings);

// Logical id to source text, in the order of the members of sources_json.
class SourceMap {
 public:
  using Entry = std::pair<std::string, std::string>;

  SourceMap() = default;
  // Entries whose ids are already normalised logical ids, distinct.
  explicit SourceMap(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  static Expected<SourceMap, Diagnostics> parse_json(std::string_view sources_json);

  const std::vector<Entry>& entries() const { return entries_; }
  // The source text of a logical id, or null.
  const std::string* find(std::string_view id) const;
  size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};

// Why a logical path does not name a source.
struct LogicalPathError {
  enum class Kind : uint8_t { Empty, Backslash, Absolute, EmptySegment, EscapesRoot, ResolvesToRoot };
  Kind kind = Kind::Empty;

  std::string message() const;
};

// NFC, then the segment walk.
Expected<std::string, LogicalPathError> normalize_logical_path(std::string_view path);

// The text before the last "/", or "" when there is none.
std::string logical_parent_dir(std::string_view id);

}  // namespace mq::modules
