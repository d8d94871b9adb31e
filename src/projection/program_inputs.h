// What the three program generators (BAML, DSPy, ZenML) read alike from the
// learning context: policy lines, decision labels and the decisive-case rule.
#pragma once

#include <string>
#include <vector>

#include "projection/ai_context.h"

namespace mq::ai {

// "<id> [<modality>] (priority <n>) applies to { role=..., action=...,
// resource=... }" and ": <description>" when there is one.
std::string policy_summary_line(const PolicySummary& summary);

// One policy_summary_line per summary, in policy id order.
std::vector<std::string> policy_summary_lines(const AiLearningContext& context);

// The policy ids of the summaries, in order: a program's source references.
std::vector<std::string> policy_source_refs(const AiLearningContext& context);

// allow, deny, escalate, reject, and unknown last when included.
std::vector<std::string> program_decision_labels(bool include_unknown);

// A case labelled other than "unknown" (any case when unknown ones count).
bool has_decisive_case(const AiLearningContext& context, bool include_unknown);

// The NoDecisiveCase error of `generator`.
AiError no_decisive_case(std::string_view generator);

}  // namespace mq::ai
