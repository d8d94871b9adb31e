// Converting an entity field's default literal into a typed value, and
// checking it against the field's own constraints.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "graph/contract/contracts.h"
#include "parser/syntax/ast.h"
#include "support/uuid.h"

namespace mq::modules {

struct FieldScope;

// A pattern that a field's constraints refer to, by concept id.
struct PatternText {
  std::string name;
  std::string ns;
  std::string regex;
};
using PatternTexts = std::map<Uuid, PatternText>;

// The typed default of a required, non-key field whose type and constraints
// are already converted into `decl`; nothing when it is refused (the reason
// is recorded in the scope's diagnostics) or cannot be read.
std::optional<TypedValue> convert_field_default(const FieldScope& scope, const ast::FieldDecl& field,
                                                const FieldDeclaration& decl, const PatternTexts& patterns);

// A decimal bound or default read from its literal holds at most 28
// significant digits, counted as written: 1.0 has two. `written_digits` is
// that count taken from the literal's text, which also sees the digits that
// reading rounded away.
bool within_decimal_digits(const Decimal& written, uint32_t written_digits);

// The kind word of the first constraint the default breaks, or nothing.
// `field_unit_factor` is the factor of a quantity field's declared unit.
std::optional<std::string_view> default_constraint_violation(const TypedValue& value, const FieldDeclaration& decl,
                                                             const std::optional<Decimal>& field_unit_factor,
                                                             const PatternTexts& patterns);

}  // namespace mq::modules
