/*
 * Maps each operation clause kind to one of fourteen print groups and derives the order in which
 * clauses print. Clauses are regrouped only when every group is present; otherwise the written
 * order is kept unchanged.
 */
#include "formatter/clause_order.h"

#include <array>

namespace mq::formatter {

namespace {

using Kind = ast::OperationClause::Kind;

// Sizes the presence array, so it must equal the number of distinct values clause_group returns, 0
// through 13.
constexpr size_t kGroupCount = 14;

size_t clause_group(Kind k) {
  switch (k) {
    case Kind::Intent: return 0;
    case Kind::Direction: return 1;
    case Kind::Actor: return 2;
    case Kind::AccessPublic:
    case Kind::AccessPolicyGoverned: return 3;
    case Kind::Input: return 4;
    case Kind::Output: return 5;
    case Kind::State: return 6;
    case Kind::Effect: return 7;
    case Kind::Transaction: return 8;
    case Kind::Failure: return 9;
    case Kind::IdempotencyKeyed:
    case Kind::IdempotencyInherent:
    case Kind::IdempotencyNotApplicable: return 10;
    case Kind::ConcurrencyUnique:
    case Kind::ConcurrencyOptimistic:
    case Kind::ConcurrencyReadSnapshot: return 11;
    case Kind::EvidenceOperationTrace: return 12;
    case Kind::LifecycleSynchronousRequestResponse: return 13;
  }
  // Reached only for a value outside the enumerators, which is then placed in the intent group.
  return 0;
}

}  // namespace

std::vector<size_t> printed_clause_order(const ast::OperationDecl& op) {
  std::array<bool, kGroupCount> present{};
  for (const auto& c : op.clauses) present[clause_group(c.kind)] = true;
  bool complete = true;
  // For example, an operation with no Failure clause leaves present[9] false, so its clauses print
  // in source order.
  for (bool p : present) complete = complete && p;

  std::vector<size_t> order;
  order.reserve(op.clauses.size());
  // For example, when all fourteen groups appear and Actor is written before Intent, Intent prints
  // first. A second Input clause prints right after the first Input clause, before any Output
  // clause.
  if (!complete) {
    for (size_t i = 0; i < op.clauses.size(); ++i) order.push_back(i);
    return order;
  }
  // Further clauses of a group stay with the first instead of being dropped.
  for (size_t g = 0; g < kGroupCount; ++g)
    for (size_t i = 0; i < op.clauses.size(); ++i)
      if (clause_group(op.clauses[i].kind) == g) order.push_back(i);
  return order;
}

}  // namespace mq::formatter
