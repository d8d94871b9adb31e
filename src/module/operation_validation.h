// An operation declaration checked and turned into its operation contract:
// first whether it is generation-ready (every clause group once, in order,
// with consistent actor, access, effect and transaction), then its
// references, failures, strategies, state mapping and policy bindings.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "module/contract_index.h"
#include "module/diagnostic.h"
#include "module/operation_contract.h"
#include "module/resolution_context.h"
#include "module/typed_checks.h"
#include "parser/syntax/ast.h"

namespace mq::modules {

// Failure codes met so far in one resolution, shared by all its operations.
using FailureCodes = std::set<std::string, std::less<>>;

// The generation-readiness reasons of an operation, in their fixed order;
// empty when it is ready.
std::vector<std::string> operation_readiness_reasons(const ast::OperationDecl& op);

// Whether `code` is one or more runs of a-z and 0-9 joined by single
// underscores.
bool is_lower_snake_case(std::string_view code);

// The operation's contract, or nothing when a diagnostic was appended to
// `diagnostics`. `contracts` finds the records and entity contracts built so
// far; `codes` grows by every failure code of the operation.
std::optional<OperationContract> build_operation_contract(const ResolutionContext& ctx,
                                                          const ContractIndex& contracts,
                                                          const DeclarationSite& site, const ast::OperationDecl& op,
                                                          const DiagnosticLocation& at, FailureCodes& codes,
                                                          Diagnostics& diagnostics);

}  // namespace mq::modules
