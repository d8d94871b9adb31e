// Where a projection puts the files it generates: a caller-owned map in
// memory, or a directory on disk that nothing written may leave.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection {

// Path to contents, ordered by the bytes of the path.
using ArtifactMap = std::map<std::string, std::string, std::less<>>;

class ArtifactSink {
 public:
  // Files go into `files` under `prefix` + path (plain concatenation). The
  // map must outlive the sink.
  static ArtifactSink in_memory(std::string prefix, ArtifactMap& files);
  // Files go below the directory `root`.
  static ArtifactSink on_disk(std::string root);

  // In memory: stores a copy (a repeated path replaces), never fails. On
  // disk: creates missing directories and creates or replaces the file;
  // the failures (ProjectionError) read
  //   "Cannot resolve output root '{}': {}"
  //   "Security: output path '{}' escapes output directory"
  //   "failed to create {}: {}"
  //   "failed to write {}: {}"
  ExportStatus write(std::string_view path, std::string_view contents);

 private:
  ArtifactSink(std::string text, ArtifactMap* files) : text_(std::move(text)), files_(files) {}
  std::string text_;             // the prefix in memory, the root on disk
  ArtifactMap* files_ = nullptr; // null on disk
};

// Writes `contents` to `path` below `root` (the on-disk mode of the sink).
ExportStatus write_file_beneath(std::string_view root, std::string_view path, std::string_view contents);

}  // namespace mq::projection
