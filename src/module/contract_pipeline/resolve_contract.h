// Resolution of an in-memory source map into one application-contract
// document: budget, source map, closure, typed checks, operation contracts,
// semantic closure and hashes, stopping at the first phase with problems.
#pragma once

#include <string_view>

#include "module/contract_pipeline/contract_document.h"
#include "module/diagnostic.h"
#include "module/operation_contract.h"
#include "module/resolution_context.h"
#include "support/expected.h"

namespace mq::modules {

// The typed contracts (contract mode) and the operation contracts of a
// closure, sorted; or every diagnostic of both checks, sorted.
Expected<ApplicationContract, Diagnostics> build_application_contract(const ResolutionContext& ctx);

// The document, or every problem of the first phase that had any (never
// empty). The same inputs always give the same document.
Expected<ApplicationContractDocument, Diagnostics> resolve_application_contract(std::string_view entry_logical_path,
                                                                               std::string_view sources_json);

}  // namespace mq::modules
