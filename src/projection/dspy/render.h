// The text of the five files of a DSPy program, from its capability.
#pragma once

#include <string>
#include <string_view>

#include "projection/artifact_files.h"
#include "projection/dspy/capability.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::dspy {

// The three banner comment lines of the Python files (no empty line after).
std::string dspy_file_header(const DspyCapability& capability, std::string_view description);

std::string render_dspy_program_py(const DspyCapability& capability);
std::string render_dspy_metric_py(const DspyCapability& capability);
std::string render_dspy_optimize_py(const DspyCapability& capability);
ExportResult<std::string> render_dspy_config(const DspyCapability& capability);
std::string render_dspy_readme(const DspyCapability& capability);

// The five files in their write order; fails only when the configuration
// cannot be written.
ExportResult<ArtifactFiles> dspy_program_files(const DspyCapability& capability);

}  // namespace mq::projection::dspy
