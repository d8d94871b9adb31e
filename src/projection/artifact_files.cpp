/*
 * Writes generated files into a sink in order, stopping at the first refused write; on success it
 * returns every path written, in order.
 */
#include "projection/artifact_files.h"

namespace mq::projection {

ExportResult<std::vector<std::string>> write_artifact_files(ArtifactSink& sink, const ArtifactFiles& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& [path, contents] : files) {
    ExportStatus written = sink.write(path, contents);
    if (!written) return unexpected(std::move(written).error());
    paths.push_back(path);
  }
  return paths;
}

}  // namespace mq::projection
