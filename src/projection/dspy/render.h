// The text of the five files of a DSPy program, from its capability.
#pragma once

#include <string>
#include <string_view>

#include "projection/artifact_sink.h"
#include "projection/dspy/capability.h"
#include "support/expected.h"

namespace mq::projection::dspy {

// The three banner comment lines of the Python files (no empty line after).
std::string dspy_file_header(const DspyCapability& capability, std::string_view description);

std::string render_dspy_program_py(const DspyCapability& capability);
std::string render_dspy_metric_py(const DspyCapability& capability);
std::string render_dspy_optimize_py(const DspyCapability& capability);
Expected<std::string> render_dspy_config(const DspyCapability& capability);
std::string render_dspy_readme(const DspyCapability& capability);

// Writes the five files in their order; the first failure ends it.
Status write_dspy_program(const DspyCapability& capability, projection::ArtifactSink& sink);

}  // namespace mq::projection::dspy
