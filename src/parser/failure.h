// The failure report of a parse: the furthest position at which a rule began
// and did not match, the rules expected and not expected there, the message
// built from them, and the framed display form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parser/grammar_rules.h"

namespace mq::parser {

struct ParseFailure {
  std::vector<GrammarRule> expected;    // sorted by rule number, no duplicates
  std::vector<GrammarRule> unexpected;  // sorted by rule number, no duplicates
  size_t offset = 0;                    // byte offset of the report position
  size_t line = 1;
  size_t column = 1;
  std::string message;
  std::string shown_line;  // the line holding the position, as the display form shows it

  // The framed several-line form: position, the line, a marker under the
  // column and the message.
  std::string display() const;
};

// "a", "a or b", "a, b, or c".
std::string enumerate_names(const std::vector<std::string_view>& names);

// "expected E", "unexpected U; expected E", "unexpected U" or
// "unknown parsing error".
std::string failure_message(const std::vector<std::string_view>& expected,
                            const std::vector<std::string_view>& unexpected);

// The line that holds `offset`, from after the preceding line feed up to and
// including the next one. Line breaks are made visible (U+240D, U+240A) when
// the position is on one, and removed otherwise.
std::string shown_line_at(std::string_view text, size_t offset);

// Completes a report: position, shown line; the lists are sorted and
// deduplicated.
ParseFailure make_failure(std::string_view text, size_t offset, std::vector<GrammarRule> expected,
                          std::vector<GrammarRule> unexpected, std::string message);

}  // namespace mq::parser
