/*
 * Renders ParseError values as text in two forms: a message for users and a debug form that names
 * the alternative and spells out its fields. Both visit the variant held in v with one overload
 * per alternative, so an alternative with no overload here makes std::visit fail to compile. Small
 * helpers format positions as line:column, join lists with a separator, and quote strings and
 * optional values in the debug style.
 */
#include "parser/parse_error.h"

#include "support/debug_text.h"

namespace mq {
namespace {

// Example: pos(3, 14) gives "3:14".
std::string pos(uint64_t line, uint64_t column) {
  return std::to_string(line) + ":" + std::to_string(column);
}

// The separator goes only between items: {"a", "b", "c"} joined with " -> " gives "a -> b -> c",
// and an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

// Each item passes through debug_quote and items are separated by a comma and a space; an empty
// list gives "[]".
std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(items[i]);
  }
  return out + "]";
}

// An absent value prints None; a present one prints Some( followed by the quoted text and a
// closing parenthesis.
std::string debug_opt(const std::optional<std::string>& s) {
  return s ? "Some(" + debug_quote(*s) + ")" : "None";
}

// The user-facing text of each alternative; positions are written with pos as line:column.
struct MessageOf {
  std::string operator()(const ParseError::SyntaxError& e) const {
    return "Syntax error at " + pos(e.line, e.column) + ": " + e.message;
  }
  std::string operator()(const ParseError::UnsupportedExpression& e) const {
    std::string out = "Unsupported expression '" + e.kind + "'";
    // The span is appended only when present, so the message may carry no location at all.
    if (e.span) out += " at " + *e.span;
    return out;
  }
  std::string operator()(const ParseError::GrammarError& e) const { return "Grammar error: " + e.text; }
  std::string operator()(const ParseError::UndefinedEntity& e) const {
    return "Undefined entity: " + e.name + " at " + pos(e.line, e.column);
  }
  std::string operator()(const ParseError::UndefinedResource& e) const {
    return "Undefined resource: " + e.name + " at " + pos(e.line, e.column);
  }
  std::string operator()(const ParseError::UndefinedVariable& e) const {
    return "Undefined variable: " + e.name + " at " + pos(e.line, e.column);
  }
  std::string operator()(const ParseError::DuplicateDeclaration& e) const {
    return "Duplicate declaration: " + e.name + " at " + pos(e.line, e.column);
  }
  std::string operator()(const ParseError::TypeError& e) const {
    return "Type error at " + e.location + ": " + e.message;
  }
  std::string operator()(const ParseError::InvalidExpression& e) const { return "Invalid expression: " + e.text; }
  std::string operator()(const ParseError::InvalidQuantity& e) const { return "Invalid quantity: " + e.text; }
  std::string operator()(const ParseError::Validation& e) const { return "Validation error: " + e.text; }
  std::string operator()(const ParseError::NamespaceNotFound& e) const {
    std::string out = "Namespace '" + e.ns + "' not found at " + pos(e.line, e.column);
    // Example: namespace "ops" at 2:5 with suggestion "opps" gives "Namespace 'ops' not found at
    // 2:5. Did you mean 'opps'?".
    if (e.suggestion) out += ". Did you mean '" + *e.suggestion + "'?";
    return out;
  }
  std::string operator()(const ParseError::ModuleNotFound& e) const {
    return "Module '" + e.module_path + "' not found at " + pos(e.line, e.column);
  }
  std::string operator()(const ParseError::SymbolNotExported& e) const {
    std::string out = "Symbol '" + e.symbol + "' is not exported by module '" + e.module + "' at " +
                      pos(e.line, e.column);
    // The export list is added only when non-empty, so a module with no exports yields the bare
    // sentence.
    if (!e.available_exports.empty()) out += ". Available exports: " + join(e.available_exports, ", ");
    return out;
  }
  std::string operator()(const ParseError::CircularDependency& e) const {
    // Example: cycle {"a", "b", "a"} gives "Circular dependency detected: a -> b -> a".
    return "Circular dependency detected: " + join(e.cycle, " -> ");
  }
};

// The debug text of each alternative, written as its name followed by its fields in braces, or by
// a single quoted value in parentheses.
struct DebugOf {
  // Starts with a comma so that it can follow the preceding field directly: lc(2, 7) gives ",
  // line: 2, column: 7".
  static std::string lc(uint64_t line, uint64_t column) {
    return ", line: " + std::to_string(line) + ", column: " + std::to_string(column);
  }
  std::string operator()(const ParseError::SyntaxError& e) const {
    return "SyntaxError { message: " + debug_quote(e.message) + lc(e.line, e.column) + " }";
  }
  std::string operator()(const ParseError::UnsupportedExpression& e) const {
    return "UnsupportedExpression { kind: " + debug_quote(e.kind) + ", span: " + debug_opt(e.span) + " }";
  }
  std::string operator()(const ParseError::GrammarError& e) const { return "GrammarError(" + debug_quote(e.text) + ")"; }
  std::string operator()(const ParseError::UndefinedEntity& e) const {
    return "UndefinedEntity { name: " + debug_quote(e.name) + lc(e.line, e.column) + " }";
  }
  std::string operator()(const ParseError::UndefinedResource& e) const {
    return "UndefinedResource { name: " + debug_quote(e.name) + lc(e.line, e.column) + " }";
  }
  std::string operator()(const ParseError::UndefinedVariable& e) const {
    return "UndefinedVariable { name: " + debug_quote(e.name) + lc(e.line, e.column) + " }";
  }
  std::string operator()(const ParseError::DuplicateDeclaration& e) const {
    return "DuplicateDeclaration { name: " + debug_quote(e.name) + lc(e.line, e.column) + " }";
  }
  std::string operator()(const ParseError::TypeError& e) const {
    return "TypeError { message: " + debug_quote(e.message) + ", location: " + debug_quote(e.location) + " }";
  }
  std::string operator()(const ParseError::InvalidExpression& e) const {
    return "InvalidExpression(" + debug_quote(e.text) + ")";
  }
  std::string operator()(const ParseError::InvalidQuantity& e) const {
    return "InvalidQuantity(" + debug_quote(e.text) + ")";
  }
  std::string operator()(const ParseError::Validation& e) const { return "Validation(" + debug_quote(e.text) + ")"; }
  std::string operator()(const ParseError::NamespaceNotFound& e) const {
    return "NamespaceNotFound { namespace: " + debug_quote(e.ns) + lc(e.line, e.column) +
           ", suggestion: " + debug_opt(e.suggestion) + " }";
  }
  std::string operator()(const ParseError::ModuleNotFound& e) const {
    return "ModuleNotFound { module_path: " + debug_quote(e.module_path) + lc(e.line, e.column) + " }";
  }
  std::string operator()(const ParseError::SymbolNotExported& e) const {
    return "SymbolNotExported { symbol: " + debug_quote(e.symbol) + ", module: " + debug_quote(e.module) +
           lc(e.line, e.column) + ", available_exports: " + debug_list(e.available_exports) + " }";
  }
  std::string operator()(const ParseError::CircularDependency& e) const {
    return "CircularDependency { cycle: " + debug_list(e.cycle) + " }";
  }
};

}  // namespace

// A default ParseError is a SyntaxError with an empty message at 0:0; its message() reads "Syntax
// error at 0:0: ".
ParseError::ParseError() : v(SyntaxError{std::string(), 0, 0}) {}

// Line and column both start at 0, so message() of the result reads "Undefined entity: <name> at
// 0:0".
ParseError ParseError::undefined_entity(std::string_view name) {
  return ParseError(UndefinedEntity{std::string(name), 0, 0});
}

// The same as undefined_entity, with the UndefinedResource alternative and line and column at 0.
ParseError ParseError::undefined_resource(std::string_view name) {
  return ParseError(UndefinedResource{std::string(name), 0, 0});
}

// Dispatches on the alternative currently held in v; every alternative gets a non-empty message.
std::string ParseError::message() const { return std::visit(MessageOf{}, v); }

// The same dispatch as message(), with DebugOf in place of MessageOf.
std::string ParseError::debug() const { return std::visit(DebugOf{}, v); }

}  // namespace mq
