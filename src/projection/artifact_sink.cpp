/*
 * A sink picks its mode by whether it holds a map pointer. With one, writes land in that map;
 * without one, they go to files below the root.
 */
#include "projection/artifact_sink.h"

namespace mq::projection {

ArtifactSink ArtifactSink::in_memory(std::string prefix, ArtifactMap& files) {
  return ArtifactSink(std::move(prefix), &files);
}

ArtifactSink ArtifactSink::on_disk(std::string root) { return ArtifactSink(std::move(root), nullptr); }

ExportStatus ArtifactSink::write(std::string_view path, std::string_view contents) {
  if (!files_) return write_file_beneath(text_, path, contents);
  // The key is prefix plus path with no separator, so the prefix "out/" and the path "a.txt" give
  // the key "out/a.txt".
  std::string key = text_;
  key.append(path);
  files_->insert_or_assign(std::move(key), std::string(contents));
  return {};
}

}  // namespace mq::projection
