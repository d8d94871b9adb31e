// The built-in standard modules "std", "std:core", "std:http" and "std:aws":
// fixed QEL texts in the namespace "std", importable from any module of a
// source map. Each text is parsed once per process, on first use.
#pragma once

#include <optional>
#include <string_view>

#include "parser/syntax/ast.h"

namespace mq::modules {

// Whether an import source names a built-in module at all ("std" or "std:...").
bool is_std_import(std::string_view source);

struct StdModule {
  std::string_view text;
  const ast::Ast* ast;  // lives for the whole process
};

// The text and syntax tree of a known built-in source, or nothing for an
// unknown "std:" name. Safe to call from any thread.
std::optional<StdModule> std_module(std::string_view source);

}  // namespace mq::modules
