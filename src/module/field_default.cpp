/*
 * Turns an entity field's default literal into a TypedValue that matches the field's already
 * resolved type, then checks that value against the field's converted constraints. Each refusal is
 * pushed to the scope's diagnostics and yields nothing. A quantity default is scaled to its base
 * unit by an exact decimal product. The constraint check divides back by the field unit's factor,
 * so bounds written in the field's unit compare against the value the field holds.
 */
#include "module/field_default.h"

#include "identity/concept_id.h"
#include "graph/pattern.h"
#include "module/field_resolution.h"
#include "support/json_value.h"
#include "support/time.h"
#include "support/unicode.h"

namespace mq::modules {

namespace {

// Every diagnostic here is placed at the scope's location, not at the default's own position.
void report(const FieldScope& s, DiagnosticKind kind, std::string message) {
  s.diagnostics.push_back(ApplicationDiagnostic::located(kind, std::move(message), s.location));
}

// The defining module's namespace, the base unit's name and the factor that turns an amount into
// base units.
struct UnitInfo {
  std::string ns;
  std::string base_unit;
  Decimal factor;
};

// A written name (with optional qualifier) as a unit declaration.
std::optional<UnitInfo> unit_of(const FieldScope& s, const std::optional<std::string>& qualifier, std::string_view name) {
  // The hit must be of kind "unit" and also hold a UnitDecl. ns is the namespace of the module
  // that declares the unit, not of the module that refers to it.
  auto hit = resolve_symbol_reference(s.ctx, s.module_index, qualifier, name);
  if (!hit || hit->kind != "unit") return std::nullopt;
  const auto* unit = std::get_if<ast::UnitDecl>(&declaration_at(s.ctx, *hit->site));
  if (!unit) return std::nullopt;
  return UnitInfo{module_namespace(s.ctx, hit->site->module_index), unit->base_unit, unit->factor};
}

enum class Product { Ok, Overflow };

// value × factor, exactly, within 28 significant digits and a 96-bit
// mantissa; Overflow otherwise.
std::pair<Product, Decimal> exact_product(const Decimal& value, const Decimal& factor) {
  // Normalizing strips trailing zeros, so the digit counts below are minimal.
  Decimal a = value.normalized(), b = factor.normalized();
  // A zero operand gives plain zero, with no sign kept.
  if (a.is_zero() || b.is_zero()) return {Product::Ok, Decimal()};
  // A product of d1 and d2 digits has at least d1 + d2 - 1 digits.
  if (a.digit_count() + b.digit_count() > 29) return {Product::Overflow, {}};
  unsigned __int128 m = a.mantissa() * b.mantissa();  // below 10^29: fits
  uint32_t scale = a.scale() + b.scale();
  // Strips trailing zeros only while there is scale left. Example: 2.5 × 4 gives mantissa 100 at
  // scale 1, which becomes 10 at scale 0 and stops there.
  while (scale > 0 && m % 10 == 0) {
    m /= 10;
    --scale;
  }
  unsigned digits = 0;
  for (unsigned __int128 t = m; t != 0; t /= 10) ++digits;
  // The pre-check lets a 29-digit product through, so the count after stripping decides.
  if (digits > 28 || scale > Decimal::kMaxScale) return {Product::Overflow, {}};
  // The result is negative only when exactly one operand is.
  auto d = Decimal::from_parts(m, scale, a.is_negative() != b.is_negative());
  if (!d) return {Product::Overflow, {}};
  return {Product::Ok, d->normalized()};
}

}  // namespace

std::optional<TypedValue> convert_field_default(const FieldScope& s, const ast::FieldDecl& field,
                                                const FieldDeclaration& decl, const PatternTexts& patterns) {
  const std::string& f = field.name;
  const Expression& lit = *field.default_;
  // plain stays null for a quantity literal or any other expression, which sends scalar and enum
  // types to refusal.
  const json::Value* plain = nullptr;
  json::Value time_text;
  if (const auto* l = lit.as<expr::Literal>()) plain = &l->value;
  // A quoted text in date-time form is read as a time literal; as a default
  // it is that text.
  if (const auto* t = lit.as<expr::TimeLiteral>()) {
    // time_text lives in the outer scope, so plain still points at valid storage after this block.
    time_text = json::Value(t->timestamp);
    plain = &time_text;
  }
  const auto* quantity = lit.as<expr::QuantityLiteral>();
  // The generic refusal, used wherever the literal's form does not fit the type.
  auto refuse = [&]() -> std::optional<TypedValue> {
    report(s, DiagnosticKind::InvalidRecordShape, "default on field '" + f + "' does not satisfy its declared type");
    return std::nullopt;
  };

  const FieldType& type = decl.field_type;
  std::optional<TypedValue> value;
  std::optional<Decimal> unit_factor;
  switch (type.kind()) {
    // Lists and refs never take a default, whatever the literal is.
    case FieldType::Kind::List:
    case FieldType::Kind::EntityRef:
      report(s, DiagnosticKind::InvalidRecordShape,
             "field '" + f + "' declares a default on a " +
                 (type.kind() == FieldType::Kind::List ? "list" : "ref") + " type; refs and lists must not");
      return std::nullopt;
    case FieldType::Kind::Scalar: {
      if (!plain) return refuse();
      switch (type.scalar_type()) {
        case ScalarType::String:
          if (!plain->is_string()) return refuse();
          value = TypedValue::string(unicode::nfc(plain->as_string()));
          break;
        case ScalarType::Int: {
          // Numbers come from default_number rather than the JSON value, so their exact digits are
          // used.
          const auto& d = field.default_number;  // as written, every digit kept
          if (!d) return refuse();
          Decimal n = d->normalized();
          // After normalizing, 5.0 has scale 0 and is accepted while 5.5 is refused; to_i64 also
          // fails outside the int64 range.
          auto i = n.scale() == 0 ? n.to_i64() : std::nullopt;
          if (!i) return refuse();
          value = TypedValue::integer(*i);
          break;
        }
        case ScalarType::Decimal: {
          const auto& d = field.default_number;
          if (!d) return refuse();
          // The 28-digit limit is checked on the number as written, before normalizing.
          if (!within_decimal_digits(*d, field.default_written_digits)) {
            report(s, DiagnosticKind::ConstraintError,
                   "default on field '" + f + "' exceeds 28 significant decimal digits");
            return std::nullopt;
          }
          // Stored normalized: 1.50 is kept as 1.5.
          value = TypedValue::decimal(d->normalized());
          break;
        }
        case ScalarType::Bool:
          if (!plain->is_bool()) return refuse();
          value = TypedValue::boolean(plain->as_bool());
          break;
        case ScalarType::Timestamp: {
          if (!plain->is_string()) return refuse();
          auto t = parse_rfc3339(plain->as_string());
          if (!t) return refuse();
          t->offset_seconds = 0;
          value = TypedValue::timestamp(*t);
          break;
        }
        case ScalarType::Uuid: {
          if (!plain->is_string()) return refuse();
          auto u = parse_uuid(plain->as_string());
          if (!u) return refuse();
          value = TypedValue::uuid(*u);
          break;
        }
      }
      break;
    }
    case FieldType::Kind::Enum: {
      // An enum symbol missing from the closure yields nothing here without adding a diagnostic.
      const DeclarationSite* site = s.ctx.closure->declarations.find(type.symbol());
      const auto* e = site ? std::get_if<ast::EnumDecl>(&declaration_at(s.ctx, *site)) : nullptr;
      if (!e) return std::nullopt;
      if (!plain || !plain->is_string()) return refuse();
      const std::string& text = plain->as_string();
      bool member = false;
      // The raw text must equal a wire value exactly; only the stored value is NFC-normalized.
      for (const auto& m : e->members) member = member || m.wire == text;
      if (!member) {
        report(s, DiagnosticKind::InvalidRecordShape,
               "default \"" + text + "\" on field '" + f + "' of '" + s.declaration_id +
                   "' is not a wire value of the referenced enum");
        return std::nullopt;
      }
      value = TypedValue::enumeration(type.symbol(), unicode::nfc(text));
      break;
    }
    case FieldType::Kind::Quantity: {
      // The field's declared unit, resolved with the alias written in its type.
      auto field_unit = unit_of(s, field.field_type.symbol.alias, field.field_type.symbol.symbol);
      if (!field_unit) return refuse();
      Decimal amount, factor;
      // A bare number is taken in the field's unit. Example: with a unit of factor 1000 and a
      // default of 3, the base value is 3000.
      if (plain) {
        const auto& d = field.default_number;
        if (!d) return refuse();
        amount = *d;
        factor = field_unit->factor;
      } else if (quantity) {
        // The literal's unit is resolved with no qualifier and must share the field unit's base
        // unit. Example: 500 of a factor-1 unit with the same base gives 500 in base units.
        auto literal_unit = unit_of(s, std::nullopt, quantity->unit);
        if (!literal_unit || literal_unit->base_unit != field_unit->base_unit) return refuse();
        amount = quantity->value;
        factor = literal_unit->factor;
      } else {
        return refuse();
      }
      auto [status, base] = exact_product(amount, factor);
      if (status != Product::Ok) {
        report(s, DiagnosticKind::ConstraintError,
               "base-unit normalization of the default on field '" + f + "' overflows the decimal envelope");
        return std::nullopt;
      }
      // The value is tagged with the concept id of the base unit, in the namespace of the module
      // that declares the field's unit.
      value = TypedValue::quantity(base, concept_id(field_unit->ns, field_unit->base_unit));
      // The factor is handed to the constraint check so that it can compare in the field's unit.
      unit_factor = field_unit->factor;
      break;
    }
  }
  // Covers a scalar type that none of the cases above sets.
  if (!value) return std::nullopt;
  if (auto broken = default_constraint_violation(*value, decl, unit_factor, patterns)) {
    report(s, DiagnosticKind::InvalidRecordShape,
           "default on field '" + f + "' violates its " + std::string(*broken) + " constraint");
    return std::nullopt;
  }
  return value;
}

// Both the parsed value and the count from the literal's text must stay within 28 digits.
bool within_decimal_digits(const Decimal& written, uint32_t written_digits) {
  return written.digit_count() <= 28 && written_digits <= 28;
}

std::optional<std::string_view> default_constraint_violation(const TypedValue& value, const FieldDeclaration& decl,
                                                             const std::optional<Decimal>& field_unit_factor,
                                                             const PatternTexts& patterns) {
  std::optional<Decimal> number;
  switch (value.kind()) {
    // Ints, decimals and quantities are brought to one comparable number. Other kinds leave it
    // empty, so numeric bounds never fire for them.
    case TypedValue::Kind::Int: number = Decimal::from_i64(value.as_int()); break;
    case TypedValue::Kind::Decimal: number = value.as_decimal(); break;
    case TypedValue::Kind::Quantity:
      if (field_unit_factor) {
        // The base value divided by the field unit's factor: 3000 over 1000 gives 3, which is
        // compared with bounds written in the field's unit. If the division fails, the number
        // stays empty and the bounds are skipped.
        auto q = value.as_quantity().base_value.checked_div(*field_unit_factor);
        if (q) number = *q;
      }
      break;
    default: break;
  }
  const bool text = value.kind() == TypedValue::Kind::String;
  using K = FieldConstraint::Kind;
  for (const FieldConstraint& c : decl.constraints) {
    bool broken = false;
    switch (c.kind) {
      case K::Min: broken = number && *number < c.bound; break;
      case K::Max: broken = number && *number > c.bound; break;
      case K::ExclusiveMin: broken = number && *number <= c.bound; break;
      case K::ExclusiveMax: broken = number && *number >= c.bound; break;
      // Length is counted by unicode::char_count, not in bytes.
      case K::MinLength: broken = text && unicode::char_count(value.as_string()) < c.count; break;
      case K::MaxLength: broken = text && unicode::char_count(value.as_string()) > c.count; break;
      case K::Pattern: {
        if (!text) break;
        auto it = patterns.find(c.pattern);
        // A pattern missing from the map breaks nothing.
        if (it == patterns.end()) break;
        // The pattern is compiled on every call; a pattern that fails to compile counts as broken.
        auto compiled = Pattern::create(it->second.name, it->second.ns, it->second.regex);
        if (!compiled) {
          broken = true;
          break;
        }
        auto matched = compiled->is_match(value.as_string());
        // An empty match result counts as broken, the same as a failed match.
        broken = !matched || !*matched;
        break;
      }
      // Item bounds never apply here, because lists cannot take defaults.
      case K::MinItems:
      case K::MaxItems: break;
    }
    // Constraints are checked in declaration order, and the first broken one is reported.
    if (broken) return c.kind_name();
  }
  return std::nullopt;
}

}  // namespace mq::modules
