// Module closure resolution: every module of a source map parsed, the entry's
// imports followed depth first (relative, built-in and namespace imports),
// named imports checked against what their module exports, and every named
// declaration indexed under its qualified id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "graph/position_index.h"
#include "module/diagnostic.h"
#include "module/source_map.h"
#include "parser/syntax/ast.h"
#include "support/expected.h"

namespace mq::modules {

struct ResolvedModule {
  std::string logical_id;    // normalised id, or the built-in source as imported
  std::string content_hash;  // "sha256:" + hex of the source text
  ast::Ast ast;
  // Per import of `ast`, in source order: the logical id it resolved to.
  std::vector<std::string> import_targets;
};

struct ImportEdge {
  std::string importer;
  std::string imported;
  bool operator==(const ImportEdge&) const = default;
};

struct WildcardBinding {
  std::string importer;
  std::string alias;
  std::string target;
  bool operator==(const WildcardBinding&) const = default;
};

enum class ApplicationDeclKind : uint8_t { None, Record, Enum, Operation };

struct DeclarationSite {
  std::string qualified_id;
  std::string logical_module_id;
  uint64_t line = 0;
  uint64_t column = 0;
  size_t module_index = 0;
  size_t declaration_index = 0;
  bool exported = false;
  ApplicationDeclKind application_kind = ApplicationDeclKind::None;
};

// Qualified id to declaration site, in module order then source order.
class DeclarationIndex {
 public:
  const DeclarationSite* find(std::string_view qualified_id) const;
  // False (and nothing changed) when the id is present.
  bool insert(DeclarationSite site);
  void reserve(size_t n);

  // The same with the id's hash already computed, and a hint that a lookup
  // of that hash follows shortly.
  static uint64_t hash_of(std::string_view qualified_id);
  const DeclarationSite* find(std::string_view qualified_id, uint64_t hash) const;
  bool insert(DeclarationSite site, uint64_t hash);
  void prefetch(uint64_t hash) const { index_.prefetch(hash); }
  const std::vector<DeclarationSite>& sites() const { return sites_; }
  size_t size() const { return sites_.size(); }

 private:
  std::vector<DeclarationSite> sites_;
  PositionIndex index_;  // positions in sites_, by qualified id
};

struct ResolvedClosure {
  std::vector<ResolvedModule> modules;        // ascending logical id
  std::vector<ImportEdge> import_graph;       // ascending (importer, imported), unique
  DeclarationIndex declarations;
  std::vector<WildcardBinding> wildcard_bindings;  // ascending (importer, alias), stable

  // Position of a module in `modules`, or modules.size().
  size_t module_index(std::string_view logical_id) const;
};

// The namespace of a module: its annotation, else its logical id.
std::string module_namespace_of(const ResolvedModule& m);

Expected<ResolvedClosure, Diagnostics> resolve_module_closure(const SourceMap& sources, std::string_view entry_path);

// Syntax trees by logical id.
using ParsedSources = std::map<std::string, ast::Ast, std::less<>>;

// The same, with the trees of some sources already parsed (each the tree
// that parsing its text gives); the others are parsed here.
Expected<ResolvedClosure, Diagnostics> resolve_module_closure(const SourceMap& sources, std::string_view entry_path,
                                                              ParsedSources parsed);

}  // namespace mq::modules
