// Operator enumerations of the policy expression tree and the one table of
// their words. The order is fixed: the index is the operator's code in
// stable hashes and its integer value in Python.
//
// Each row: the enumerator (also the variant name of debug text, JSON and
// canonical text, and the Python member name), the text form's word
// ("AND", "=="), the grammar's word as the builder reads it and CALM writes
// it ("and", "="), and the word the formatter writes back as source ("AND",
// "="). The grammar keeps its own text; a test holds it to this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mq {

struct OperatorWords {
  std::string_view name;    // "GreaterThanOrEqual"
  std::string_view text;    // ">=", "STARTS_WITH"
  std::string_view word;    // ">=", "startswith"
  std::string_view source;  // ">=", "STARTSWITH"
};

#define MQ_BINARY_OP_ROWS(ROW)                                                                             \
  ROW(And, "AND", "and", "AND") ROW(Or, "OR", "or", "OR") ROW(Equal, "==", "=", "=")                       \
  ROW(NotEqual, "!=", "!=", "!=") ROW(GreaterThan, ">", ">", ">") ROW(LessThan, "<", "<", "<")             \
  ROW(GreaterThanOrEqual, ">=", ">=", ">=") ROW(LessThanOrEqual, "<=", "<=", "<=")                         \
  ROW(Plus, "+", "+", "+") ROW(Minus, "-", "-", "-") ROW(Multiply, "*", "*", "*") ROW(Divide, "/", "/", "/") \
  ROW(Contains, "CONTAINS", "contains", "CONTAINS") ROW(StartsWith, "STARTS_WITH", "startswith", "STARTSWITH") \
  ROW(EndsWith, "ENDS_WITH", "endswith", "ENDSWITH") ROW(Matches, "MATCHES", "matches", "MATCHES")         \
  ROW(HasRole, "HAS_ROLE", "has_role", "HAS_ROLE") ROW(Before, "BEFORE", "before", "BEFORE")               \
  ROW(After, "AFTER", "after", "AFTER") ROW(During, "DURING", "during", "DURING")

#define MQ_UNARY_OP_ROWS(ROW) ROW(Not, "NOT", "not", "NOT") ROW(Negate, "-", "-", "-")

#define MQ_QUANTIFIER_ROWS(ROW)                                                          \
  ROW(ForAll, "ForAll", "forall", "ForAll") ROW(Exists, "Exists", "exists", "Exists") \
  ROW(ExistsUnique, "ExistsUnique", "exists_unique", "Exists_Unique")

#define MQ_AGGREGATE_FUNCTION_ROWS(ROW)                                                                   \
  ROW(Count, "COUNT", "count", "COUNT") ROW(Sum, "SUM", "sum", "SUM") ROW(Min, "MIN", "min", "MIN")    \
  ROW(Max, "MAX", "max", "MAX") ROW(Avg, "AVG", "avg", "AVG")

#define MQ_OPERATOR_ENUMERATOR_(name, text, word, source) name,
#define MQ_OPERATOR_ROW_(name, text, word, source) OperatorWords{#name, text, word, source},
#define MQ_OPERATOR_NAME_(name, text, word, source) #name,
#define MQ_OPERATOR_ENUM_(Type, ROWS)                                                                         \
  enum class Type : uint8_t { ROWS(MQ_OPERATOR_ENUMERATOR_) };                                               \
  inline constexpr OperatorWords k##Type##Words[] = {ROWS(MQ_OPERATOR_ROW_)};                                \
  inline constexpr std::string_view k##Type##Names[] = {ROWS(MQ_OPERATOR_NAME_)};                            \
  inline constexpr const char* k##Type##PythonNames[] = {ROWS(MQ_OPERATOR_NAME_)};                          \
  inline constexpr int k##Type##Count = static_cast<int>(std::size(k##Type##Words));                         \
  inline constexpr const OperatorWords& words_of(Type v) { return k##Type##Words[static_cast<size_t>(v)]; } \
  inline constexpr std::span<const OperatorWords> operator_table(Type) { return k##Type##Words; }            \
  inline constexpr std::span<const char* const> python_enum_names(Type) { return k##Type##PythonNames; }

MQ_OPERATOR_ENUM_(BinaryOp, MQ_BINARY_OP_ROWS)
MQ_OPERATOR_ENUM_(UnaryOp, MQ_UNARY_OP_ROWS)
MQ_OPERATOR_ENUM_(Quantifier, MQ_QUANTIFIER_ROWS)
MQ_OPERATOR_ENUM_(AggregateFunction, MQ_AGGREGATE_FUNCTION_ROWS)

// The operator whose grammar word is `word` (compared as given: callers
// fold case first), if any.
template <class Op>
constexpr std::optional<Op> operator_for_word(std::string_view word) {
  const auto table = operator_table(Op{});
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].word == word) return static_cast<Op>(i);
  return std::nullopt;
}

}  // namespace mq
