/*
 * Builds one scope per module of a resolved closure and resolves written names through those
 * scopes to declarations and concept ids. build_resolution_context first maps every module's
 * logical id to its namespace, then walks each module's imports alongside its import targets,
 * recording wildcard aliases and named imports against the target namespace. Lookups turn a
 * written name into a target namespace and name, then form ids "ns.kind.name" and try each kind in
 * order against the closure's declarations. Concept ids come from the declaring module's namespace
 * and the declaration's name.
 */
#include "module/resolution_context.h"

#include "identity/concept_id.h"
#include "module/declaration_names.h"

namespace mq::modules {

ResolutionContext build_resolution_context(const ResolvedClosure& closure) {
  ResolutionContext ctx;
  ctx.closure = &closure;
  // Every module's namespace is known before any scope is built, so an import may target a module
  // that comes later in the closure; emplace keeps the first namespace when two modules share a
  // logical id.
  std::map<std::string_view, std::string> namespaces;
  for (const auto& m : closure.modules) namespaces.emplace(m.logical_id, module_namespace_of(m));
  for (const auto& m : closure.modules) {
    ModuleScope scope;
    scope.ns = module_namespace_of(m);
    for (size_t i = 0; i < m.ast.imports.size(); ++i) {
      // Imports past the recorded targets are skipped, and an import whose target is not a module
      // of the closure is dropped without a diagnostic.
      if (i >= m.import_targets.size()) break;
      auto target = namespaces.find(m.import_targets[i]);
      if (target == namespaces.end()) continue;
      const ast::ImportDecl& imp = m.ast.imports[i];
      if (imp.specifier.kind == ast::ImportSpecifier::Kind::Wildcard) {
        scope.wildcard_aliases[imp.specifier.alias] = target->second;
      } else {
        // An item is keyed by its alias when it has one, else by its own name, and keeps the name
        // as declared, so alias B for declared name A maps B to (target namespace, A); a later
        // item with the same key overwrites the earlier one.
        for (const auto& item : imp.specifier.items)
          scope.named_imports[item.alias ? *item.alias : item.name] = {target->second, item.name};
      }
    }
    // Pushed in module order, so scopes[i] belongs to closure.modules[i].
    ctx.scopes.push_back(std::move(scope));
  }
  return ctx;
}

std::optional<SymbolHit> lookup_qualified_symbol(const ResolvedClosure& closure, std::string_view ns,
                                                 std::string_view name, std::span<const std::string_view> kinds) {
  for (std::string_view kind : kinds) {
    std::string id;
    id.reserve(ns.size() + kind.size() + name.size() + 2);
    // For example ns "shop", kind "record", name "Order" gives "shop.record.Order"; the +2 in
    // reserve covers the two dots.
    id.append(ns).append(".").append(kind).append(".").append(name);
    // The first kind in `kinds` with a declaration wins; later kinds are not tried.
    if (const DeclarationSite* site = closure.declarations.find(id)) return SymbolHit{site, kind};
  }
  return std::nullopt;
}

namespace {

// The (namespace, name) a written name stands for, and whether only
// exported declarations count.
struct Target {
  std::string ns;
  std::string name;
  bool exported_only;
};

std::optional<Target> target_of(const ModuleScope& scope, const std::optional<std::string>& qualifier,
                                 std::string_view name) {
  // A qualifier can only be a wildcard alias; an unknown alias yields nothing rather than falling
  // back to the module's own namespace.
  if (qualifier) {
    auto it = scope.wildcard_aliases.find(*qualifier);
    if (it == scope.wildcard_aliases.end()) return std::nullopt;
    return Target{it->second, std::string(name), true};
  }
  // An unqualified name matches a named import first, then falls back to the module's own
  // namespace; neither path filters by export.
  if (auto it = scope.named_imports.find(name); it != scope.named_imports.end())
    return Target{it->second.first, it->second.second, false};
  return Target{scope.ns, std::string(name), false};
}

// The first of `kinds` declared under the name a written name stands for;
// through a wildcard alias only an exported declaration counts.
std::optional<SymbolHit> resolve_in_scope(const ResolutionContext& ctx, size_t module_index,
                                          const std::optional<std::string>& qualifier, std::string_view name,
                                          std::span<const std::string_view> kinds) {
  auto t = target_of(ctx.scopes[module_index], qualifier, name);
  if (!t) return std::nullopt;
  auto hit = lookup_qualified_symbol(*ctx.closure, t->ns, t->name, kinds);
  // A non-exported hit through an alias is reported as not found; the later kinds are not tried in
  // its place.
  if (hit && t->exported_only && !hit->site->exported) return std::nullopt;
  return hit;
}

}  // namespace

std::optional<SymbolHit> resolve_symbol_reference(const ResolutionContext& ctx, size_t module_index,
                                                  const std::optional<std::string>& qualifier, std::string_view name) {
  return resolve_in_scope(ctx, module_index, qualifier, name, kLookupKinds);
}

std::pair<std::optional<std::string>, std::string> split_reference(std::string_view reference) {
  size_t dot = reference.rfind('.');
  // Both sides must be non-empty: "a.b.C" gives qualifier "a.b" and name "C", while ".C" or "C."
  // stay whole as an unqualified name.
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < reference.size())
    return {std::string(reference.substr(0, dot)), std::string(reference.substr(dot + 1))};
  return {std::nullopt, std::string(reference)};
}

std::optional<Uuid> resolve_reference_concept_id(const ResolutionContext& ctx, size_t module_index,
                                                 std::string_view reference, std::string_view kind) {
  auto [qualifier, name] = split_reference(reference);
  // A one-element span, so only the requested kind is tried.
  const std::string_view kinds[] = {kind};
  auto hit = resolve_in_scope(ctx, module_index, qualifier, name, kinds);
  if (!hit) return std::nullopt;
  // The id is built from the declaring module's index in the site, not from the referencing
  // module.
  return declaration_concept_id(ctx, hit->site->module_index, hit->site->declaration_index);
}

const ast::Declaration& declaration_at(const ResolutionContext& ctx, size_t module_index, size_t declaration_index) {
  // Neither index is bounds-checked; callers must pass positions that exist in the closure.
  return ast::unwrap_export(ctx.closure->modules[module_index].ast.declarations[declaration_index].node);
}

const ast::Declaration& declaration_at(const ResolutionContext& ctx, const DeclarationSite& site) {
  return declaration_at(ctx, site.module_index, site.declaration_index);
}

Uuid declaration_concept_id(const ResolutionContext& ctx, size_t module_index, size_t declaration_index) {
  auto name = declaration_name(declaration_at(ctx, module_index, declaration_index));
  // A declaration without a name still gets an id, built from an empty name.
  return concept_id(module_namespace(ctx, module_index), name ? *name : std::string());
}

const std::string& module_namespace(const ResolutionContext& ctx, size_t module_index) {
  return ctx.scopes[module_index].ns;
}

}  // namespace mq::modules
