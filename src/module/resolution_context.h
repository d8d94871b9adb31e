// What a name written in one module of a closure refers to: per-module
// scopes built from the module's namespace and its imports, and lookups of
// declarations under qualified ids.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/closure.h"
#include "support/uuid.h"

namespace mq::modules {

struct ModuleScope {
  std::string ns;
  // Local name to (target namespace, name as declared there).
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> named_imports;
  // Wildcard alias to target namespace.
  std::map<std::string, std::string, std::less<>> wildcard_aliases;
};

// Built once per closure; refers to the closure, which must outlive it.
struct ResolutionContext {
  const ResolvedClosure* closure = nullptr;
  std::vector<ModuleScope> scopes;  // in the closure's module order
};

struct SymbolHit {
  const DeclarationSite* site;
  std::string_view kind;  // the kind word under which it was found
};

// The kinds that type and reference lookups try, in this order.
inline constexpr std::string_view kLookupKinds[] = {"record", "enum", "entity", "unit", "pattern", "role", "policy"};

ResolutionContext build_resolution_context(const ResolvedClosure& closure);

std::optional<SymbolHit> lookup_qualified_symbol(const ResolvedClosure& closure, std::string_view ns,
                                                 std::string_view name, std::span<const std::string_view> kinds);

// A written name in module `module_index`, with an optional wildcard-alias
// qualifier; tries the lookup kinds in order.
std::optional<SymbolHit> resolve_symbol_reference(const ResolutionContext& ctx, size_t module_index,
                                                  const std::optional<std::string>& qualifier, std::string_view name);

// A reference text ("Name" or "Alias.Name") to one kind, as a concept id.
std::optional<Uuid> resolve_reference_concept_id(const ResolutionContext& ctx, size_t module_index,
                                                 std::string_view reference, std::string_view kind);

// The concept id of the module's namespace and the declaration's name.
Uuid declaration_concept_id(const ResolutionContext& ctx, size_t module_index, size_t declaration_index);
const std::string& module_namespace(const ResolutionContext& ctx, size_t module_index);
// The declaration, looked through an export wrapper.
const ast::Declaration& declaration_at(const ResolutionContext& ctx, size_t module_index, size_t declaration_index);
// The site's own declaration.
const ast::Declaration& declaration_at(const ResolutionContext& ctx, const DeclarationSite& site);

// "Alias.Name" split at the last "." when both parts are non-empty.
std::pair<std::optional<std::string>, std::string> split_reference(std::string_view reference);

}  // namespace mq::modules
