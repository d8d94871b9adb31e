// The nine files of a Lean 4 package, written from what it states.
#pragma once

#include <string_view>

#include "projection/artifact_files.h"
#include "projection/lean/model.h"

namespace mq::projection::lean {

// (path, contents) in writing order, each Lean file under the banner naming
// the model and its creation time.
ArtifactFiles render_lean_package(const LeanPackage& package, std::string_view model_ref, std::string_view created);

}  // namespace mq::projection::lean
