/*
 * Resolves the AST fields of a declaration into model FieldDeclarations, recording each problem in
 * the scope's diagnostics and going on with the rest. resolve_field_type maps a type expression to
 * a FieldType through symbol resolution. resolve_field_declarations then checks each constraint
 * for fit, duplicates, range and pattern resolution, checks that paired bounds leave a non-empty
 * interval, and last converts the default through field_default. The same_* helpers compare
 * converted declarations without regard to constraint order.
 */
#include "module/field_resolution.h"

#include <map>
#include <set>

#include "module/field_default.h"
#include "support/unicode.h"

namespace mq::modules {

namespace {

using CK = ast::FieldConstraint::Kind;

void report(const FieldScope& s, DiagnosticKind kind, std::string message) {
  s.diagnostics.push_back(ApplicationDiagnostic::located(kind, std::move(message), s.location));
}

std::string_view constraint_keyword(CK k) {
  switch (k) {
    case CK::MinLength: return "min_length";
    case CK::MaxLength: return "max_length";
    case CK::MinItems: return "min_items";
    case CK::MaxItems: return "max_items";
    case CK::ExclusiveMin: return "exclusive_min";
    case CK::ExclusiveMax: return "exclusive_max";
    case CK::Min: return "min";
    case CK::Max: return "max";
    case CK::Pattern: return "pattern";
  }
  return "constraint";
}

// Min and ExclusiveMin share the "lower bound" group, and Max and ExclusiveMax the "upper bound"
// group, so a field may hold only one of each pair; every other kind is its own group.
std::string_view constraint_group(CK k) {
  if (k == CK::Min || k == CK::ExclusiveMin) return "lower bound";
  if (k == CK::Max || k == CK::ExclusiveMax) return "upper bound";
  return constraint_keyword(k);
}

// The word for a type in "does not apply to its {t} type".
std::string_view type_word(const FieldType& t) {
  switch (t.kind()) {
    case FieldType::Kind::Scalar: return scalar_type_name(t.scalar_type());
    case FieldType::Kind::Quantity: return "quantity";
    case FieldType::Kind::EntityRef: return "ref";
    case FieldType::Kind::Enum: return "enum";
    case FieldType::Kind::List: return "list";
  }
  return "";
}

// Length and pattern constraints fit only string scalars, item constraints only lists, and numeric
// bounds only int, decimal and quantity types.
bool applies(CK k, const FieldType& t) {
  bool textual = t.kind() == FieldType::Kind::Scalar && t.scalar_type() == ScalarType::String;
  bool list = t.kind() == FieldType::Kind::List;
  bool numeric = t.kind() == FieldType::Kind::Quantity ||
                 (t.kind() == FieldType::Kind::Scalar &&
                  (t.scalar_type() == ScalarType::Int || t.scalar_type() == ScalarType::Decimal));
  switch (k) {
    case CK::MinLength:
    case CK::MaxLength:
    case CK::Pattern: return textual;
    case CK::MinItems:
    case CK::MaxItems: return list;
    default: return numeric;
  }
}

FieldConstraint::Kind model_kind(CK k) {
  using MK = FieldConstraint::Kind;
  switch (k) {
    case CK::Min: return MK::Min;
    case CK::Max: return MK::Max;
    case CK::ExclusiveMin: return MK::ExclusiveMin;
    case CK::ExclusiveMax: return MK::ExclusiveMax;
    case CK::MinLength: return MK::MinLength;
    case CK::MaxLength: return MK::MaxLength;
    case CK::MinItems: return MK::MinItems;
    case CK::MaxItems: return MK::MaxItems;
    case CK::Pattern: return MK::Pattern;
  }
  // Not reached for any declared enumerator.
  return MK::Min;
}

// inclusive is true for min and max, and false for their exclusive forms.
struct Bound {
  Decimal value;
  bool inclusive;
};

}  // namespace

std::optional<FieldType> resolve_field_type(const FieldScope& s, const ast::FieldTypeExpr& type,
                                            std::string_view field_name) {
  const std::string f(field_name);
  const std::string& name = type.symbol.symbol;
  using K = ast::FieldTypeExpr::Kind;
  // Resolves the written symbol, with its alias, from the scope's module.
  auto lookup = [&] { return resolve_symbol_reference(s.ctx, s.module_index, type.symbol.alias, name); };
  auto concept_of = [&](const SymbolHit& hit) {
    return declaration_concept_id(s.ctx, hit.site->module_index, hit.site->declaration_index);
  };
  // "<what> '<name>' on field '<f>' <problem>", as an unknown contract reference.
  auto unresolved = [&](std::string_view what, std::string_view problem = "does not resolve in the symbol table") {
    report(s, DiagnosticKind::UnknownContractReference,
           std::string(what) + " '" + name + "' on field '" + f + "' " + std::string(problem));
    return std::optional<FieldType>();
  };
  switch (type.kind) {
    case K::Scalar: {
      // Scalar names match exactly and are case-sensitive.
      static constexpr std::pair<std::string_view, ScalarType> kScalars[] = {
          {"string", ScalarType::String},       {"int", ScalarType::Int},   {"decimal", ScalarType::Decimal},
          {"bool", ScalarType::Bool}, {"timestamp", ScalarType::Timestamp}, {"uuid", ScalarType::Uuid}};
      for (const auto& [word, scalar] : kScalars)
        if (name == word) return FieldType::scalar(scalar);
      return unresolved("scalar type");
    }
    case K::Quantity: {
      auto hit = lookup();
      if (!hit || hit->kind != "unit") return unresolved("quantity unit");
      return FieldType::quantity(concept_of(*hit));
    }
    case K::Ref: {
      auto hit = lookup();
      if (!hit) return unresolved("ref");
      // An unresolved name and a name that resolves to a non-entity get different messages.
      if (hit->kind != "entity") return unresolved("ref", "resolves to a non-entity declaration");
      return FieldType::entity_ref(concept_of(*hit));
    }
    case K::List: {
      // A list with no element type yields nothing and adds no diagnostic.
      if (!type.element) return std::nullopt;
      // A nested list is refused before its element is resolved, so the recursion below goes only
      // one level deep.
      if (type.element->kind == K::List) {
        report(s, DiagnosticKind::InvalidRecordShape, "field '" + f + "' nests a list inside a list");
        return std::nullopt;
      }
      // Problems in the element are reported under the list field's own name.
      auto element = resolve_field_type(s, *type.element, field_name);
      if (!element) return std::nullopt;
      return FieldType::list(std::move(*element));
    }
    case K::Named: {
      auto hit = lookup();
      if (!hit) return unresolved("named type");
      // Enums are identified by their qualified id; units and entities above are identified by
      // concept id.
      if (hit->kind == "enum") return FieldType::enumeration(hit->site->qualified_id);
      // Records get their own message because they are field-like but forbidden; any other kind is
      // reported as not a field type.
      if (hit->kind != "record")
        return unresolved("named type", "resolves to " + std::string(hit->kind) + ", which is not a field type");
      report(s, DiagnosticKind::InvalidRecordShape,
             "field '" + f + "' nests record '" + name + "'; the closed type model forbids nested records");
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<FieldDeclaration> resolve_field_declarations(const FieldScope& s, const std::vector<ast::FieldDecl>& fields) {
  std::vector<FieldDeclaration> out;
  for (const ast::FieldDecl& field : fields) {
    auto type = resolve_field_type(s, field.field_type, field.name);
    // A field whose type does not resolve is left out of the output entirely.
    if (!type) continue;
    const std::string& f = field.name;

    FieldDeclaration decl;
    // The stored name is NFC-normalized, while messages use the name as written.
    decl.name = unicode::nfc(field.name);
    decl.field_type = *type;
    decl.optional = field.is_optional;
    // Collects, for this field only, the patterns its constraints resolve to, so that the default
    // check can compile them.
    PatternTexts patterns;
    std::set<std::string_view> groups;
    std::optional<Bound> lower, upper;
    std::optional<uint32_t> min_length, max_length, min_items, max_items;

    for (const ast::FieldConstraint& c : field.constraints) {
      std::string_view keyword = constraint_keyword(c.kind);
      if (!applies(c.kind, *type)) {
        report(s, DiagnosticKind::ConstraintError,
               "constraint '" + std::string(keyword) + "' on field '" + f + "' does not apply to its " +
                   std::string(type_word(*type)) + " type");
        continue;
      }
      std::string_view group = constraint_group(c.kind);
      // The first constraint of a group wins. Example: min then exclusive_min reports "more than
      // one lower bound" and keeps min.
      if (!groups.insert(group).second) {
        report(s, DiagnosticKind::ConstraintError,
               "field '" + f + "' declares more than one " + std::string(group) + " constraint");
        continue;
      }
      FieldConstraint converted;
      switch (c.kind) {
        case CK::MinLength:
        case CK::MaxLength:
        case CK::MinItems:
        case CK::MaxItems: {
          // Counts from 2^32 upward do not fit uint32: 4294967296 is refused.
          if (c.count >= (uint64_t{1} << 32)) {
            report(s, DiagnosticKind::ConstraintError,
                   "length/item bound " + std::to_string(c.count) + " on field '" + f + "' overflows");
            continue;
          }
          auto n = static_cast<uint32_t>(c.count);
          converted = FieldConstraint::count_bound(model_kind(c.kind), n);
          if (c.kind == CK::MinLength) min_length = n;
          if (c.kind == CK::MaxLength) max_length = n;
          if (c.kind == CK::MinItems) min_items = n;
          if (c.kind == CK::MaxItems) max_items = n;
          break;
        }
        case CK::Min:
        case CK::Max:
        case CK::ExclusiveMin:
        case CK::ExclusiveMax: {
          if (!within_decimal_digits(c.bound, c.bound_written_digits)) {
            report(s, DiagnosticKind::ConstraintError, "bound on field '" + f + "' exceeds 28 significant decimal digits");
            continue;
          }
          // The normalized bound is what is stored and what the interval check compares.
          Decimal b = c.bound.normalized();
          converted = FieldConstraint::decimal_bound(model_kind(c.kind), b);
          bool inclusive = c.kind == CK::Min || c.kind == CK::Max;
          if (c.kind == CK::Min || c.kind == CK::ExclusiveMin) lower = Bound{b, inclusive};
          else upper = Bound{b, inclusive};
          break;
        }
        case CK::Pattern: {
          // The pattern reference may carry a qualifier; it must resolve to a "pattern" hit that
          // holds a PatternDecl.
          auto [qualifier, name] = split_reference(c.symbol);
          auto hit = resolve_symbol_reference(s.ctx, s.module_index, qualifier, name);
          const auto* pattern = hit && hit->kind == "pattern"
                                    ? std::get_if<ast::PatternDecl>(&declaration_at(s.ctx, *hit->site))
                                    : nullptr;
          if (!pattern) {
            report(s, DiagnosticKind::ConstraintError,
                   "pattern '" + c.symbol + "' on field '" + f + "' does not resolve to a declared QEL Pattern");
            continue;
          }
          Uuid id = declaration_concept_id(s.ctx, hit->site->module_index, hit->site->declaration_index);
          patterns.emplace(id, PatternText{pattern->name, module_namespace(s.ctx, hit->site->module_index),
                                           pattern->regex});
          converted = FieldConstraint::pattern_ref(id);
          break;
        }
      }
      // Only constraints that passed every check above reach the declaration.
      decl.constraints.push_back(converted);
    }

    // The interval is empty when upper is below lower, or when they are equal and either side is
    // exclusive. Example: min 5 with max 5 allows 5, but min 5 with exclusive_max 5 allows
    // nothing.
    if (lower && upper &&
        (upper->value < lower->value || (lower->value == upper->value && !(lower->inclusive && upper->inclusive)))) {
      report(s, DiagnosticKind::ConstraintError,
             "bounds on field '" + f + "' describe an empty interval under the inclusivity rules");
    }
    // Equal length bounds are allowed; only a maximum below the minimum is reported.
    if (min_length && max_length && *max_length < *min_length)
      report(s, DiagnosticKind::ConstraintError, "length bounds on field '" + f + "' describe an empty interval");
    if (min_items && max_items && *max_items < *min_items)
      report(s, DiagnosticKind::ConstraintError, "item bounds on field '" + f + "' describe an empty interval");

    // Defaults are handled only when the scope asks for them. A default on an optional field is
    // refused, and a key field's default is dropped without a diagnostic.
    if (s.convert_defaults && field.default_) {
      if (field.is_optional) {
        report(s, DiagnosticKind::InvalidRecordShape,
               "optional field '" + f + "' declares a default; defaults are required-field-only");
      } else if (!field.is_key) {
        decl.default_value = convert_field_default(s, field, decl, patterns);
      }
    }
    // The declaration is kept even when a constraint or its default was refused.
    out.push_back(std::move(decl));
  }
  return out;
}

namespace {

// Compares the payload that matches the constraint's kind: bound, count or pattern id.
bool same_constraint(const FieldConstraint& a, const FieldConstraint& b) {
  if (a.kind != b.kind) return false;
  if (a.is_decimal_bound()) return a.bound == b.bound;
  if (a.is_count_bound()) return a.count == b.count;
  return a.pattern == b.pattern;
}

}  // namespace

// Types must match and the constraint counts must be equal; the order of constraints does not
// matter.
bool same_constraints(const FieldDeclaration& a, const FieldDeclaration& b) {
  if (!(a.field_type == b.field_type) || a.constraints.size() != b.constraints.size()) return false;
  for (const auto& c : a.constraints) {
    bool found = false;
    for (const auto& d : b.constraints) found = found || same_constraint(c, d);
    if (!found) return false;
  }
  return true;
}

// Also compares optionality; names and defaults are not compared.
bool same_field_shape(const FieldDeclaration& a, const FieldDeclaration& b) {
  return same_constraints(a, b) && a.optional == b.optional;
}

// The pointers point into fields and stay valid only while that vector is unchanged.
std::vector<const ast::FieldDecl*> key_fields(const std::vector<ast::FieldDecl>& fields) {
  std::vector<const ast::FieldDecl*> out;
  for (const auto& f : fields)
    if (f.is_key) out.push_back(&f);
  return out;
}

}  // namespace mq::modules
