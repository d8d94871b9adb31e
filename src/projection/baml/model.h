// The capability of a BAML project: the learning context made into the
// description the project is rendered from.
#pragma once

#include "projection/ai_context.h"
#include "projection/baml/capability.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::baml {

// The capability of a context; fails when the context holds no authority
// case (no policy names an action, or the model has no role or resource).
ExportResult<BamlCapability> build_baml_capability(const ai::AiLearningContext& context);

}  // namespace mq::projection::baml
