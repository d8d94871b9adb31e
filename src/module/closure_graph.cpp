#include "module/closure_graph.h"

#include <algorithm>

#include "module/declaration_names.h"
#include "module/resolution_context.h"
#include "module/typed_checks.h"
#include "parser/ast_to_graph.h"

namespace mq::modules {

namespace {

// The modules sharing a namespace, as one syntax tree: the first module's
// header and imports, every module's declarations in closure order. With
// `take` (the closure itself, which is then used up) the trees are moved
// rather than copied.
std::vector<ast::Ast> namespace_groups(const ResolvedClosure& closure, ResolvedClosure* take) {
  std::vector<ast::Ast> groups;
  std::map<std::string, size_t, std::less<>> index;
  for (size_t mi = 0; mi < closure.modules.size(); ++mi) {
    const ResolvedModule& m = closure.modules[mi];
    std::string ns = module_namespace_of(m);
    auto [it, fresh] = index.emplace(ns, groups.size());
    if (fresh) {
      ast::Ast group;
      group.metadata = m.ast.metadata;
      group.metadata.namespace_ = ns;
      group.imports = m.ast.imports;
      groups.push_back(std::move(group));
    }
    auto& decls = groups[it->second].declarations;
    if (!take) {
      decls.insert(decls.end(), m.ast.declarations.begin(), m.ast.declarations.end());
    } else if (decls.empty()) {
      decls = std::move(take->modules[mi].ast.declarations);
    } else {
      auto& from = take->modules[mi].ast.declarations;
      decls.insert(decls.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }
  }
  return groups;
}

// The policies that govern access to operations, in declaration order.
std::vector<Uuid> governing_policy_ids(const ResolutionContext& ctx, const ResolvedClosure& closure) {
  std::vector<Uuid> ids;
  for (size_t mi = 0; mi < closure.modules.size(); ++mi) {
    for (const auto& sd : closure.modules[mi].ast.declarations) {
      const auto* op = declaration_as<ast::OperationDecl>(sd.node);
      if (!op) continue;
      for (const auto& clause : op->clauses) {
        if (clause.kind != ast::OperationClause::Kind::AccessPolicyGoverned) continue;
        for (const auto& binding : clause.bindings)
          if (auto id = resolve_reference_concept_id(ctx, mi, binding.policy, "policy")) ids.push_back(*id);
      }
    }
  }
  return ids;
}

ApplicationDiagnostic authored(std::string message) {
  return ApplicationDiagnostic::authored_source(
      ApplicationDiagnostic::make(DiagnosticKind::ArtifactSchemaViolation, std::move(message)));
}

// With `take` (the closure itself) its trees are taken apart once every
// lookup into them is done.
Expected<Graph, Diagnostics> build_graph(const ResolvedClosure& closure, ResolvedClosure* take) {
  const ResolutionContext ctx = build_resolution_context(closure);
  TypedContracts contracts;
  Diagnostics ds;
  check_typed_declarations(ctx, CheckMode::Graph, contracts, ds);
  std::stable_sort(contracts.enums.begin(), contracts.enums.end(),
                   [](const EnumContract& a, const EnumContract& b) { return a.id < b.id; });
  std::stable_sort(contracts.entities.begin(), contracts.entities.end(),
                   [](const EntityContract& a, const EntityContract& b) {
                     return a.concept_id.to_string() < b.concept_id.to_string();
                   });
  if (!ds.empty()) {
    sort_diagnostics(ds);
    return unexpected(std::move(ds));
  }

  const std::vector<Uuid> governing = governing_policy_ids(ctx, closure);

  Graph combined;
  bool first = true;
  for (ast::Ast& group : namespace_groups(closure, take)) {
    auto g = ast::ast_to_graph(std::move(group));
    if (!g) return unexpected(Diagnostics{authored("resolved closure failed graph construction: " + g.error().message())});
    if (first) {
      // Merging into an empty graph copies every record; taking the graph
      // gives the same collections in the same order.
      const bool three_valued = combined.use_three_valued_logic();
      combined = std::move(*g);
      combined.set_evaluation_mode(three_valued);
      first = false;
    } else {
      combined.merge_unchecked(*g);
    }
  }
  combined.replace_entity_contracts(std::move(contracts.entities));
  combined.replace_enum_contracts(std::move(contracts.enums));

  if (auto valid = combined.validate_entity_instances(); !valid) {
    Diagnostics out;
    for (auto& message : valid.error()) out.push_back(authored(std::move(message)));
    return unexpected(std::move(out));
  }

  for (const Uuid& id : governing) combined.add_governed_policy_id(id);
  return combined;
}

}  // namespace

Expected<Graph, Diagnostics> build_graph_from_closure(const ResolvedClosure& closure) {
  return build_graph(closure, nullptr);
}

Expected<Graph, Diagnostics> build_graph_from_closure(ResolvedClosure&& closure) {
  return build_graph(closure, &closure);
}

}  // namespace mq::modules
