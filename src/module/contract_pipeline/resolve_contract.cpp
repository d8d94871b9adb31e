/*
 * Runs the contract pipeline: a budget check on the raw sources JSON, parsing into a source map,
 * resolving the module closure from the entry, typed checks and operation contracts, and then the
 * hashes. Each phase that fails returns its diagnostics and ends the run. The contract's canonical
 * text is produced once and used for both the semantic closure hash and the self hash. The self
 * hash is computed last because it covers every other member.
 */
#include "module/contract_pipeline/resolve_contract.h"

#include "module/contract_pipeline/content_hashes.h"
#include "module/closure.h"
#include "module/contract_index.h"
#include "module/semantic_closure/semantic_closure.h"
#include "module/operation_validation.h"
#include "module/resolution_context.h"
#include "module/source_map.h"
#include "module/typed_checks.h"
#include "support/content_hash.h"
#include "support/json_write.h"

namespace mq::modules {

Expected<ApplicationContract, Diagnostics> build_application_contract(const ResolutionContext& ctx) {
  TypedContracts typed;
  Diagnostics ds;
  check_typed_declarations(ctx, CheckMode::Contract, typed, ds);
  // The index views the lists in typed, so they are moved into the contract only after the loop
  // below has finished using it.
  const ContractIndex index(typed);
  std::vector<OperationContract> operations;
  FailureCodes codes;
  // Sites come in module order and then source order; declarations that are not operations are
  // skipped.
  for (const DeclarationSite& site : ctx.closure->declarations.sites()) {
    const auto* op = std::get_if<ast::OperationDecl>(&declaration_at(ctx, site));
    if (!op) continue;
    const DiagnosticLocation at{site.logical_module_id, site.line, site.column};
    // A failed operation adds its problems to ds and gives no contract; the loop goes on, so the
    // problems of every operation and of the typed check are reported together.
    if (auto c = build_operation_contract(ctx, index, site, *op, at, codes, ds)) operations.push_back(std::move(*c));
  }
  if (!ds.empty()) {
    sort_diagnostics(ds);
    return unexpected(std::move(ds));
  }
  ApplicationContract contract{std::move(typed.enums), std::move(typed.records), std::move(typed.entities),
                               std::move(operations)};
  contract.sort();
  return contract;
}

Expected<ApplicationContractDocument, Diagnostics> resolve_application_contract(std::string_view entry_logical_path,
                                                                               std::string_view sources_json) {
  // The budget is checked on the raw text, before any JSON parsing.
  if (Diagnostics budget = check_sources_budget(sources_json); !budget.empty()) return unexpected(std::move(budget));
  ApplicationContractDocument doc;
  doc.inputs.semantic_pack_set_hash = semantic_pack_set_hash();

  auto sources = SourceMap::parse_json(sources_json);
  if (!sources) return unexpected(std::move(sources).error());
  auto closure = resolve_module_closure(*sources, entry_logical_path);
  if (!closure) return unexpected(std::move(closure).error());
  const ResolutionContext ctx = build_resolution_context(*closure);

  auto contract = build_application_contract(ctx);
  if (!contract) return unexpected(std::move(contract).error());

  // The contract enters both the closure and the document: written once.
  const std::string contract_text = json::canonical_json_string(contract->to_json_value());
  // The semantic closure is built while the contract still sits in its Expected, before the
  // contract is moved into the document.
  doc.semantic_closure_hash = semantic_closure_hash(build_semantic_closure(*closure, *contract), contract_text);
  auto source_set = source_set_document(*sources);
  if (!source_set) return unexpected(std::move(source_set).error());
  doc.inputs.source_set_hash = canonical_json_hash(*source_set);
  doc.contract = std::move(*contract);
  // Comes last because the self hash reads both input hashes and the closure hash, which must
  // already be set.
  doc.self_hash = document_self_hash(doc, contract_text);
  return doc;
}

}  // namespace mq::modules
