// The pack operations on JSON texts, as the module functions offer them.
// Each error names the argument that failed; its message() is the complete
// text, the argument's "Invalid ... JSON: " included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "semantic_pack/pack.h"
#include "semantic_pack/pack_argument_error.h"
#include "support/expected.h"

namespace mq::pack {

// A pack argument read from its JSON text; the error (InvalidPack) holds
// the reader's failure.
Expected<SemanticPack, PackArgumentError> read_pack_argument(std::string_view pack_json);

// The content hash of a pack text.
Expected<std::string, PackArgumentError> compute_pack_hash(std::string_view pack_json);
// Self-validation findings, each as compact JSON, in the order found.
Expected<std::vector<std::string>, PackArgumentError> validate_semantic_pack(std::string_view pack_json);

}  // namespace mq::pack
