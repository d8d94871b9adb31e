/*
 * Checks the declarations of a resolved closure that carry a typed shape, and builds contracts
 * from them. check_typed_declarations visits the closure's declaration sites in order and
 * dispatches by variant: enums, entities that have a field body, and records in contract mode.
 * Each checker appends its diagnostics and its contract to the caller's collections. Enums and
 * records always add a contract, while an entity adds one only when its key field passes every
 * rule. Every diagnostic carries the declaration's own location.
 */
#include "module/typed_checks.h"

#include <set>

#include "module/field_resolution.h"
#include "support/unicode.h"

namespace mq::modules {

namespace {

using Names = std::set<std::string, std::less<>>;

void check_enum(const ast::EnumDecl& e, const DeclarationSite& site, const DiagnosticLocation& at, TypedContracts& out,
                Diagnostics& ds) {
  // Both sets hold members as written, while the contract stores their NFC forms. A repeat adds a
  // diagnostic, but the member is still copied into the contract.
  Names names, wires;
  EnumContract contract;
  contract.id = site.qualified_id;
  contract.name = unicode::nfc(e.name);
  for (const auto& m : e.members) {
    if (!names.insert(m.name).second)
      ds.push_back(ApplicationDiagnostic::located(DiagnosticKind::EnumError,
                                                  "duplicate enum member '" + m.name + "' in '" + e.name + "'", at));
    if (!wires.insert(m.wire).second)
      ds.push_back(ApplicationDiagnostic::located(
          DiagnosticKind::EnumError, "duplicate enum wire value \"" + m.wire + "\" in '" + e.name + "'", at));
    contract.members.push_back(EnumMember{unicode::nfc(m.name), unicode::nfc(m.wire)});
  }
  out.enums.push_back(std::move(contract));
}

// Reports each repeat rather than each name, so fields a, a, a give two diagnostics.
void check_duplicate_fields(const std::vector<ast::FieldDecl>& fields, const std::string& owner,
                            const DiagnosticLocation& at, Diagnostics& ds) {
  Names seen;
  for (const auto& f : fields)
    if (!seen.insert(f.name).second)
      ds.push_back(ApplicationDiagnostic::located(DiagnosticKind::DuplicateField,
                                                  "duplicate field '" + f.name + "' in '" + owner + "'", at));
}

void check_entity(const ResolutionContext& ctx, const ast::EntityDecl& e, const DeclarationSite& site,
                  const DiagnosticLocation& at, TypedContracts& out, Diagnostics& ds) {
  const std::vector<ast::FieldDecl>& fields = *e.body;
  check_duplicate_fields(fields, e.name, at, ds);
  // Exactly one key field is required, and having none or several gives one diagnostic. With one
  // key, the three rules below are checked independently, so an optional string key with a default
  // gives two diagnostics.
  auto keys = key_fields(fields);
  auto key_error = [&](std::string message) {
    ds.push_back(ApplicationDiagnostic::located(DiagnosticKind::InvalidAggregateKey, std::move(message), at));
  };
  bool key_ok = false;
  if (keys.empty()) {
    key_error("entity '" + e.name + "' has no key field");
  } else if (keys.size() > 1) {
    key_error("entity '" + e.name + "' has " + std::to_string(keys.size()) + " key fields; exactly one is required");
  } else {
    const ast::FieldDecl& k = *keys[0];
    key_ok = true;
    const auto& t = k.field_type;
    // Only the Scalar kind with symbol uuid or string passes, and any other kind fails whatever
    // its symbol.
    if (!(t.kind == ast::FieldTypeExpr::Kind::Scalar && (t.symbol.symbol == "uuid" || t.symbol.symbol == "string"))) {
      key_error("key field '" + k.name + "' of entity '" + e.name + "' must be uuid or string");
      key_ok = false;
    }
    if (k.is_optional) {
      key_error("key field '" + k.name + "' of entity '" + e.name + "' must not be optional");
      key_ok = false;
    }
    if (k.default_) {
      key_error("key field '" + k.name + "' of entity '" + e.name + "' must not have a default");
      key_ok = false;
    }
  }
  // Fields are resolved before the key result is acted on, so their diagnostics are reported even
  // for an entity whose key failed.
  FieldScope scope{ctx, site.module_index, site.qualified_id, at, ds, true};
  auto resolved = resolve_field_declarations(scope, fields);
  if (!key_ok) return;
  EntityContract contract;
  // keys[0] exists here, because key_ok is set to true only in the single-key branch.
  contract.concept_id = declaration_concept_id(ctx, site.module_index, site.declaration_index);
  contract.name = e.name;
  contract.key_field = unicode::nfc(keys[0]->name);
  contract.fields = std::move(resolved);
  out.entities.push_back(std::move(contract));
}

void check_record(const ResolutionContext& ctx, const ast::RecordDecl& r, const DeclarationSite& site,
                  const DiagnosticLocation& at, TypedContracts& out, Diagnostics& ds) {
  check_duplicate_fields(r.fields, r.name, at, ds);
  // Each field with a default adds a diagnostic, and the record is still built and appended.
  for (const auto& f : r.fields)
    if (f.default_)
      ds.push_back(ApplicationDiagnostic::located(
          DiagnosticKind::InvalidRecordShape,
          "field '" + f.name + "' in record '" + r.name + "' declares a default; defaults are entity-only", at));
  FieldScope scope{ctx, site.module_index, site.qualified_id, at, ds, false};
  ApplicationRecord record;
  record.id = site.qualified_id;
  record.name = unicode::nfc(r.name);
  record.fields = resolve_field_declarations(scope, r.fields);
  out.records.push_back(std::move(record));
}

}  // namespace

void check_typed_declarations(const ResolutionContext& ctx, CheckMode mode, TypedContracts& out,
                              Diagnostics& diagnostics) {
  // Most declarations are of none of the checked kinds; the location (a
  // copy of the module id) is made only for those that are.
  auto at = [](const DeclarationSite& site) {
    return DiagnosticLocation{site.logical_module_id, site.line, site.column};
  };
  // Diagnostics pile up in site order. An entity without a body, and a record in graph mode, match
  // no branch and are passed over.
  for (const DeclarationSite& site : ctx.closure->declarations.sites()) {
    const ast::Declaration& d = declaration_at(ctx, site);
    if (const auto* e = std::get_if<ast::EnumDecl>(&d)) {
      check_enum(*e, site, at(site), out, diagnostics);
    } else if (const auto* e = std::get_if<ast::EntityDecl>(&d); e && e->body) {
      check_entity(ctx, *e, site, at(site), out, diagnostics);
    } else if (const auto* r = std::get_if<ast::RecordDecl>(&d); r && mode == CheckMode::Contract) {
      check_record(ctx, *r, site, at(site), out, diagnostics);
    }
  }
}

}  // namespace mq::modules
