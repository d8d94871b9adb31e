// The semantic closure of an application contract: one envelope per
// declaration of the resolved modules (identity, module, canonical record),
// a meaning hash per module, namespaces, imports and the typed references
// between declarations. Everything is ordered by content, so the same
// meaning gives the same closure whatever the layout or input order.
#pragma once

#include <string>
#include <vector>

#include "module/closure.h"
#include "module/semantic_closure/declaration_id.h"
#include "module/operation_contract.h"
#include "support/json_value.h"

namespace mq::modules {

struct ModuleEnvelope {
  std::string logical_id;
  std::string semantic_content_hash;
  std::string ns;
};

struct ModuleNamespaceBinding {
  std::string ns;
  std::string logical_id;
};

struct SemanticDeclaration {
  DeclarationId id;
  std::string logical_module_id;
  json::Value declaration;  // the canonical record's JSON value
  // Canonical JSON texts of `declaration` and `id`, kept from the build so
  // that hashing the closure does not write them again.
  std::string declaration_text;
  std::string id_text;
};

struct ResolvedReference {
  DeclarationId source;
  std::string field_path;
  ReferenceTarget target;
};

struct SemanticClosure {
  std::vector<ModuleEnvelope> modules;
  std::vector<ImportEdge> import_graph;
  std::vector<ModuleNamespaceBinding> namespace_bindings;
  std::vector<SemanticDeclaration> semantic_declarations;
  std::vector<ResolvedReference> resolved_references;
  ApplicationContract application_contract;

  // The closure document (semantic packs always empty). The declarations
  // are moved into it, not copied: a policy's expression may be very deep.
  json::Value to_json_value() &&;
  // The canonical JSON text of that document, from the kept texts, with
  // `contract_text` the canonical text of the application contract.
  std::string canonical_text(std::string_view contract_text) const;
};

// Built from a closure whose typed checks passed and its sorted contract.
SemanticClosure build_semantic_closure(const ResolvedClosure& closure, const ApplicationContract& contract);

// The sort rank of a canonical kind word within a module; role_binding (and
// any unlisted word) last.
int declaration_sort_rank(std::string_view kind_word);

}  // namespace mq::modules
