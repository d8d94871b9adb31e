// What every syntax-tree builder shares: a read-only view of a parse-tree
// token (rule, text, children, position), the error constructors and the
// propagation helper. Internal to the builders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parse_error.h"
#include "parser/grammar/grammar_rules.h"
#include "parser/peg/tree.h"
#include "support/expected.h"

namespace mq::ast {

using parser::GrammarRule;

template <class T>
using Result = Expected<T, ParseError>;

// A token: one node of the parse tree. Children are listed once into a
// vector so that builders can index them.
class Token {
 public:
  Token() = default;
  explicit Token(parser::ParseNode node) : node_(node) {}

  GrammarRule rule() const { return node_.rule(); }
  std::string_view rule_name() const { return node_.rule_name(); }
  std::string_view text() const { return node_.text(); }
  bool empty() const { return !node_.has_children(); }
  size_t child_count() const { return node_.child_count(); }
  std::vector<Token> children() const {
    std::vector<Token> out;
    const auto kids = node_.children();
    if (kids.empty()) return out;
    out.reserve(kids.size());
    for (parser::ParseNode c : kids) out.emplace_back(c);
    return out;
  }
  // The first child; only when !empty().
  Token first() const { return Token(*node_.children().begin()); }
  uint64_t line() const { return node_.line_column().line; }
  uint64_t column() const { return node_.line_column().column; }
  parser::LineColumn position() const { return node_.line_column(); }

 private:
  parser::ParseNode node_;
};

// Reads the children of a token one after another.
class Cursor {
 public:
  explicit Cursor(const Token& t) : kids_(t.children()) {}
  bool done() const { return i_ >= kids_.size(); }
  std::optional<Token> next() {
    if (done()) return std::nullopt;
    return kids_[i_++];
  }
  std::optional<Token> peek() const {
    if (done()) return std::nullopt;
    return kids_[i_];
  }
  size_t remaining() const { return kids_.size() - i_; }

 private:
  std::vector<Token> kids_;
  size_t i_ = 0;
};

inline ParseError grammar_error(std::string m) { return ParseError(ParseError::GrammarError{std::move(m)}); }
inline ParseError invalid_expression(std::string m) { return ParseError(ParseError::InvalidExpression{std::move(m)}); }
inline ParseError invalid_quantity(std::string m) { return ParseError(ParseError::InvalidQuantity{std::move(m)}); }

inline Unexpected<ParseError> fail(ParseError e) { return mq::unexpected(std::move(e)); }
inline Unexpected<ParseError> fail_grammar(std::string m) { return mq::unexpected(grammar_error(std::move(m))); }

}  // namespace mq::ast

// Evaluates `expr` (a Result); on error returns that error from the caller,
// else moves the value into a new variable `var`.
#define MQ_TRY(var, expr)                                      \
  auto var##_result_ = (expr);                                 \
  if (!var##_result_) return ::mq::unexpected(std::move(var##_result_).error()); \
  auto var = std::move(*var##_result_)

// For operations that yield nothing but may fail.
#define MQ_CHECK(expr)                                         \
  do {                                                         \
    auto check_result_ = (expr);                               \
    if (!check_result_) return ::mq::unexpected(std::move(check_result_).error()); \
  } while (0)
