// The order in which an operation's clauses are printed.
#pragma once

#include <cstddef>
#include <vector>

#include "parser/syntax/ast.h"

namespace mq::formatter {

// Indexes into `op.clauses`. When the operation has a clause of each of the
// fourteen groups (intent, direction, actor, access, input, output, state,
// effect, transaction, failure, idempotency, concurrency, evidence,
// lifecycle), group by group in that order, each group's clauses as written;
// otherwise every clause as written.
std::vector<size_t> printed_clause_order(const ast::OperationDecl& op);

}  // namespace mq::formatter
