// The interpreter's matching semantics, checked on small grammars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/peg/grammar_notation.h"
#include "parser/peg/runtime.h"

namespace mq::parser::peg {
namespace {

class Tiny {
 public:
  explicit Tiny(std::string_view source) {
    auto g = compile_grammar(source);
    if (!g) ADD_FAILURE() << g.error().message();
    else grammar_ = std::move(*g);
  }

  uint16_t id(std::string_view name) const {
    for (size_t i = 0; i < grammar_.rules.size(); ++i) {
      if (grammar_.rules[i].name == name) return static_cast<uint16_t>(i);
    }
    ADD_FAILURE() << "no rule " << name;
    return 0;
  }

  std::string node_shape(const ParseNode& n) const {
    std::string out = grammar_.rules[static_cast<size_t>(n.rule())].name + "[" +
                      std::to_string(n.start()) + "," + std::to_string(n.end()) + ")";
    if (!n.has_children()) return out;
    out += "(";
    bool first = true;
    for (ParseNode c : n.children()) {
      if (!first) out += " ";
      first = false;
      out += node_shape(c);
    }
    return out + ")";
  }

  // Shape with spans, or "fail@offset: message".
  std::string run(std::string_view start, std::string_view text, size_t max_nesting = 256) const {
    Options o;
    o.max_nesting = max_nesting;
    auto r = peg::run(grammar_, id(start), text, o);
    if (!r) return "fail@" + std::to_string(r.error().offset) + ": " + r.error().message;
    std::string out;
    for (ParseNode n : r->roots()) out += (out.empty() ? "" : " ") + node_shape(n);
    return out.empty() ? "ok" : out;
  }

 private:
  Grammar grammar_;
};

constexpr std::string_view kSkip = R"g(
EOI         builtin
WHITESPACE  silent atomic = " " | "\t" | "\r" | "\n"
COMMENT     silent atomic = "//" (!"\n" ANY)*
)g";

TEST(Runtime, LiteralsExactAndCaseInsensitive) {
  Tiny g(std::string(kSkip) + R"g(
exact   normal = "Abc"
folded  normal = ^"aBc"
)g");
  EXPECT_EQ(g.run("exact", "Abc"), "exact[0,3)");
  EXPECT_EQ(g.run("exact", "abc"), "fail@0: expected exact");
  EXPECT_EQ(g.run("folded", "ABC"), "folded[0,3)");
  EXPECT_EQ(g.run("folded", "abcdef"), "folded[0,3)");  // no word boundary
  EXPECT_EQ(g.run("folded", "ab"), "fail@0: expected folded");
  // Only ASCII letters fold: U+0130 is not a capital i here.
  Tiny i(std::string(kSkip) + "r normal = ^\"in\"\n");
  EXPECT_EQ(i.run("r", "\xC4\xB0n"), "fail@0: expected r");
  EXPECT_EQ(i.run("r", "IN"), "r[0,2)");
}

// Literals are compared a word at a time where the text has room and byte
// by byte near its end: every length, every position of a difference and
// every distance to the end must give the byte-wise answer. Only letters of
// case-insensitive literals fold: bytes that differ from a non-letter in
// bit 5 alone (` for @, { for [, DEL for _) must not match, nor must the
// other case under an exact literal.
TEST(Runtime, LiteralsAtEveryLengthAndEnd) {
  const std::string lits[] = {"a", "in", "as_", "v1.0", "entity", "keyed_b", "keyed_by", "@[a_b`{9",
                              "exists_unique", "synchronous_request_response"};
  std::string source(kSkip);
  for (size_t k = 0; k < std::size(lits); ++k) {
    source += "r" + std::to_string(k) + " atomic = ^\"" + lits[k] + "\"\n";
    source += "e" + std::to_string(k) + " atomic = \"" + lits[k] + "\"\n";
  }
  Tiny g(source);
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t k = 0; k < std::size(lits); ++k) {
    const std::string rule = "r" + std::to_string(k);
    const std::string& lit = lits[k];
    const std::string ok = rule + "[0," + std::to_string(lit.size()) + ")";
    const std::string no = "fail@0: expected " + rule;
    for (const std::string tail : {"", "x", "1234567", "12345678901234567"}) {
      std::string mixed = lit;
      for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = upper(mixed[i]);
      EXPECT_EQ(g.run(rule, lit + tail), ok) << lit << tail;
      EXPECT_EQ(g.run(rule, mixed + tail), ok) << mixed << tail;
      // Cut short by the end of the text.
      EXPECT_EQ(g.run(rule, lit.substr(0, lit.size() - 1)), no) << lit;
      const std::string exact = "e" + std::to_string(k);
      const std::string exact_ok = exact + "[0," + std::to_string(lit.size()) + ")";
      const std::string exact_no = "fail@0: expected " + exact;
      EXPECT_EQ(g.run(exact, lit + tail), exact_ok) << lit << tail;
      EXPECT_EQ(g.run(exact, mixed + tail), mixed == lit ? exact_ok : exact_no) << mixed << tail;
      EXPECT_EQ(g.run(exact, lit.substr(0, lit.size() - 1)), exact_no) << lit;
      for (size_t i = 0; i < lit.size(); ++i) {
        std::string near = mixed;
        near[i] = static_cast<char>(near[i] ^ 0x20);  // the other case of a letter, or another byte
        const bool letter = (lit[i] >= 'a' && lit[i] <= 'z');
        EXPECT_EQ(g.run(rule, near + tail), letter ? ok : no) << near << tail;
        std::string off = lit;
        off[i] = static_cast<char>(off[i] ^ 0x20);
        EXPECT_EQ(g.run(exact, off + tail), exact_no) << off << tail;
        near[i] = static_cast<char>(lit[i] + 1);
        EXPECT_EQ(g.run(rule, near + tail), no) << near << tail;
      }
    }
  }
}

TEST(Runtime, SequenceBacktracksAndDiscardsNodes) {
  Tiny g(std::string(kSkip) + R"g(
x  normal = "a"
r  normal = x "!" | x "?"
)g");
  EXPECT_EQ(g.run("r", "a?"), "r[0,2)(x[0,1))");
  EXPECT_EQ(g.run("r", "a ?"), "r[0,3)(x[0,1))");
}

TEST(Runtime, ChoiceIsSettledOnceAnAlternativeMatches) {
  Tiny g(std::string(kSkip) + R"g(
r  atomic = ("a" | "ab") "c"
s  atomic = ("ab" | "a") "c"
)g");
  EXPECT_EQ(g.run("r", "abc"), "fail@0: expected r");
  EXPECT_EQ(g.run("s", "abc"), "s[0,3)");
}

TEST(Runtime, RepetitionIsGreedyAndNeverGivesBack) {
  Tiny g(std::string(kSkip) + R"g(
r  atomic = "a"* "a"
s  atomic = "a"+ "b"
t  atomic = "a"? "a"
u  atomic = ASCII_DIGIT{2} "-" ASCII_HEX_DIGIT{1,3} "!"
)g");
  EXPECT_EQ(g.run("r", "aaa"), "fail@0: expected r");
  EXPECT_EQ(g.run("s", "aaab"), "s[0,4)");
  EXPECT_EQ(g.run("s", "b"), "fail@0: expected s");
  EXPECT_EQ(g.run("t", "a"), "fail@0: expected t");
  EXPECT_EQ(g.run("u", "12-f!"), "u[0,5)");
  EXPECT_EQ(g.run("u", "12-fA0!"), "u[0,7)");
  EXPECT_EQ(g.run("u", "12-fA01!"), "fail@0: expected u");
  EXPECT_EQ(g.run("u", "1-f!"), "fail@0: expected u");
}

TEST(Runtime, LookaheadsConsumeNothingAndLeaveNoNodes) {
  Tiny g(std::string(kSkip) + R"g(
x  normal = "a"
p  normal = &x x
n  normal = !x ANY
)g");
  EXPECT_EQ(g.run("p", "a"), "p[0,1)(x[0,1))");
  EXPECT_EQ(g.run("n", "b"), "n[0,1)");
  // x succeeding inside the negative lookahead is reported as unexpected;
  // being the one attempt recorded inside n, it stands in for n.
  EXPECT_EQ(g.run("n", "a"), "fail@0: unexpected x");
}

TEST(Runtime, ImplicitSkipPlacement) {
  Tiny g(std::string(kSkip) + R"g(
x     normal = "a" "b"
star  normal = "a" "b"*
plus  normal = "b"+
opt   normal = "a" "b"?
glued atomic = "a" "b"
inner normal = glued
)g");
  // Between items: blanks, tabs, line breaks and comments, also none.
  EXPECT_EQ(g.run("x", "ab"), "x[0,2)");
  EXPECT_EQ(g.run("x", "a \t\r\n// note\n  // more\nb"), "x[0,24)");
  // No skip before the first item or after the last.
  EXPECT_EQ(g.run("x", " ab"), "fail@0: expected x");
  EXPECT_EQ(g.run("plus", "b b  "), "plus[0,3)");
  // A skip before items that then match empty text stays consumed.
  EXPECT_EQ(g.run("star", "a  "), "star[0,3)");
  EXPECT_EQ(g.run("star", "a // c"), "star[0,6)");
  EXPECT_EQ(g.run("opt", "a  "), "opt[0,3)");
  // Atomic rules never skip, also when called from a normal rule.
  EXPECT_EQ(g.run("glued", "a b"), "fail@0: expected glued");
  EXPECT_EQ(g.run("inner", "ab"), "inner[0,2)(glued[0,2))");
}

// A rule that makes no node of its own (inside an atomic rule or a
// lookahead) can still call a compound rule whose inner rules make nodes;
// when it then fails, those nodes go with it, whatever matches instead.
TEST(Runtime, FailedRuleWithoutNodeDropsNodesMadeInside) {
  Tiny g(std::string(kSkip) + R"g(
outer  atomic   = inner | "x" "y" "z"
inner  atomic   = comp "!"
comp   compound = leaf "y"
leaf   normal   = "x"
top    normal   = outer "."
look   normal   = !inner "x" "y" "z"
)g");
  EXPECT_EQ(g.run("outer", "xyz"), "outer[0,3)");
  EXPECT_EQ(g.run("outer", "xy!"), "outer[0,3)(leaf[0,1))");
  EXPECT_EQ(g.run("top", "xyz."), "top[0,4)(outer[0,3))");
  EXPECT_EQ(g.run("look", "xyz"), "look[0,3)");
}

// One blank between items is taken without the general skip: what follows
// it (nothing, another blank, a lone or a whole comment opener) must still
// be skipped as the general skip does.
TEST(Runtime, OneBlankSkipsAsTheGeneralSkipDoes) {
  Tiny g(std::string(kSkip) + R"g(
x     normal = "a" "b"
slash normal = "a" "/" "b"
opt   normal = "a" "b"?
)g");
  const struct {
    const char* rule;
    const char* text;
    const char* shape;
  } cases[] = {
      {"x", "a b", "x[0,3)"},
      {"x", "a\nb", "x[0,3)"},
      {"x", "a \tb", "x[0,4)"},
      {"x", "a //c\nb", "x[0,7)"},
      {"x", "a\n//c\n b", "x[0,8)"},
      {"x", "a /b", "fail@0: expected x"},
      {"slash", "a /b", "slash[0,4)"},
      {"slash", "a / b", "slash[0,5)"},
      {"slash", "a //b", "fail@0: expected slash"},
      {"opt", "a ", "opt[0,2)"},
      {"opt", "a /", "opt[0,2)"},
      {"opt", "a //", "opt[0,4)"},
      {"opt", "a  x", "opt[0,3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.run(c.rule, c.text), c.shape) << c.rule << " on " << c.text;
}

TEST(Runtime, RuleKindsAndNodes) {
  Tiny g(std::string(kSkip) + R"g(
leaf      normal        = "a"
atom      atomic        = leaf leaf
comp      compound      = leaf leaf
quiet     silent        = leaf leaf
hush      silent atomic = leaf leaf
holder    normal        = quiet hush
atominner atomic        = wrapped
wrapped   normal        = leaf leaf
)g");
  EXPECT_EQ(g.run("atom", "aa"), "atom[0,2)");
  EXPECT_EQ(g.run("comp", "aa"), "comp[0,2)(leaf[0,1) leaf[1,2))");
  // Rules inside a compound rule are reported; inside an atomic one never.
  EXPECT_EQ(g.run("comp", "a a"), "fail@1: expected leaf");
  EXPECT_EQ(g.run("atom", "a a"), "fail@0: expected atom");
  EXPECT_EQ(g.run("holder", "a a aa"), "holder[0,6)(leaf[0,1) leaf[2,3))");
  // A normal rule called from inside an atomic one does not skip either.
  EXPECT_EQ(g.run("atominner", "a a"), "fail@0: expected atominner");
  EXPECT_EQ(g.run("quiet", "aa"), "leaf[0,1) leaf[1,2)");
  EXPECT_EQ(g.run("hush", "aa"), "ok");
}

TEST(Runtime, CharacterClassesAndAnchors) {
  Tiny g(std::string(kSkip) + R"g(
word   atomic = LETTER+
num    atomic = NUMBER+
one    atomic = ANY "!"
whole  normal = SOI "a" EOI
later  normal = "a" SOI
)g");
  EXPECT_EQ(g.run("word", "\xC3\xA9\xC3\x9F\xE4\xB8\xAD" "Ab"), "word[0,9)");  // é ß 中 A b
  EXPECT_EQ(g.run("word", "1"), "fail@0: expected word");
  EXPECT_EQ(g.run("num", "7\xC2\xB2\xD9\xA3"), "num[0,5)");  // 7 ² ٣ (Arabic-Indic three)
  EXPECT_EQ(g.run("num", "x"), "fail@0: expected num");
  EXPECT_EQ(g.run("one", "\xF0\x9F\x98\x80!"), "one[0,5)");  // one scalar value, four bytes
  EXPECT_EQ(g.run("whole", "a"), "whole[0,1)(EOI[1,1))");
  EXPECT_EQ(g.run("whole", "a "), "whole[0,2)(EOI[2,2))");
  EXPECT_EQ(g.run("whole", "a b"), "fail@2: expected EOI");
  EXPECT_EQ(g.run("later", "a"), "fail@0: expected later");
}

TEST(Runtime, FailureTrackingKeepsFurthestPositionAndReplacesInnerRules) {
  Tiny g(std::string(kSkip) + R"g(
a     normal = "a"
b     normal = "b"
pair  normal = a | b
two   normal = "x" pair
one   normal = "x" single
single normal = a
top   normal = two | one
)g");
  // Both alternatives of `pair` failed where it began: `pair` replaces them.
  EXPECT_EQ(g.run("two", "xc"), "fail@1: expected pair");
  // Exactly one attempt inside: the inner rule is the more precise report.
  EXPECT_EQ(g.run("one", "xc"), "fail@1: expected a");
  // Rules that began earlier than the furthest failure are not reported.
  EXPECT_EQ(g.run("top", "xc"), "fail@1: expected a or pair");
}

TEST(Runtime, GenericSkipWhenWhitespaceIsNotSingleCharacters) {
  Tiny g(R"g(
EOI         builtin
WHITESPACE  silent atomic = "  " | "\n"
COMMENT     silent atomic = "#" (!"\n" ANY)*
x           normal        = "a" "b"
)g");
  EXPECT_EQ(g.run("x", "a    b"), "x[0,6)");
  EXPECT_EQ(g.run("x", "a  # c\n  b"), "x[0,10)");
  EXPECT_EQ(g.run("x", "a# c\nb"), "x[0,6)");
  EXPECT_EQ(g.run("x", "a b"), "fail@0: expected x");
}

TEST(Runtime, NestingLimitStopsDeepRecursionInOrder) {
  Grammar copy;
  {
    auto c = compile_grammar(std::string(kSkip) + "e  normal = \"(\" e \")\" | \"x\"\n");
    ASSERT_TRUE(c);
    copy = std::move(*c);
  }
  copy.rules[3].nesting_slot = 0;
  Options o;
  o.max_nesting = 3;
  auto ok = peg::run(copy, 3, "((x))", o);
  EXPECT_TRUE(ok);
  auto deep = peg::run(copy, 3, "(((x)))", o);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "nesting too deep: more than 3 levels");
  EXPECT_EQ(deep.error().offset, 3u);
  EXPECT_TRUE(deep.error().expected.empty());
}

// Loops inside atomic rules take runs of plain bytes in one scan; what they
// match must stay what one round at a time matches.
TEST(Runtime, AtomicLoopsMatchAsRoundByRound) {
  Tiny g(std::string(kSkip) + R"g(
str   atomic = "\"" chr* "\""
chr   atomic = esc | !"\"" !"\\" ANY
esc   atomic = "\\" ("n" | "\"")
word  atomic = (LETTER | "_") (LETTER | NUMBER | "_")*
digs  atomic = ASCII_DIGIT+ !"x"
list  normal = word ("," word)*
)g");
  const struct {
    const char* rule;
    const char* text;
    const char* shape;
  } cases[] = {
      {"str", "\"plain text\" rest", "str[0,12)"},
      {"str", "\"a\\nb\\\"c\"", "str[0,9)"},
      {"str", "\"bad \\q escape\"", "fail@0: expected str"},
      {"str", "\"caf\xC3\xA9 \xE2\x82\xAC\"", "str[0,11)"},
      {"str", "\"unterminated", "fail@0: expected str"},
      {"str", "\"\"", "str[0,2)"},
      {"word", "_ab9 cd", "word[0,4)"},
      {"word", "\xC3\xA9t\xC3\xA9_2!", "word[0,7)"},
      {"word", "9ab", "fail@0: expected word"},
      {"digs", "2024-", "digs[0,4)"},
      {"digs", "12x", "fail@0: expected digs"},
      {"list", "ab , c9,d", "list[0,9)(word[0,2) word[5,7) word[8,9))"},
      {"list", "ab , 9", "list[0,3)(word[0,2))"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.run(c.rule, c.text), c.shape) << c.rule << " on " << c.text;
}

// A nesting slot given to a rule after the grammar was prepared still
// bounds it, also where a loop would otherwise scan past its calls.
TEST(Runtime, NestingSlotAddedAfterPrepareStillCounts) {
  auto c = compile_grammar(std::string(kSkip) + "w  atomic = c*\nc  atomic = \"a\"\n");
  ASSERT_TRUE(c);
  Grammar g = std::move(*c);
  g.rules[4].nesting_slot = 0;
  Options o;
  o.max_nesting = 0;
  auto r = peg::run(g, 3, "aaa", o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "nesting too deep: more than 0 levels");
  o.max_nesting = 1;
  auto ok = peg::run(g, 3, "aaa", o);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->root().end(), 3u);
}

// A sink takes each matched node of its rule while the text is still being
// matched, with its subtree and positions readable; the tree keeps the rest.
TEST(Runtime, SinkTakesItemsAsTheyMatch) {
  auto c = compile_grammar(std::string(kSkip) + R"g(
doc   normal = SOI head item* EOI
head  normal = "@" name
item  normal = name "=" (pair | name) ";"
pair  normal = name "," name
name  atomic = ("a" | "b" | "c")+
)g");
  ASSERT_TRUE(c);
  const Grammar g = std::move(*c);
  auto id = [&](std::string_view name) {
    for (size_t i = 0; i < g.rules.size(); ++i) {
      if (g.rules[i].name == name) return static_cast<uint16_t>(i);
    }
    ADD_FAILURE() << "no rule " << name;
    return uint16_t{0};
  };
  // "[start,end) line:column children..." of a node.
  auto shape = [](const ParseNode& n) {
    std::string out = "[" + std::to_string(n.start()) + "," + std::to_string(n.end()) + ") " +
                      std::to_string(n.line_column().line) + ":" + std::to_string(n.line_column().column);
    for (ParseNode k : n.children()) out += " " + std::string(k.text());
    return out;
  };
  struct Taken {
    decltype(shape) describe;
    std::vector<std::string> shapes;
  };
  auto run_with_sink = [&](std::string_view text, Taken& taken) {
    NodeSink sink;
    sink.rule = id("item");
    sink.data = detail::make_tree_data(text, {});
    sink.take = [](void* context, ParseNode node) {
      auto& t = *static_cast<Taken*>(context);
      t.shapes.push_back(t.describe(node));
    };
    sink.context = &taken;
    return peg::run(g, id("doc"), text, {}, &sink);
  };

  // The third item first tries `pair` where only a name follows: only what
  // the item keeps is handed over.
  const std::string text = "@a a = b;\nb = c,a;\n  c=a ;";
  Taken taken{shape, {}};
  auto tree = run_with_sink(text, taken);
  ASSERT_TRUE(tree);
  EXPECT_EQ(taken.shapes, (std::vector<std::string>{"[3,9) 1:4 a b", "[10,18) 2:1 b c,a", "[21,26) 3:3 c a"}));
  ASSERT_EQ(tree->node_count(), 4u);  // doc, head and its name, EOI
  const ParseNode root = tree->root();
  EXPECT_EQ(root.end(), text.size());
  ASSERT_EQ(root.children().size(), 2u);
  EXPECT_EQ(shape(*root.children().begin()), "[0,2) 1:1 a");

  // Without a sink the same text keeps every item.
  auto whole = peg::run(g, id("doc"), text);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->root().children().size(), 5u);

  // A text that fails reports exactly what it reports without a sink.
  for (std::string_view bad : {"@a a=b; b=c", "@a a=b; b=", "a=b;", "@a a=b; b=c,;"}) {
    Taken ignored{shape, {}};
    auto with = run_with_sink(bad, ignored);
    auto without = peg::run(g, id("doc"), bad);
    ASSERT_FALSE(with);
    ASSERT_FALSE(without);
    EXPECT_EQ(with.error().offset, without.error().offset) << bad;
    EXPECT_EQ(with.error().message, without.error().message) << bad;
  }
}

TEST(Runtime, NotationErrorsNameTheLine) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"EOI builtin\nr normal = missing\n",
       "grammar line 2 (r): undefined rule 'missing' at column 1 of the definition"},
      {"r weird = \"a\"\n", "grammar line 1: unknown rule kind 'weird'"},
      {"// c\n= \"a\"\n", "grammar line 2: expected a rule name"},
      {"r builtin\n", "grammar line 1: only EOI is built in"},
      {"r normal \"a\"\n", "grammar line 1: expected '='"},
      {"r normal = (\"a\"\n", "grammar line 1 (r): expected ')' at column 5 of the definition"},
      {"r normal = \"a\\q\"\n", "grammar line 1 (r): unknown escape at column 5 of the definition"},
      {"r normal = \"a\"{2,1}\n", "grammar line 1 (r): bad repetition bounds at column 9 of the definition"},
      {"r normal = \"a\"\nr normal = \"b\"\n", "grammar line 2: rule 'r' defined twice"},
  };
  for (const auto& c : cases) {
    auto compiled = compile_grammar(c.source);
    ASSERT_FALSE(compiled) << c.source;
    EXPECT_EQ(compiled.error().message(), c.message) << c.source;
  }
}

}  // namespace
}  // namespace mq::parser::peg
