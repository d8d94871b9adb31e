// The run that records no failures matches on its own tables (first sets
// that look through calls, choices that go straight to the alternatives
// that may start). Whatever it matches must be what the general tables
// match: each case runs on both and the outcomes must be the same.
#include <gtest/gtest.h>

#include <string>

#include "parser/peg/grammar_notation.h"
#include "parser/peg/quick_sets.h"
#include "parser/peg/runtime.h"

namespace mq::parser::peg {
namespace {

constexpr std::string_view kGrammar = R"g(
EOI        builtin
WHITESPACE silent atomic = " " | "\n"
COMMENT    silent atomic = "//" (!"\n" ANY)*
doc        normal = SOI stmt* EOI
guarded    normal = !"-" stmt+
stmt       normal = kw_decl | call | pair | str | group
kw_decl    normal = ^"entity" word | ^"enum" word | ^"end" | ^"e" "!" | "E" "?" | ^"x_1"
call       normal = fn "(" word ")"
fn         normal = ^"count" | ^"sum" | ^"min" | ^"max"
pair       normal = word ":" value
value      normal = word | str | EOI
word       atomic = (LETTER | "_") (LETTER | "_")*
str        atomic = "\"" chr* "\""
chr        atomic = esc | !"\"" !"\\" ANY
esc        atomic = "\\" ("n" | "\"")
group      normal = "(" inner ")"
inner      normal = group | wrap
wrap       normal = group_free
hash       normal = wrap | "#"
group_free normal = word
spare      normal = word
)g";

std::string shape(const Grammar& g, const ParseNode& n) {
  std::string out = g.rules[n.rule()].name + "[" + std::to_string(n.start()) + "," + std::to_string(n.end()) + ")";
  if (!n.has_children()) return out;
  out += "(";
  for (ParseNode c : n.children()) out += shape(g, c) + " ";
  return out + ")";
}

uint16_t rule_id(const Grammar& g, std::string_view name) {
  for (size_t i = 0; i < g.rules.size(); ++i) {
    if (g.rules[i].name == name) return static_cast<uint16_t>(i);
  }
  ADD_FAILURE() << "no rule " << name;
  return 0;
}

struct Taken {
  const Grammar* g;
  std::string shapes;
};

void take(void* context, ParseNode node) {
  auto* taken = static_cast<Taken*>(context);
  taken->shapes += shape(*taken->g, node) + " ";
}

// The outcome with `stmt` nodes handed to a sink as loops over them match.
// Only the quick run hands nodes over, so a quick run that fails where the
// general one matches shows here too: the tree then holds them instead.
std::string outcome(const Grammar& g, std::string_view start, std::string_view text, size_t max_nesting) {
  Options o;
  o.max_nesting = max_nesting;
  Taken taken{&g, {}};
  NodeSink sink;
  sink.rule = rule_id(g, "stmt");
  sink.data = detail::make_tree_data(text, {});
  sink.take = &take;
  sink.context = &taken;
  auto r = run(g, rule_id(g, start), text, o, &sink);
  if (!r) return "fail@" + std::to_string(r.error().offset) + ": " + r.error().message;
  std::string out = "taken " + taken.shapes + "tree ";
  for (ParseNode n : r->roots()) out += shape(g, n);
  return out;
}

struct Pair {
  Grammar quick;    // the tables as prepared
  Grammar general;  // the same rules, made to run on the general tables alone
};

// `general` gets a nesting slot on a rule the quick tables looked through,
// which turns them off; that rule (`spare`) is never called, so the slot
// itself changes nothing.
Pair grammars(std::string_view nesting_rule = {}) {
  Pair p;
  auto compiled = compile_grammar(kGrammar);
  if (!compiled) {
    ADD_FAILURE() << compiled.error().message();
    return p;
  }
  p.quick = std::move(*compiled);
  if (!nesting_rule.empty()) {
    p.quick.rules[rule_id(p.quick, nesting_rule)].nesting_slot = 0;
    prepare(p.quick);
  }
  p.general = p.quick;
  p.general.rules[rule_id(p.general, "spare")].nesting_slot = 1;
  EXPECT_TRUE(quick_tables_hold(p.quick));
  EXPECT_FALSE(quick_tables_hold(p.general));
  return p;
}

constexpr const char* kTexts[] = {
    "",
    "entity a",
    "ENTITY a",
    "EnTiTy a enum b end",
    "entit a",
    "enu b",
    "en",
    "e",
    "e!",
    "E?",
    "e?",
    "x_1",
    "X_1",
    "x_",
    "count(a)",
    "COUNT(a) Sum(b) min(c) MAX(d)",
    "coun(a)",
    "count(",
    "count",
    "m",
    "mi(a)",
    "max: min",
    "a: b c: \"d\"",
    "a:",
    "a",
    ":",
    "\"plain\"",
    "\"a\\nb\\\"c\"",
    "\"unterminated",
    "\"bad \\q\"",
    "\"\"",
    "\"\\",
    "(a)",
    "((a))",
    "(((a)",
    "(",
    "()",
    "// only a comment",
    "end // closing\n enum z",
    "\xC3\xA9t\xC3\xA9: x",
    "\xC3",
    "#",
    " a: b",
    "- a",
};

void expect_same(const Pair& p, size_t max_nesting) {
  for (std::string_view start : {"doc", "guarded", "stmt", "kw_decl", "fn", "str", "inner", "hash"}) {
    for (const char* text : kTexts) {
      EXPECT_EQ(outcome(p.quick, start, text, max_nesting), outcome(p.general, start, text, max_nesting))
          << start << " on \"" << text << "\" (limit " << max_nesting << ")";
    }
  }
}

TEST(QuickSets, MatchAsTheGeneralTablesDo) {
  const Pair p = grammars();
  expect_same(p, 256);
}

// A rule that counts its calls must be called wherever the general tables
// call it, even where looking through it shows it cannot start: with no
// room left the call itself stops the parse.
TEST(QuickSets, CountedRulesAreStillCalledWhereTheyWouldOverflow) {
  const Pair p = grammars("wrap");
  expect_same(p, 256);
  expect_same(p, 1);
  expect_same(p, 0);
  EXPECT_EQ(outcome(p.quick, "hash", "#", 0), "fail@0: nesting too deep: more than 0 levels");
  EXPECT_EQ(outcome(p.quick, "hash", "#", 1), "taken tree hash[0,1)");
}

// Choices go straight to the alternatives that may start at the
// next byte, and keep their order there.
TEST(QuickSets, DispatchedChoicesKeepTheirOrder) {
  const Pair p = grammars();
  EXPECT_EQ(outcome(p.quick, "kw_decl", "enum b", 256), "taken tree kw_decl[0,6)(word[5,6) )");
  EXPECT_EQ(outcome(p.quick, "kw_decl", "E?", 256), "taken tree kw_decl[0,2)");
  EXPECT_EQ(outcome(p.quick, "kw_decl", "E!", 256), "taken tree kw_decl[0,2)");
  EXPECT_EQ(outcome(p.quick, "fn", "Ma", 256), "fail@0: expected fn");
  EXPECT_EQ(outcome(p.quick, "doc", "max(a) max: a", 256),
            "taken stmt[0,6)(call[0,6)(fn[0,3) word[4,5) ) ) "
            "stmt[7,13)(pair[7,13)(word[7,10) value[12,13)(word[12,13) ) ) ) tree doc[0,13)(EOI[13,13) )");
  // At the end of the text too.
  EXPECT_EQ(outcome(p.quick, "doc", "max: ", 256),
            "taken stmt[0,5)(pair[0,5)(word[0,3) value[5,5)(EOI[5,5) ) ) ) tree doc[0,5)(EOI[5,5) )");
}

}  // namespace
}  // namespace mq::parser::peg
