// Helpers for the grammar tests: parse from a start rule and write a tree's
// shape as text, e.g. "name(string_literal)".
#pragma once

#include <optional>
#include <ostream>
#include <vector>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "parser/grammar/language_parser.h"

namespace mq::parser {

inline void PrintTo(const LineColumn& lc, std::ostream* os) { *os << lc.line << ":" << lc.column; }

}  // namespace mq::parser

namespace mq::parser::testing {

inline std::string shape(const ParseNode& node) {
  std::string out(node.rule_name());
  if (!node.has_children()) return out;
  out += '(';
  bool first = true;
  for (ParseNode child : node.children()) {
    if (!first) out += ' ';
    first = false;
    out += shape(child);
  }
  out += ')';
  return out;
}

// Shape of the parse, or "error: <message> @line:column".
inline std::string parse_shape(GrammarRule rule, std::string_view text) {
  auto r = LanguageParser::parse(rule, text);
  if (!r) {
    return "error: " + r.error().message + " @" + std::to_string(r.error().line) + ":" +
           std::to_string(r.error().column);
  }
  return shape(r->root());
}

// Like parse_shape, but a parse that stops before the end of the text gives
// "partial <end>".
inline std::string full_shape(GrammarRule rule, std::string_view text) {
  auto r = LanguageParser::parse(rule, text);
  if (r && r->root().end() != text.size()) return "partial " + std::to_string(r->root().end());
  return parse_shape(rule, text);
}

// The rules of a node's children, separated by blanks.
inline std::string child_rules(const ParseNode& node) {
  std::string out;
  for (ParseNode child : node.children()) {
    if (!out.empty()) out += ' ';
    out += child.rule_name();
  }
  return out;
}

// The i-th child of `node`. A node with fewer children fails the test and
// reads as the node itself: children()[i] does not check i, and walking
// past a node's children reads other nodes' records, or past the tree.
inline ParseNode child(const ParseNode& node, size_t i) {
  const size_t count = node.child_count();
  if (i < count) return node.children()[i];
  ADD_FAILURE() << node.rule_name() << " has " << count << " children: no child " << i;
  return node;
}

inline bool accepts(GrammarRule rule, std::string_view text) {
  return LanguageParser::parse(rule, text).has_value();
}

// First node of `rule` in pre-order.
inline std::optional<ParseNode> find(const ParseNode& node, GrammarRule rule) {
  if (node.rule() == rule) return node;
  for (ParseNode child : node.children()) {
    if (auto f = find(child, rule)) return f;
  }
  return std::nullopt;
}

struct ShapeCase {
  GrammarRule rule;
  std::string_view text;
  std::string_view want;  // full_shape, "ok" for any complete parse, "reject" for any failure
};

inline void check_shapes(const std::vector<ShapeCase>& cases) {
  for (const auto& c : cases) {
    const std::string got = full_shape(c.rule, c.text);
    if (c.want == "reject") {
      EXPECT_TRUE(got.starts_with("error: ")) << rule_name(c.rule) << " on [" << c.text << "] gave " << got;
    } else if (c.want == "ok") {
      EXPECT_FALSE(got.starts_with("error: ") || got.starts_with("partial "))
          << rule_name(c.rule) << " on [" << c.text << "] gave " << got;
    } else {
      EXPECT_EQ(got, c.want) << rule_name(c.rule) << " on [" << c.text << "]";
    }
  }
}

}  // namespace mq::parser::testing
