// The LLM dataset family: chat-format records grounded in the model and in
// the resolver-decided authority cases, split deterministically.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "projection/ai_context.h"
#include "projection/artifact_sink.h"
#include "support/expected.h"

namespace mq::ai {

// Writes the three split files, the manifest and the three reports; returns
// the paths written, relative to the sink's prefix, in writing order.
Expected<std::vector<std::string>> generate_llm_dataset(const AiLearningContext& context,
                                                        projection::ArtifactSink& sink);

// Each id, with ` ("description")` when its summary has one, joined by "; ".
std::string governing_policies_text(const std::map<std::string, PolicySummary>& summaries,
                                    const std::vector<std::string>& policy_ids);

// role_ref, resource_ref, then the applicable policy ids, sorted by bytes.
std::vector<std::string> case_source_refs(const AuthorityCase& c);

std::string replace_underscores(std::string text);

}  // namespace mq::ai
