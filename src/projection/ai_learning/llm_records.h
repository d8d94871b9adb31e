// The records of the LLM dataset family: chat-format questions and answers
// grounded in the model and in the resolver-decided authority cases.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "projection/ai_context.h"

namespace mq::projection::ai_learning {

using AuthorityTuple = std::tuple<std::string, std::string, std::string>;

struct LlmRecord {
  std::string record_id;
  std::string family;
  std::string template_id;
  std::vector<std::string> subject_refs;
  std::string question;
  std::string answer;
  std::vector<std::string> source_refs;
  std::optional<std::string> label;
  std::optional<AuthorityTuple> authority_tuple;
  std::string generation_method;
  std::string review_status;
  std::string split;
};

// The records of the families named, family by family in a fixed order;
// ids and splits are left for the dataset to assign.
std::vector<LlmRecord> build_llm_records(const ai::AiLearningContext& context, const std::set<std::string>& families);

// Each id, with ` ("description")` when its summary has one, joined by "; ".
std::string governing_policies_text(const std::map<std::string, ai::PolicySummary>& summaries,
                                    const std::vector<std::string>& policy_ids);

// role_ref, resource_ref, then the applicable policy ids, sorted by bytes.
std::vector<std::string> case_source_refs(const ai::AuthorityCase& c);

std::string replace_underscores(std::string text);

}  // namespace mq::projection::ai_learning
