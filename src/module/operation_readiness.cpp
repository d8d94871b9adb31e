// Phase one of operation validation: the clause groups and the pairings
// that must hold before any reference is looked at.
#include <array>

#include "module/operation_validation.h"
#include "support/unicode.h"

namespace mq::modules {

namespace {

using K = ast::OperationClause::Kind;

// Group names in canonical clause order. A group's index is both its position here and its rank in
// the ordering check, so group_of must return these same indices.
constexpr std::array<std::string_view, 14> kGroups{
    "intent", "direction", "actor",   "access",      "input",       "output",   "state",
    "effect", "transaction", "failure", "idempotency", "concurrency", "evidence", "lifecycle",
};
// Index of "failure" in kGroups. It is the only group allowed to repeat; every other group must
// appear exactly once.
constexpr size_t kFailureGroup = 9;

// Several clause kinds share one group. For example, AccessPublic and AccessPolicyGoverned both
// map to 3, so writing one of each is reported as a duplicate access clause.
size_t group_of(K kind) {
  switch (kind) {
    case K::Intent: return 0;
    case K::Direction: return 1;
    case K::Actor: return 2;
    case K::AccessPublic: case K::AccessPolicyGoverned: return 3;
    case K::Input: return 4;
    case K::Output: return 5;
    case K::State: return 6;
    case K::Effect: return 7;
    case K::Transaction: return 8;
    case K::Failure: return 9;
    case K::IdempotencyKeyed: case K::IdempotencyInherent: case K::IdempotencyNotApplicable: return 10;
    case K::ConcurrencyUnique: case K::ConcurrencyOptimistic: case K::ConcurrencyReadSnapshot: return 11;
    case K::EvidenceOperationTrace: return 12;
    case K::LifecycleSynchronousRequestResponse: return 13;
  }
  return 0;
}

}  // namespace

// Collects every reason rather than stopping at the first, so a single diagnostic can list them
// all.
std::vector<std::string> operation_readiness_reasons(const ast::OperationDecl& op) {
  std::vector<std::string> reasons;
  std::array<size_t, kGroups.size()> counts{};
  for (const auto& c : op.clauses) ++counts[group_of(c.kind)];
  for (size_t g = 0; g < kGroups.size(); ++g) {
    if (counts[g] == 0)
      reasons.push_back("missing " + std::string(kGroups[g]) + " clause");
    else if (counts[g] > 1 && g != kFailureGroup)
      reasons.push_back("duplicate " + std::string(kGroups[g]) + " clause");
  }
  // Groups must never decrease along the clause list. Repeated failure clauses share group 9 and
  // so keep the order valid. For example, groups 0,1,3,2 fail at 2 < 3. Only the first violation
  // is reported.
  size_t highest = 0;
  for (const auto& c : op.clauses) {
    size_t g = group_of(c.kind);
    if (g < highest) {
      reasons.push_back("clauses out of canonical order");
      break;
    }
    highest = g;
  }
  // When a group is duplicated, the last clause of that kind sets these values; the duplicate
  // itself was already reported above.
  bool anonymous = false, has_public = false, has_access = false;
  const std::string* effect = nullptr;
  const std::string* transaction = nullptr;
  for (const auto& c : op.clauses) {
    switch (c.kind) {
      case K::Intent:
        if (unicode::is_blank(c.text)) reasons.push_back("intent text is empty");
        break;
      case K::Direction:
        if (c.word != "inbound") reasons.push_back("direction '" + c.word + "' is unsupported in v0.1");
        break;
      case K::Actor: anonymous = c.actor == "anonymous"; break;
      case K::AccessPublic: has_public = has_access = true; break;
      case K::AccessPolicyGoverned: has_access = true; break;
      case K::Effect: effect = &c.word; break;
      case K::Transaction: transaction = &c.word; break;
      default: break;
    }
  }
  // Fires only when some access clause exists and none of them is public. A missing access group
  // was already reported as missing.
  if (anonymous && !has_public && has_access) reasons.push_back("actor anonymous is legal only with access public");
  // Creates and mutates require single_aggregate; reads requires read_only. An effect word outside
  // these three adds no pairing reason here.
  if (effect && transaction) {
    const bool write = *effect == "creates" || *effect == "mutates";
    if (write && *transaction != "single_aggregate")
      reasons.push_back("transaction '" + *transaction +
                        "' does not pair with a write effect; single_aggregate is required");
    else if (*effect == "reads" && *transaction != "read_only")
      reasons.push_back("transaction '" + *transaction + "' does not pair with effect reads; read_only is required");
  }
  return reasons;
}

// Accepts segments of a-z and 0-9 joined by single underscores. "missing_state" and "2fa" pass;
// "", "_x", "x_", "a__b" and "Bad" fail.
bool is_lower_snake_case(std::string_view code) {
  if (code.empty()) return false;
  bool segment_empty = true;
  for (char ch : code) {
    if (ch == '_') {
      if (segment_empty) return false;
      segment_empty = true;
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      segment_empty = false;
    } else {
      return false;
    }
  }
  return !segment_empty;
}

}  // namespace mq::modules
