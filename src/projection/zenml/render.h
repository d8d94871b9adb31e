// The text of the six files of a ZenML pipeline package.
#pragma once

#include <string>
#include <string_view>

#include "projection/artifact_sink.h"
#include "projection/zenml/pipeline.h"
#include "support/expected.h"

namespace mq::projection::zenml {

// The three banner comment lines of the Python files.
std::string zenml_file_header(const ZenmlPipeline& pipeline, std::string_view description);

std::string render_zenml_pipeline_py(const ZenmlPipeline& pipeline);
std::string render_zenml_steps_py(const ZenmlPipeline& pipeline);
std::string render_zenml_run_py(const ZenmlPipeline& pipeline);
std::string render_zenml_requirements(const ZenmlPipeline& pipeline);
Expected<std::string> render_zenml_config(const ZenmlPipeline& pipeline);
std::string render_zenml_readme(const ZenmlPipeline& pipeline);

// Writes the six files in their order; the first failure ends it.
Status write_zenml_package(const ZenmlPipeline& pipeline, projection::ArtifactSink& sink);

}  // namespace mq::projection::zenml
