# Writes the grammar text into a C++ source as a raw string, so the parser
# carries its grammar and never reads files.
# Usage: cmake -DINPUT=grammar.peg -DOUTPUT=grammar_source.cpp -P embed_grammar.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")qel_grammar\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "grammar text contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from src/parser/grammar.peg; do not edit.\n"
  "#include \"parser/grammar_source.h\"\n\n"
  "namespace mq::parser {\n\n"
  "std::string_view grammar_source() {\n"
  "  static constexpr char kText[] = R\"qel_grammar(${content})qel_grammar\";\n"
  "  return std::string_view(kText, sizeof(kText) - 1);\n"
  "}\n\n"
  "}  // namespace mq::parser\n")
