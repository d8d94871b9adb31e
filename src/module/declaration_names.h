// Names and kind words of syntax-tree declarations, as module closures index
// them under qualified ids ("namespace.kind.name").
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "parser/syntax/ast.h"

namespace mq::modules {

// The name as the syntax tree gives it (a flow's is its resource name, a
// unit's its symbol); a role binding has none. Looks through an export.
std::optional<std::string> declaration_name(const ast::Declaration& d);

// "entity", "resource", ..., "role_binding", "instance", ..., "credential".
// Looks through an export.
std::string_view declaration_kind_name(const ast::Declaration& d);

// Names of the module's export-wrapped declarations that have one.
std::set<std::string, std::less<>> exported_declaration_names(const ast::Ast& ast);

// Whether the declaration (looked through an export) is of kind T.
template <class T>
const T* declaration_as(const ast::Declaration& d) {
  return std::get_if<T>(&ast::unwrap_export(d));
}

}  // namespace mq::modules
