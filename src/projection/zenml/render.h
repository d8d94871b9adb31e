// The text of the six files of a ZenML pipeline package.
#pragma once

#include <string>
#include <string_view>

#include "projection/artifact_files.h"
#include "projection/zenml/pipeline.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::zenml {

// The three banner comment lines of the Python files.
std::string zenml_file_header(const ZenmlPipeline& pipeline, std::string_view description);

std::string render_zenml_pipeline_py(const ZenmlPipeline& pipeline);
std::string render_zenml_steps_py(const ZenmlPipeline& pipeline);
std::string render_zenml_run_py(const ZenmlPipeline& pipeline);
std::string render_zenml_requirements(const ZenmlPipeline& pipeline);
ExportResult<std::string> render_zenml_config(const ZenmlPipeline& pipeline);
std::string render_zenml_readme(const ZenmlPipeline& pipeline);

// The six files in their write order; fails only when the configuration
// cannot be written.
ExportResult<ArtifactFiles> zenml_package_files(const ZenmlPipeline& pipeline);

}  // namespace mq::projection::zenml
