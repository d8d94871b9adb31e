// Policy and expression JSON in the form writers give it, read without the
// generic record kit: objects whose members are the known ones, each once,
// enumeration names as strings, a quantity's value as a string. A policy is
// read on every evaluation, and with cold caches the kit's tables and
// callbacks cost more than evaluating a simple policy over thousands of
// records; this reader runs a few kilobytes of code instead.
//
// Anything else (the array form, an unknown or repeated member, a fault of
// any kind) is declined with nullopt, and the caller reads the text again
// with the full reader, whose results and errors stay the only ones reported.
// What this reader accepts, it reads to the same value the full reader gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/semantic_version.h"
#include "policy/expression.h"
#include "policy/expression_json.h"
#include "policy/policy.h"
#include "support/json_read.h"

namespace mq {

// A policy's members as either reader reads them.
struct PolicyFields {
  Uuid id;
  std::string name;
  std::string ns;
  SemanticVersion version;
  ExpressionSlot expression;
  Modality modality = Modality::Obligation;
  PolicyKind kind = PolicyKind::Constraint;
  int32_t priority = 0;
  std::optional<std::string> rationale;
  std::vector<std::string> tags;
};

// The policy of fields read in full (the expression present), keeping the
// id they give.
Policy policy_from_fields(PolicyFields&& fields);

std::optional<Policy> read_plain_policy(std::string_view text);
std::optional<Expression> read_plain_expression(std::string_view text);

// The full readers behind Policy::from_json and expression_from_json, which
// try the plain reader first.
PolicyExpected<Policy> read_policy_in_full(std::string_view text);
json::ReadResult<Expression> read_expression_in_full(std::string_view text);

}  // namespace mq
