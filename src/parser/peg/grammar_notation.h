// Reads grammar notation (see grammar.peg) into the table the parsing
// runtime interprets.
#pragma once

#include <string>
#include <string_view>

#include "parser/peg/runtime.h"
#include "support/expected.h"

namespace mq::parser::peg {

// One rule per line, `name kind = definition`, or `EOI builtin`; lines that
// are blank or start with "//" are ignored. Rules are numbered in the order
// written. Fails with a message naming the line when the text is malformed or
// names an undefined rule.
Expected<Grammar, std::string> compile_grammar(std::string_view source);

}  // namespace mq::parser::peg
