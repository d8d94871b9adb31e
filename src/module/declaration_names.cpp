/*
 * Gives each declaration its name and kind word, and collects the names a module exports. Both
 * lookups first look through an export wrapper with ast::unwrap_export, so an exported declaration
 * has the same name and kind as an unexported one. kind_word chooses its word at compile time for
 * each declaration type. exported_declaration_names keeps only named declarations whose top node
 * is an export, in a sorted set.
 */
#include "module/declaration_names.h"

#include <type_traits>

namespace mq::modules {

namespace {

// A type with no branch here falls through to the final "export" word, so each new declaration
// alternative needs its own line to get a kind word.
template <class T>
constexpr std::string_view kind_word() {
  using namespace ast;
  if constexpr (std::is_same_v<T, EntityDecl>) return "entity";
  else if constexpr (std::is_same_v<T, ResourceDecl>) return "resource";
  else if constexpr (std::is_same_v<T, RecordDecl>) return "record";
  else if constexpr (std::is_same_v<T, EnumDecl>) return "enum";
  else if constexpr (std::is_same_v<T, OperationDecl>) return "operation";
  else if constexpr (std::is_same_v<T, FlowDecl>) return "flow";
  else if constexpr (std::is_same_v<T, PatternDecl>) return "pattern";
  else if constexpr (std::is_same_v<T, RoleDecl>) return "role";
  else if constexpr (std::is_same_v<T, RelationDecl>) return "relation";
  else if constexpr (std::is_same_v<T, RoleBindingDecl>) return "role_binding";
  else if constexpr (std::is_same_v<T, DimensionDecl>) return "dimension";
  else if constexpr (std::is_same_v<T, UnitDecl>) return "unit";
  else if constexpr (std::is_same_v<T, PolicyDecl>) return "policy";
  else if constexpr (std::is_same_v<T, InstanceDecl>) return "instance";
  else if constexpr (std::is_same_v<T, ConceptChangeDecl>) return "concept_change";
  else if constexpr (std::is_same_v<T, MetricDecl>) return "metric";
  else if constexpr (std::is_same_v<T, MappingDecl>) return "mapping";
  else if constexpr (std::is_same_v<T, ProjectionDecl>) return "projection";
  else if constexpr (std::is_same_v<T, CellDecl>) return "cell";
  else if constexpr (std::is_same_v<T, SystemDependencyDecl>) return "system_dependency";
  else if constexpr (std::is_same_v<T, RuntimeDecl>) return "runtime";
  else if constexpr (std::is_same_v<T, ToolDecl>) return "tool";
  else if constexpr (std::is_same_v<T, DependencySetDecl>) return "dependency_set";
  else if constexpr (std::is_same_v<T, ServiceDecl>) return "service";
  else if constexpr (std::is_same_v<T, MountDecl>) return "mount";
  else if constexpr (std::is_same_v<T, EndpointDecl>) return "endpoint";
  else if constexpr (std::is_same_v<T, NetworkFlowDecl>) return "network_flow";
  else if constexpr (std::is_same_v<T, CredentialDecl>) return "credential";
  else return "export";  // never reached: exports are looked through
}

}  // namespace

// Role bindings have no name here; a flow is named by its resource name, a unit by its symbol, and
// every other type by its name field.
std::optional<std::string> declaration_name(const ast::Declaration& d) {
  return std::visit(
      [](const auto& x) -> std::optional<std::string> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ast::ExportDecl>) return std::nullopt;  // looked through below
        else if constexpr (std::is_same_v<T, ast::RoleBindingDecl>) return std::nullopt;
        else if constexpr (std::is_same_v<T, ast::FlowDecl>) return x.resource_name;
        else if constexpr (std::is_same_v<T, ast::UnitDecl>) return x.symbol;
        else return x.name;
      },
      ast::unwrap_export(d));
}

// An exported enum gives "enum", not "export", because the wrapper is removed before the visit.
std::string_view declaration_kind_name(const ast::Declaration& d) {
  return std::visit([](const auto& x) { return kind_word<std::decay_t<decltype(x)>>(); }, ast::unwrap_export(d));
}

std::set<std::string, std::less<>> exported_declaration_names(const ast::Ast& ast) {
  std::set<std::string, std::less<>> out;
  for (const auto& sd : ast.declarations) {
    // Only top-level export nodes count; an exported role binding has no name and is dropped, and
    // two exports with the same name appear once in the set.
    if (!std::holds_alternative<ast::ExportDecl>(sd.node)) continue;
    if (auto n = declaration_name(sd.node)) out.insert(std::move(*n));
  }
  return out;
}

}  // namespace mq::modules
