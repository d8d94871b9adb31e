/*
 * Serializes an artifact map into one compact JSON object. Every path and contents text is checked
 * for well-formed UTF-8 first, so no output is built when any of them is bad.
 */
#include "projection/artifact_map_json.h"

#include "support/json_write.h"
#include "support/unicode.h"
#include "projection/projection_error.h"

namespace mq::projection {

ExportResult<std::string> artifact_map_to_json(const ArtifactMap& files) {
  // The estimate starts at 2 for the braces. Each entry adds its two lengths plus 6: four quotes,
  // a colon and a comma.
  size_t size = 2;
  for (const auto& [path, contents] : files) {
    if (!unicode::is_valid_utf8(path)) return unexpected(ProjectionError::of(ProjectionError::Kind::ArtifactPathUtf8));
    if (!unicode::is_valid_utf8(contents)) {
      return unexpected(ProjectionError::of(ProjectionError::Kind::ArtifactContentsUtf8, path));
    }
    size += path.size() + contents.size() + 6;
  }
  std::string out;
  // The extra sixteenth leaves room for escapes; for example, an estimate of 160 reserves 170
  // bytes.
  out.reserve(size + size / 16);
  out.push_back('{');
  bool first = true;
  for (const auto& [path, contents] : files) {
    if (!first) out.push_back(',');
    first = false;
    json::write_string(out, path);
    out.push_back(':');
    json::write_string(out, contents);
  }
  out.push_back('}');
  return out;
}

}  // namespace mq::projection
