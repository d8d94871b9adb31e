// The capability of a DSPy program: the learning context made into the
// description the program is rendered from.
#pragma once

#include "projection/ai_context.h"
#include "projection/dspy/capability.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::dspy {

// The capability of a context: the signature name must not be reserved and
// a decisive case must exist.
ExportResult<DspyCapability> build_dspy_capability(const ai::AiLearningContext& context);

}  // namespace mq::projection::dspy
