// The one error of source parsing, syntax-tree and graph building, module
// resolution and CALM import. Fifteen variants; each formats its own message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mq {

// Holds one alternative in `v`; callers test it with is<T>() or read it with get_if<T>(), which
// gives null when another alternative is held.
struct ParseError {
  // Line and column are plain numbers that default to 0 when not set.
  struct SyntaxError { std::string message; uint64_t line = 0; uint64_t column = 0; };
  // The span is optional and may be absent.
  struct UnsupportedExpression { std::string kind; std::optional<std::string> span; };
  struct GrammarError { std::string text; };
  struct UndefinedEntity { std::string name; uint64_t line = 0; uint64_t column = 0; };
  struct UndefinedResource { std::string name; uint64_t line = 0; uint64_t column = 0; };
  struct UndefinedVariable { std::string name; uint64_t line = 0; uint64_t column = 0; };
  struct DuplicateDeclaration { std::string name; uint64_t line = 0; uint64_t column = 0; };
  struct TypeError { std::string message; std::string location; };
  struct InvalidExpression { std::string text; };
  struct InvalidQuantity { std::string text; };
  struct Validation { std::string text; };
  // `suggestion` is optional and may be empty when there is nothing to propose.
  struct NamespaceNotFound {
    std::string ns;
    uint64_t line = 0;
    uint64_t column = 0;
    std::optional<std::string> suggestion;
  };
  struct ModuleNotFound { std::string module_path; uint64_t line = 0; uint64_t column = 0; };
  struct SymbolNotExported {
    std::string symbol;
    std::string module;
    uint64_t line = 0;
    uint64_t column = 0;
    // Holds the names the module does export, kept alongside the missing symbol.
    std::vector<std::string> available_exports;
  };
  struct CircularDependency { std::vector<std::string> cycle; };

  using Variant = std::variant<SyntaxError, UnsupportedExpression, GrammarError, UndefinedEntity,
                               UndefinedResource, UndefinedVariable, DuplicateDeclaration, TypeError,
                               InvalidExpression, InvalidQuantity, Validation, NamespaceNotFound,
                               ModuleNotFound, SymbolNotExported, CircularDependency>;
  // The single stored alternative; every constructor sets it, and is, get_if, message and debug
  // read it.
  Variant v;

  ParseError();  // lets Expected<void, ParseError> hold a success
  // Takes a whole variant by value and moves it in.
  ParseError(Variant value) : v(std::move(value)) {}
  // The requires clause keeps this converting constructor to types the variant accepts, so a bare
  // alternative such as GrammarError{"x"} converts to ParseError implicitly.
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ParseError(T&& value) : v(std::forward<T>(value)) {}

  static ParseError undefined_entity(std::string_view name);
  static ParseError undefined_resource(std::string_view name);
  // Wraps the text in GrammarError without copying it again.
  static ParseError grammar(std::string text) { return ParseError(GrammarError{std::move(text)}); }
  // Wraps the text in the Validation alternative.
  static ParseError validation(std::string text) { return ParseError(Validation{std::move(text)}); }

  // The display text, e.g. "Syntax error at 3:7: m".
  std::string message() const;
  // Variant name and fields by name, e.g. SyntaxError { message: "m", line: 3, column: 7 }.
  std::string debug() const;

  // True only when the held alternative is exactly T.
  template <class T>
  bool is() const { return std::holds_alternative<T>(v); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&v); }
};

}  // namespace mq
