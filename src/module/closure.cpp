/*
 * Resolves the modules reachable from an entry module and indexes their declarations by qualified
 * id. Every source is parsed first, or taken from trees handed in. A Resolver then walks imports
 * depth first on its own stack. It records cycles, unresolved specifiers and bad named imports as
 * diagnostics, along with the edges it follows and the wildcard bindings. On success the visited
 * modules come out in id order with their trees. Edges are sorted and deduplicated, bindings are
 * sorted, and each named non-flow declaration is filed in a DeclarationIndex, where a repeated
 * qualified id is a collision.
 */
#include "module/closure.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>

#include "module/declaration_names.h"
#include "module/std_modules.h"
#include "parser/source_parser.h"
#include "support/digests.h"
#include "support/keyed_hash.h"
#include "support/table_probes.h"
#include "support/unicode.h"

namespace mq::modules {

namespace {

// Holds no data of its own: it points at the caller's text and tree, or at a built-in module's.
struct ParsedModule {
  std::string_view text;
  const ast::Ast* ast;
};

// The working state of one resolution.
class Resolver {
 public:
  // Every source id must have a tree in `trees`, or at() throws. parsed_ keeps pointers into that
  // map, so the map must outlive the resolver.
  Resolver(std::map<std::string, ast::Ast, std::less<>>& trees, const SourceMap& sources) {
    for (auto& [id, text] : sources.entries()) parsed_.emplace(id, ParsedModule{text, &trees.at(id)});
  }

  void visit_from(const std::string& entry);

  // Filled during the visit; the caller sorts them and fails if any exist.
  Diagnostics diagnostics;
  // Each module is entered once; as a std::set it also fixes the output order.
  std::set<std::string, std::less<>> visited;
  // Std modules, added only when an import names them.
  std::map<std::string, ParsedModule, std::less<>> builtins;
  // One edge per resolved import, repeats included until the caller removes them.
  std::vector<ImportEdge> edges;
  std::vector<WildcardBinding> bindings;
  // Per module id, per import: the id it resolved to ("" when it did not).
  std::map<std::string, std::vector<std::string>, std::less<>> targets;

  // Source modules are searched before built-ins; nullptr when the id is in neither.
  const ParsedModule* find(std::string_view id) const {
    if (auto it = parsed_.find(id); it != parsed_.end()) return &it->second;
    if (auto it = builtins.find(id); it != builtins.end()) return &it->second;
    return nullptr;
  }

 private:
  // One module on the explicit depth-first stack. `next` and `awaiting` let the loop resume this
  // module once its current import's target is fully visited.
  struct Frame {
    std::string id;
    const ast::Ast* ast;
    size_t next = 0;       // next import to resolve
    bool awaiting = false;  // the import before `next` was followed into its target
  };

  // Steps 1-3 of a visit: reports a cycle, skips a visited module, else
  // pushes a frame.
  void enter(const std::string& id);
  // Returns the id an import specifier names, or records why it names none and returns nullopt.
  std::optional<std::string> resolve_target(const std::string& importer, const std::string& source);
  void check_named_import(const std::string& importer, const ast::ImportDecl& imp, const std::string& target);
  // The names a module exports and declares, gathered once per resolution
  // however many named imports name it.
  struct TargetNames {
    std::set<std::string, std::less<>> exported;
    std::set<std::string, std::less<>> declared;
  };
  const TargetNames& names_of(const std::string& id, const ast::Ast& ast);
  // Every failure of resolve_target is reported under the unresolved-specifier reason.
  void record(std::string message) {
    diagnostics.push_back(ApplicationDiagnostic::closure_error(closure_reason::kUnresolvedSpecifier, std::move(message)));
  }

  std::map<std::string, ParsedModule, std::less<>> parsed_;
  std::vector<Frame> stack_;
  // The ids of the frames on stack_, for constant-time cycle checks. enter and the pop in
  // visit_from keep it in step.
  std::set<std::string, std::less<>> on_stack_;
  // The cache for names_of. std::map nodes do not move, so the references it hands out stay valid
  // as entries are added.
  std::map<std::string, TargetNames, std::less<>> names_;
};

void Resolver::enter(const std::string& id) {
  // A module already on the stack closes a cycle, and the report lists the stack from the bottom.
  // For example, stack a, b and id a give "import cycle: a -> b -> a". No frame is pushed, so the
  // visit goes on.
  if (on_stack_.count(id)) {
    std::string path = "import cycle: ";
    for (const auto& f : stack_) path += f.id + " -> ";
    path += id;
    diagnostics.push_back(ApplicationDiagnostic::closure_error(closure_reason::kImportCycle, std::move(path)));
    return;
  }
  // Comes after the cycle test, because an id on the stack is also in visited and would otherwise
  // be skipped without a report.
  if (!visited.insert(id).second) return;
  // find cannot fail here. The entry is checked against the sources, and resolve_target returns
  // only ids in parsed_ or ids it has just added to builtins.
  const ParsedModule* m = find(id);
  stack_.push_back(Frame{id, m->ast});
  on_stack_.insert(id);
  // Each import's slot starts empty, so an import that fails to resolve stays "".
  targets[id].assign(m->ast->imports.size(), std::string());
}

std::optional<std::string> Resolver::resolve_target(const std::string& m, const std::string& s) {
  // A relative specifier is joined to the importer's parent directory, or used as is when there is
  // none. It is then normalized and must name a module in the sources.
  if (s.starts_with("./") || s.starts_with("../")) {
    std::string dir = logical_parent_dir(m);
    auto id = normalize_logical_path(dir.empty() ? s : dir + "/" + s);
    if (!id) {
      record("import '" + s + "' in '" + m + "' is invalid: " + id.error().message());
      return std::nullopt;
    }
    if (!parsed_.count(*id)) {
      record("import '" + s + "' in '" + m + "' resolves to '" + *id + "', which is not in sources_json");
      return std::nullopt;
    }
    return *id;
  }
  // A std specifier is its own id. emplace leaves an existing built-in entry untouched, so
  // repeated imports add nothing.
  if (is_std_import(s)) {
    auto builtin = std_module(s);
    if (!builtin) {
      record("unknown std module '" + s + "' imported by '" + m + "'");
      return std::nullopt;
    }
    builtins.emplace(s, ParsedModule{builtin->text, builtin->ast});
    return s;
  }
  // Anything else is a namespace name. Every source module whose declared namespace equals it is
  // counted, reachable or not, and exactly one must match.
  const std::string* found = nullptr;
  size_t count = 0;
  for (const auto& [id, pm] : parsed_) {
    if (pm.ast->metadata.namespace_ && *pm.ast->metadata.namespace_ == s) {
      // Keeps the first match in id order, which is used only when the count ends at one.
      if (!found) found = &id;
      ++count;
    }
  }
  if (count == 0) {
    record("namespace import '" + s + "' in '" + m + "' matches no source-map module");
    return std::nullopt;
  }
  if (count > 1) {
    record("namespace import '" + s + "' in '" + m + "' matches more than one source-map module");
    return std::nullopt;
  }
  return *found;
}

const Resolver::TargetNames& Resolver::names_of(const std::string& id, const ast::Ast& ast) {
  // try_emplace adds an empty entry only on the first request. Later calls return the cached sets
  // whatever `ast` is passed.
  auto [it, added] = names_.try_emplace(id);
  if (!added) return it->second;
  it->second.exported = exported_declaration_names(ast);
  for (const auto& sd : ast.declarations) {
    CandidatesCompared::add(1);  // each declaration read for its name, once per module
    if (auto n = declaration_name(sd.node)) it->second.declared.insert(std::move(*n));
  }
  return it->second;
}

void Resolver::check_named_import(const std::string& m, const ast::ImportDecl& imp, const std::string& t) {
  // Only named imports list items to check; every other form passes.
  if (imp.specifier.kind != ast::ImportSpecifier::Kind::Named) return;
  const ParsedModule* target = find(t);
  if (!target) return;
  const TargetNames& names = names_of(t, *target->ast);
  for (const auto& item : imp.specifier.items) {
    // An exported name passes. A declared but unexported name and a name not declared at all get
    // different reasons.
    if (names.exported.count(item.name)) continue;
    if (names.declared.count(item.name)) {
      diagnostics.push_back(ApplicationDiagnostic::closure_error(
          closure_reason::kNotExported, "'" + item.name + "' exists in '" + t + "' but is not exported"));
    } else {
      diagnostics.push_back(ApplicationDiagnostic::closure_error(
          closure_reason::kUnresolvedAlias,
          "named import '" + item.name + "' in '" + m + "' binds no declaration in '" + t + "'"));
    }
  }
}

// The depth-first visit, with an explicit stack so that long import chains
// cannot exhaust the call stack.
void Resolver::visit_from(const std::string& entry) {
  // The resolver is fresh, so this always pushes the entry's frame.
  enter(entry);
  while (!stack_.empty()) {
    size_t top = stack_.size() - 1;
    // The previous pass followed this frame's import into its target, and that target has since
    // been popped or skipped. Only now are the import's named items checked. For example, when a
    // imports b, all of b's imports are resolved before a's named import from b is checked.
    if (stack_[top].awaiting) {
      stack_[top].awaiting = false;
      // next was already advanced, so the followed import sits at next - 1.
      size_t i = stack_[top].next - 1;
      check_named_import(stack_[top].id, stack_[top].ast->imports[i], targets[stack_[top].id][i]);
    }
    Frame& f = stack_[top];
    // With all imports done, the frame leaves stack_ and on_stack_. Later imports of this id are
    // then skipped as visited, not reported as cycles.
    if (f.next == f.ast->imports.size()) {
      on_stack_.erase(f.id);
      stack_.pop_back();
      continue;
    }
    size_t i = f.next++;
    const ast::ImportDecl& imp = f.ast->imports[i];
    std::string importer = f.id;
    auto target = resolve_target(importer, imp.from_module);
    // A failed resolution leaves the slot "" and adds no edge; the loop moves on to the next
    // import.
    if (!target) continue;
    targets[importer][i] = *target;
    // Every resolved import adds an edge, even to an already visited target, so repeated imports
    // leave duplicates until the end.
    edges.push_back(ImportEdge{importer, *target});
    if (imp.specifier.kind == ast::ImportSpecifier::Kind::Wildcard)
      bindings.push_back(WildcardBinding{importer, imp.specifier.alias, *target});
    // Set before enter. If enter pushes a frame, the check waits until that frame is popped; if
    // enter skips or reports a cycle, the next pass checks the import at once.
    stack_[top].awaiting = true;
    enter(*target);  // may push a frame; `f` is not used after this
  }
}

// The name as the qualified id uses it: NFC for records, enums and
// operations, as written for every other kind.
std::string indexed_name(const ast::Declaration& d, const std::string& name) {
  std::string_view kind = declaration_kind_name(d);
  // Any other kind keeps its name byte for byte, so two spellings that NFC would unify stay
  // distinct ids there.
  bool application = kind == "record" || kind == "enum" || kind == "operation";
  return application ? unicode::nfc(name) : name;
}

// Tests record, enum and operation in turn; any other declaration is None.
ApplicationDeclKind application_kind_of(const ast::Declaration& d) {
  if (declaration_as<ast::RecordDecl>(d)) return ApplicationDeclKind::Record;
  if (declaration_as<ast::EnumDecl>(d)) return ApplicationDeclKind::Enum;
  if (declaration_as<ast::OperationDecl>(d)) return ApplicationDeclKind::Operation;
  return ApplicationDeclKind::None;
}

}  // namespace

// Lookups and inserts use the same keyed hash, so a caller can compute it once and pass it to both
// overloads.
uint64_t DeclarationIndex::hash_of(std::string_view qualified_id) {
  return keyed_hash(qualified_id);
}

const DeclarationSite* DeclarationIndex::find(std::string_view qualified_id) const {
  return find(qualified_id, hash_of(qualified_id));
}

const DeclarationSite* DeclarationIndex::find(std::string_view qualified_id, uint64_t hash) const {
  // The hash picks candidate positions and the lambda confirms each by comparing full ids, so
  // different ids with equal hashes are told apart.
  auto at = index_.find(hash, [&](uint32_t p) { return sites_[p].qualified_id == qualified_id; });
  return at ? &sites_[*at] : nullptr;
}

bool DeclarationIndex::insert(DeclarationSite site) {
  const uint64_t hash = hash_of(site.qualified_id);
  return insert(std::move(site), hash);
}

bool DeclarationIndex::insert(DeclarationSite site, uint64_t hash) {
  const std::string& id = site.qualified_id;
  const auto position = static_cast<uint32_t>(sites_.size());
  // insert_first refuses when an equal id is already indexed, returning false and leaving sites_
  // as it was. The position is taken before push_back, so it names the site about to be appended.
  if (!index_.insert_first(hash, position, [&](uint32_t p) { return sites_[p].qualified_id == id; })) return false;
  sites_.push_back(std::move(site));
  return true;
}

void DeclarationIndex::reserve(size_t n) {
  sites_.reserve(n);
  index_.reserve(n);
}

// A linear search. It returns modules.size() when no module has the id, so callers must compare
// against that.
size_t ResolvedClosure::module_index(std::string_view logical_id) const {
  for (size_t i = 0; i < modules.size(); ++i)
    if (modules[i].logical_id == logical_id) return i;
  return modules.size();
}

// A module with no declared namespace is qualified by its logical id.
std::string module_namespace_of(const ResolvedModule& m) {
  return m.ast.metadata.namespace_ ? *m.ast.metadata.namespace_ : m.logical_id;
}

Expected<ResolvedClosure, Diagnostics> resolve_module_closure(const SourceMap& sources, std::string_view entry_path) {
  return resolve_module_closure(sources, entry_path, ParsedSources());
}

Expected<ResolvedClosure, Diagnostics> resolve_module_closure(const SourceMap& sources, std::string_view entry_path,
                                                              ParsedSources parsed) {
  // 1. Every module parses, reachable or not.
  Diagnostics ds;
  ParsedSources trees;
  for (const auto& [id, text] : sources.entries()) {
    // A tree handed in is used instead of parsing. `parsed` is taken by value so its trees can be
    // moved out.
    if (auto given = parsed.find(id); given != parsed.end()) {
      trees.emplace(id, std::move(given->second));
      continue;
    }
    // Parse failures are collected for every module before returning, so one call reports them
    // all, each tagged with its module id.
    auto tree = ast::parse_source(text);
    if (!tree) {
      auto d = ApplicationDiagnostic::authored_source(ApplicationDiagnostic::make(
          DiagnosticKind::ArtifactSchemaViolation, "module '" + id + "' failed to parse: " + tree.error().message()));
      d.logical_module_id = id;
      ds.push_back(std::move(d));
      continue;
    }
    trees.emplace(id, std::move(*tree));
  }
  if (!ds.empty()) return unexpected(std::move(ds));

  // 2. The entry.
  auto entry = normalize_logical_path(entry_path);
  // An entry that fails to normalize, or names no source, stops here with a single diagnostic.
  if (!entry) {
    return unexpected(Diagnostics{ApplicationDiagnostic::closure_error(
        closure_reason::kUnresolvedSpecifier,
        "invalid entry logical path '" + std::string(entry_path) + "': " + entry.error().message())});
  }
  if (!trees.count(*entry)) {
    return unexpected(Diagnostics{ApplicationDiagnostic::closure_error(
        closure_reason::kUnresolvedSpecifier, "entry '" + *entry + "' is not present in sources_json")});
  }

  // 3-5. The visit.
  Resolver r(trees, sources);
  // Any diagnostic from the visit fails the whole resolution. They are sorted first so the report
  // does not depend on visit order.
  r.visit_from(*entry);
  if (!r.diagnostics.empty()) {
    sort_diagnostics(r.diagnostics);
    return unexpected(std::move(r.diagnostics));
  }

  // 6. Modules in id order, edges and bindings sorted.
  ResolvedClosure closure;
  for (const auto& id : r.visited) {  // a std::set iterates in byte order
    const ParsedModule* pm = r.find(id);
    ResolvedModule m;
    m.logical_id = id;
    // Built-in modules are hashed by their text too.
    m.content_hash = sha256_tagged_hex(pm->text);
    // A source's tree is used by this module alone and is taken; a built-in
    // one is shared and copied. The resolver is not asked again for `id`.
    if (auto own = trees.find(id); own != trees.end())
      m.ast = std::move(own->second);
    else
      m.ast = *pm->ast;
    // enter gave every visited id a targets entry, with one slot per import.
    m.import_targets = std::move(r.targets[id]);
    closure.modules.push_back(std::move(m));
  }
  auto edge_key = [](const ImportEdge& e) { return std::tie(e.importer, e.imported); };
  // Edges are ordered by importer, then by imported. unique then drops repeats, so two imports of
  // b from a leave one a -> b edge.
  std::sort(r.edges.begin(), r.edges.end(), [&](const auto& a, const auto& b) { return edge_key(a) < edge_key(b); });
  r.edges.erase(std::unique(r.edges.begin(), r.edges.end()), r.edges.end());
  closure.import_graph = std::move(r.edges);
  // stable_sort keeps the visit order of bindings that share importer and alias.
  std::stable_sort(r.bindings.begin(), r.bindings.end(), [](const auto& a, const auto& b) {
    return std::tie(a.importer, a.alias) < std::tie(b.importer, b.alias);
  });
  closure.wildcard_bindings = std::move(r.bindings);

  // 7. The qualified-id index. Sites are filed in order, each a few sites
  // after its slot was asked for, so that filing seldom waits on memory.
  size_t declarations = 0;
  for (const auto& m : closure.modules) declarations += m.ast.declarations.size();
  // Counts every declaration, though unnamed ones and flows are skipped below.
  closure.declarations.reserve(declarations);
  // The first site with a given qualified id wins. A later one adds a collision diagnostic naming
  // both lines and is dropped.
  auto file = [&](DeclarationSite site, uint64_t hash) {
    if (const DeclarationSite* first = closure.declarations.find(site.qualified_id, hash)) {
      ds.push_back(ApplicationDiagnostic::closure_error(
          closure_reason::kSymbolCollision,
          "distinct declarations share qualified ID '" + site.qualified_id + "' ('" + first->logical_module_id +
              "' line " + std::to_string(first->line) + " and '" + site.logical_module_id + "' line " +
              std::to_string(site.line) + ")"));
      return;
    }
    closure.declarations.insert(std::move(site), hash);
  };
  // A site is filed once nine wait in the queue, so after each step at most eight sit with their
  // slots prefetched.
  constexpr size_t kAhead = 8;
  std::deque<std::pair<DeclarationSite, uint64_t>> pending;
  auto file_first_pending = [&] {
    file(std::move(pending.front().first), pending.front().second);
    pending.pop_front();
  };
  for (size_t mi = 0; mi < closure.modules.size(); ++mi) {
    const ResolvedModule& m = closure.modules[mi];
    const std::string ns = module_namespace_of(m);
    auto exported = exported_declaration_names(m.ast);
    for (size_t di = 0; di < m.ast.declarations.size(); ++di) {
      const ast::SpannedDeclaration& sd = m.ast.declarations[di];
      auto name = declaration_name(sd.node);
      // Unnamed declarations and flows get no qualified id.
      if (!name || declaration_as<ast::FlowDecl>(sd.node)) continue;
      DeclarationSite site;
      const std::string used = indexed_name(sd.node, *name);
      // For example, namespace "shop", kind "record" and name "Order" give "shop.record.Order".
      site.qualified_id = ns + "." + std::string(declaration_kind_name(sd.node)) + "." + used;
      site.logical_module_id = m.logical_id;
      site.line = sd.line;
      site.column = sd.column;
      site.module_index = mi;
      site.declaration_index = di;
      // The export set is looked up with the indexed name, which is NFC for records, enums and
      // operations.
      site.exported = exported.count(used) > 0;
      site.application_kind = application_kind_of(sd.node);
      const uint64_t hash = DeclarationIndex::hash_of(site.qualified_id);
      closure.declarations.prefetch(hash);
      pending.emplace_back(std::move(site), hash);
      if (pending.size() > kAhead) file_first_pending();
    }
  }
  while (!pending.empty()) file_first_pending();
  // Collisions fail the resolution only after every site is filed, so they are reported together.
  if (!ds.empty()) {
    sort_diagnostics(ds);
    return unexpected(std::move(ds));
  }
  return closure;
}

}  // namespace mq::modules
