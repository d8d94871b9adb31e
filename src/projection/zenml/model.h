// The pipeline of a ZenML package: the learning context made into the
// description the package is rendered from.
#pragma once

#include "projection/ai_context.h"
#include "projection/zenml/pipeline.h"

namespace mq::projection::zenml {

// The pipeline of a context, without the checks of export_zenml.
ZenmlPipeline build_zenml_pipeline(const ai::AiLearningContext& context);

}  // namespace mq::projection::zenml
