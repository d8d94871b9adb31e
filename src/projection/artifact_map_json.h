// The JSON text of an artifact map, the form in which exports hand their
// files to Python.
#pragma once

#include <string>

#include "projection/artifact_sink.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection {

// One compact JSON object: paths as member names in byte order, contents as
// string values. Fails when a path or a contents text is not well-formed
// UTF-8, which JSON text cannot carry.
ExportResult<std::string> artifact_map_to_json(const ArtifactMap& files);

}  // namespace mq::projection
