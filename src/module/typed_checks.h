// Checks of the declarations that carry a typed shape (enums, entities with
// a field body, and records in contract mode), and the typed contracts built
// from them.
#pragma once

#include <vector>

#include "graph/contract/contracts.h"
#include "module/application_record.h"
#include "module/diagnostic.h"
#include "module/resolution_context.h"

namespace mq::modules {

enum class CheckMode { Graph, Contract };

struct TypedContracts {
  std::vector<EnumContract> enums;
  std::vector<ApplicationRecord> records;  // contract mode only
  std::vector<EntityContract> entities;
};

// Walks the closure's declaration index in order; appends contracts to `out`
// and problems (unsorted) to `diagnostics`.
void check_typed_declarations(const ResolutionContext& ctx, CheckMode mode, TypedContracts& out,
                              Diagnostics& diagnostics);

}  // namespace mq::modules
