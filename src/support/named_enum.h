// An enumeration declared once as a list of rows (enumerator, JSON name):
// the enum, its JSON names (what the record kit reads and writes) and its
// Python member names (the enumerators as written) all come from the one
// list, in declaration order, so no enumerator can lack a name and a name
// table can never be shorter than the enum.
//
//   #define MQ_DECISION_ROWS(ROW) ROW(Allow, "allow") ROW(Deny, "deny")
//   MQ_NAMED_ENUM(Decision, MQ_DECISION_ROWS)
//
// declares `enum class Decision : uint8_t { Allow, Deny }`, kDecisionNames
// ({"allow", "deny"}), json_enum_names(Decision), python_enum_names(Decision)
// and as_str(Decision).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#define MQ_NAMED_ENUM_ENUMERATOR_(name, json) name,
#define MQ_NAMED_ENUM_JSON_(name, json) json,
#define MQ_NAMED_ENUM_PYTHON_(name, json) #name,

#define MQ_NAMED_ENUM(Type, ROWS)                                                                        \
  enum class Type : uint8_t { ROWS(MQ_NAMED_ENUM_ENUMERATOR_) };                                         \
  inline constexpr std::string_view k##Type##Names[] = {ROWS(MQ_NAMED_ENUM_JSON_)};                      \
  inline constexpr const char* k##Type##PythonNames[] = {ROWS(MQ_NAMED_ENUM_PYTHON_)};                  \
  static_assert(std::size(k##Type##Names) == std::size(k##Type##PythonNames));                           \
  inline constexpr std::span<const std::string_view> json_enum_names(Type) { return k##Type##Names; }    \
  inline constexpr std::span<const char* const> python_enum_names(Type) { return k##Type##PythonNames; } \
  inline constexpr std::string_view as_str(Type v) { return k##Type##Names[static_cast<size_t>(v)]; }
