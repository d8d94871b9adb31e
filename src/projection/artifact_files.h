// Generated files as (path, contents) pairs, written into a sink in order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "projection/artifact_sink.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection {

using ArtifactFiles = std::vector<std::pair<std::string, std::string>>;

// Writes each file in order; the first refused write ends with the sink's
// error (the files before it stay written). The paths written, in order.
ExportResult<std::vector<std::string>> write_artifact_files(ArtifactSink& sink, const ArtifactFiles& files);

}  // namespace mq::projection
