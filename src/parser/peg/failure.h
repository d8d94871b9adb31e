// The failure report of a parse: the furthest position at which a rule began
// and did not match, the rules expected and not expected there, the message
// built from them, and the framed display form. Rules are known by number;
// a language gives them its rule enum.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace mq::parser {

// Where a parse failed and what it says, whatever the rules are called.
struct FailurePlace {
  size_t offset = 0;  // byte offset of the report position
  size_t line = 1;
  size_t column = 1;
  std::string message;
  std::string shown_line;  // the line holding the position, as the display form shows it

  // The framed several-line form: position, the line, a marker under the
  // column and the message.
  std::string display() const;
};

// Position, shown line and message of a report at `offset` of `text`.
FailurePlace failure_place(std::string_view text, size_t offset, std::string message);

template <class Rule>
struct BasicParseFailure : FailurePlace {
  std::vector<Rule> expected;    // sorted by rule number, no duplicates
  std::vector<Rule> unexpected;  // sorted by rule number, no duplicates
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
template <class Rule>
BasicParseFailure<Rule> make_basic_failure(std::string_view text, size_t offset,
                                           std::vector<Rule> expected, std::vector<Rule> unexpected,
                                           std::string message) {
  BasicParseFailure<Rule> f;
  static_cast<FailurePlace&>(f) = failure_place(text, offset, std::move(message));
  for (auto* list : {&expected, &unexpected}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  f.expected = std::move(expected);
  f.unexpected = std::move(unexpected);
  return f;
}

// The same report with the rules named by another enum of the same numbers.
template <class To, class From>
BasicParseFailure<To> rename_rules(BasicParseFailure<From> from) {
  BasicParseFailure<To> to;
  static_cast<FailurePlace&>(to) = std::move(static_cast<FailurePlace&>(from));
  for (From r : from.expected) to.expected.push_back(static_cast<To>(r));
  for (From r : from.unexpected) to.unexpected.push_back(static_cast<To>(r));
  return to;
}

namespace peg {
using ParseFailure = BasicParseFailure<uint16_t>;
}  // namespace peg

}  // namespace mq::parser
