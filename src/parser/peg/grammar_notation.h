// Reads grammar notation (see grammar.peg) into the table the parsing
// runtime interprets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parser/peg/runtime.h"
#include "support/expected.h"

namespace mq::parser::peg {

// Why grammar notation does not compile: a rule line that does not read, a
// rule named twice, or a definition that does not read (at `column`).
struct NotationError {
  enum class Kind : uint8_t {
    // A rule line
    ExpectedRuleName,
    OnlyEoiBuiltin,
    ExpectedEquals,
    UnknownRuleKind,  // text: the kind's words
    TooManyRules,
    DuplicateRule,
    // A definition
    UnexpectedChar,  // text: the character
    EmptyExpression,
    ExpectedCloseBrace,
    BadRepetitionBounds,
    ExpectedCount,
    ExpectedItem,
    ExpectedCloseParen,
    UnterminatedLiteral,
    UnknownEscape,
    EmptyLiteral,
    UndefinedRule,  // text: the name
  };
  Kind kind = Kind::ExpectedRuleName;
  size_t line = 0;
  size_t column = 0;  // 1-based, within the definition
  std::string rule;   // the rule being defined
  std::string text;

  // "grammar line 3: ..." or "grammar line 3 (rule): ... at column 5 of the definition".
  std::string message() const;
};

// One rule per line, `name kind = definition`, or `EOI builtin`; lines that
// are blank or start with "//" are ignored. Rules are numbered in the order
// written. Fails with a message naming the line when the text is malformed or
// names an undefined rule.
Expected<Grammar, NotationError> compile_grammar(std::string_view source);

}  // namespace mq::parser::peg
