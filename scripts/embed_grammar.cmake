# Writes the grammar text into a C++ source as a raw string, so the parser
# carries its grammar and never reads files, and writes the numbered rule set
# (enum GrammarRule, the name table and the count) read from the same text, so
# grammar.peg is the one place where a rule is added, removed or moved.
# Usage: cmake -DINPUT=grammar.peg -DOUTPUT=grammar_source.cpp
#              -DRULES_OUTPUT=grammar_rule_table.h -P embed_grammar.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")qel_grammar\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "grammar text contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from src/parser/grammar/grammar.peg; do not edit.\n"
  "#include \"parser/grammar/grammar_source.h\"\n\n"
  "namespace mq::parser {\n\n"
  "std::string_view grammar_source() {\n"
  "  static constexpr char kText[] = R\"qel_grammar(${content})qel_grammar\";\n"
  "  return std::string_view(kText, sizeof(kText) - 1);\n"
  "}\n\n"
  "}  // namespace mq::parser\n")

if(NOT RULES_OUTPUT)
  return()
endif()
# A rule line is any line that, blanks and carriage returns trimmed, is not
# empty and does not start with "//"; its name is the run of word characters
# it begins with. Lines of any other shape are left to the grammar compiler,
# which refuses them.
string(REPLACE ";" "," flat "${content}")
string(REPLACE "[" "(" flat "${flat}")
string(REPLACE "]" ")" flat "${flat}")
string(REPLACE "\n" ";" lines "${flat}")
set(enum_rows "")
set(name_rows "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t\r]+" "" line "${line}")
  if(line STREQUAL "" OR line MATCHES "^//")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z0-9_]+)")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(NOT name MATCHES "^[A-Za-z_]")
    message(FATAL_ERROR "grammar rule '${name}' is not a C++ name")
  endif()
  string(APPEND enum_rows "  ${name} = ${count},\n")
  string(APPEND name_rows "    \"${name}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE "${RULES_OUTPUT}.new"
  "// Generated from src/parser/grammar/grammar.peg; do not edit.\n"
  "// The numbers follow the order of the rules in the grammar text.\n"
  "#pragma once\n\n"
  "#include <array>\n"
  "#include <cstddef>\n"
  "#include <cstdint>\n"
  "#include <string_view>\n\n"
  "namespace mq::parser {\n\n"
  "enum class GrammarRule : uint16_t {\n"
  "${enum_rows}"
  "};\n\n"
  "inline constexpr size_t kGrammarRuleCount = ${count};\n\n"
  "inline constexpr std::array<std::string_view, kGrammarRuleCount> kGrammarRuleNames = {\n"
  "${name_rows}"
  "};\n\n"
  "}  // namespace mq::parser\n")
# Rewritten only when the rule set changed, so an edit inside a definition
# recompiles the embedded text alone.
file(COPY_FILE "${RULES_OUTPUT}.new" "${RULES_OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${RULES_OUTPUT}.new")
