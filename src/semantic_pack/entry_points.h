// The pack operations on JSON texts, as the module functions offer them.
// Each error is the complete message, its operation's prefix included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "semantic_pack/pack.h"
#include "support/expected.h"

namespace mq::pack {

// A pack argument read from its JSON text; the error is the reader's
// message after "Invalid pack JSON: ", the one place that prefix is written.
Expected<SemanticPack> read_pack_argument(std::string_view pack_json);

// The content hash of a pack text.
Expected<std::string> compute_pack_hash(std::string_view pack_json);
// Self-validation findings, each as compact JSON, in the order found.
Expected<std::vector<std::string>> validate_semantic_pack(std::string_view pack_json);

}  // namespace mq::pack
