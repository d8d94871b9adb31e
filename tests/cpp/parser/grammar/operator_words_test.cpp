// The grammar spells the operator, function and quantifier words in its own
// text; the expression tree's word table must name exactly those words.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "parser/grammar/grammar_source.h"
#include "policy/operators.h"

namespace mq::parser {
namespace {

// The quoted words of one rule's body ("word" or ^"word"), in a set.
std::set<std::string> rule_words(std::string_view rule) {
  std::string_view text = grammar_source();
  const std::string head = "\n" + std::string(rule) + " ";
  size_t at = text.find(head);
  EXPECT_NE(at, std::string_view::npos) << rule;
  if (at == std::string_view::npos) return {};
  size_t end = text.find('\n', at + 1);
  std::string_view body = text.substr(at, end - at);
  body = body.substr(body.find('='));
  std::set<std::string> words;
  for (size_t open = body.find('"'); open != std::string_view::npos; open = body.find('"', open + 1)) {
    size_t close = body.find('"', open + 1);
    words.insert(std::string(body.substr(open + 1, close - open - 1)));
    open = close;
  }
  return words;
}

template <class Op>
std::set<std::string> table_words(std::initializer_list<Op> ops) {
  std::set<std::string> words;
  for (Op op : ops) words.insert(std::string(words_of(op).word));
  return words;
}

TEST(OperatorWords, EachRuleReadsExactlyTheTableWords) {
  using B = BinaryOp;
  EXPECT_EQ(rule_words("or_expr"), table_words({B::Or}));
  EXPECT_EQ(rule_words("and_expr"), table_words({B::And}));
  EXPECT_EQ(rule_words("not_expr"), table_words({UnaryOp::Not}));
  EXPECT_EQ(rule_words("unary_expr"), table_words({UnaryOp::Negate}));
  EXPECT_EQ(rule_words("add_op"), table_words({B::Plus, B::Minus}));
  EXPECT_EQ(rule_words("mul_op"), table_words({B::Multiply, B::Divide}));
  EXPECT_EQ(rule_words("comparison_op"),
            table_words({B::Equal, B::NotEqual, B::GreaterThan, B::LessThan, B::GreaterThanOrEqual,
                         B::LessThanOrEqual, B::Contains, B::StartsWith, B::EndsWith, B::Matches, B::HasRole,
                         B::Before, B::After, B::During}));
  EXPECT_EQ(rule_words("aggregate_fn"),
            table_words({AggregateFunction::Count, AggregateFunction::Sum, AggregateFunction::Min,
                         AggregateFunction::Max, AggregateFunction::Avg}));
  EXPECT_EQ(rule_words("quantifier"),
            table_words({Quantifier::ForAll, Quantifier::Exists, Quantifier::ExistsUnique}));
}

// Every binary operator is read by exactly one of the rules above, so no
// operator of the tree lacks a word the grammar accepts.
TEST(OperatorWords, EveryBinaryOperatorHasOneRule) {
  std::multiset<std::string> read;
  for (const char* rule : {"or_expr", "and_expr", "add_op", "mul_op", "comparison_op"})
    for (const std::string& w : rule_words(rule)) read.insert(w);
  for (const OperatorWords& row : kBinaryOpWords) EXPECT_EQ(read.count(std::string(row.word)), 1u) << row.name;
  EXPECT_EQ(read.size(), std::size(kBinaryOpWords));
}

}  // namespace
}  // namespace mq::parser
