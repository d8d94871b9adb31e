// Role references inside a policy's syntax-tree JSON replaced by the
// concept ids of the roles they name.
#pragma once

#include <cstddef>

#include "module/resolution_context.h"
#include "support/json_value.h"

namespace mq::modules {

// Every object {"type": "RoleReference", "role": text} in `value` whose
// role resolves in module `module_index` gets the role's concept id text as
// its "role"; unresolved ones stay as written. Walks with an explicit
// stack, whatever the depth.
void resolve_role_references(json::Value& value, const ResolutionContext& ctx, size_t module_index);

}  // namespace mq::modules
