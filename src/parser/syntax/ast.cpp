/*
 * Gives each declaration kind a text tag, and finds the declaration inside an export. Both work
 * from the variant's index or alternative.
 */
#include "parser/syntax/ast.h"

namespace mq::ast {

namespace {
constexpr const char* kKindNames[] = {
    "Export", "Entity", "Resource", "Flow", "Pattern", "Role", "Relation", "RoleBinding",
    "Dimension", "UnitDeclaration", "Policy", "Instance", "ConceptChange", "Metric",
    "MappingDecl", "ProjectionDecl", "Cell", "SystemDependency", "Runtime", "Tool",
    "DependencySet", "Service", "Mount", "Endpoint", "NetworkFlow", "Credential",
    "Record", "Enum", "Operation",
};
// This fails to compile if a kind is added to Declaration without a name here. The names must stay
// in the variant's order.
static_assert(std::size(kKindNames) == std::variant_size_v<Declaration>);
}  // namespace

const char* kind_name(const Declaration& d) { return kKindNames[d.index()]; }

const Declaration& unwrap_export(const Declaration& d) {
  // Only one level is unwrapped. An export with an empty box returns the export itself.
  if (const auto* e = std::get_if<ExportDecl>(&d); e && e->declaration) return e->declaration->node;
  return d;
}

}  // namespace mq::ast
