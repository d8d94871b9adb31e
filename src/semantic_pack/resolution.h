// Concept resolution: a raw term resolved against one pack.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic_pack/diagnostic.h"
#include "semantic_pack/enums.h"
#include "semantic_pack/pack.h"
#include "semantic_pack/pack_argument_error.h"
#include "support/expected.h"

namespace mq::pack {

struct ConceptResolution {
  std::optional<SemanticDiagnosticCode> diagnostic_code;
  std::string message;
  std::optional<std::string> resolved_concept_id;
  SemanticTruth semantic_truth = SemanticTruth::Unknown;
  std::vector<Suggestion> suggestions;

  // One compact object, keys in byte order, absent members as null and the
  // truth capitalised ("Valid", "Invalid", "Unknown").
  std::string to_json() const;
};

ConceptResolution resolve_concept(std::string_view raw_text, const SemanticPack& pack);

// The whole operation on JSON texts: the pack is read first (InvalidPack),
// then the options (InvalidOptions), which are checked but change nothing.
Expected<std::string, PackArgumentError> resolve_concept_json(std::string_view raw_text, std::string_view pack_json,
                                           std::string_view options_json);

}  // namespace mq::pack
