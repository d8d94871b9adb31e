// A validation run against one pack: the signature gate, self-validation,
// ordered findings and a status by validation mode.
#pragma once

#include <string>
#include <string_view>

#include "semantic_pack/options.h"
#include "semantic_pack/pack.h"
#include "semantic_pack/validation_result.h"
#include "semantic_pack/pack_argument_error.h"
#include "support/expected.h"

namespace mq::pack {

// `source` names the validated input; it enters only the input hash.
SemanticValidationResult validate_with_pack(const SemanticPack& pack, std::string_view source,
                                            const ValidationOptions& options);

// The pack is read first (InvalidPack), then the options (InvalidOptions).
Expected<std::string, PackArgumentError> validate_graph_with_pack(std::string_view pack_json, std::string_view source,
                                               std::string_view options_json);

}  // namespace mq::pack
