// Deep nesting, malformed input and the compiled rule table.
#include <gtest/gtest.h>
#include <pthread.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "parser/peg/runtime.h"
#include "parser_test_util.h"

namespace mq::parser::testing {
namespace {

using R = GrammarRule;

// Pushes the parser to its limits. Input nested far past the 256-level limit must fail with a
// fixed message instead of overflowing the stack, and input at the limit must still parse. The
// limit shrinks when the thread's stack is small. Random bytes and malformed UTF-8 must give
// in-range offsets and non-empty messages. Further tests check the compiled rule table, node
// positions and texts, and many threads racing on the first parse. Several tests run the parser on
// a pthread with a chosen stack size, so the room available is fixed rather than the runner's.
std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Runs `body` on a thread whose stack holds the full nesting limit even with
// a sanitizer's padded frames, so the limit met is the fixed one.
void on_roomy_stack(void (*body)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 64 << 20 bytes is 64 MB.
  pthread_attr_setstacksize(&attr, size_t{64} << 20);
  pthread_t thread;
  // A capture-less lambda converts to the plain function pointer pthread_create needs; body
  // travels through the void* argument.
  auto run = [](void* arg) -> void* {
    reinterpret_cast<void (*)()>(arg)();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, reinterpret_cast<void*>(body)), 0);
  // Joining before returning keeps the body's expectations inside the calling test.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

void very_deep_nesting_fails_in_order() {
  const std::string nesting = "nesting too deep: more than 256 levels";
  struct Case {
    GrammarRule rule;
    std::string text;
  };
  // Each case opens 100000 levels of a different nested form, most never closed. The nesting error
  // must therefore be met before the parser ever reaches the end of the input.
  const Case cases[] = {
      {R::expression, repeat("(", 100000)},
      {R::expression, repeat("not ", 100000) + "x"},
      {R::expression, repeat("-", 100000) + "1"},
      {R::expression, repeat("count(x in flows: ", 100000)},
      {R::literal, repeat("[", 100000)},
      {R::object_literal, repeat("{\"a\":", 100000)},
      {R::program, "policy p as: " + repeat("(", 100000) + "x" + repeat(")", 100000)},
      {R::program, "cell \"c\" @k " + repeat("{\"a\": ", 100000)},
  };
  for (const auto& c : cases) {
    auto r = LanguageParser::parse(c.rule, c.text);
    ASSERT_FALSE(r) << c.text.substr(0, 40);
    EXPECT_EQ(r.error().message, nesting) << c.text.substr(0, 40);
    EXPECT_EQ(r.error().line, 1u);
  }
}

TEST(Robustness, VeryDeepNestingFailsInOrder) { on_roomy_stack(very_deep_nesting_fails_in_order); }

void nesting_within_the_limit_parses() {
  // 255 parentheses inside a policy's expression: 256 expression levels.
  auto ok = LanguageParser::parse(R::program, "policy p as: " + repeat("(", 255) + "x" + repeat(")", 255));
  ASSERT_TRUE(ok);
  // One more parenthesis makes 257 expression levels, which is a single level over the limit.
  auto over = LanguageParser::parse(R::program, "policy p as: " + repeat("(", 256) + "x" + repeat(")", 256));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "nesting too deep: more than 256 levels");
  // Started from literal, arrays get the full 256 levels themselves, with no enclosing expression
  // level counted.
  EXPECT_TRUE(accepts(R::literal, repeat("[", 256) + repeat("]", 256)));
  EXPECT_FALSE(accepts(R::literal, repeat("[", 257) + repeat("]", 257)));
}

TEST(Robustness, NestingWithinTheLimitParses) { on_roomy_stack(nesting_within_the_limit_parses); }

void* parse_deepest(void* out) {
  // The deepest input the limits allow: 255 nested forms that hold an
  // expression (each also passing a negation and a unary level), the
  // outermost expression, and 256 nested arrays inside.
  std::string text;
  // The 250 count forms and 5 parentheses make the 255 nested expression forms. The 256 arrays
  // inside then reach their own maximum in the same input, so both depths peak together.
  for (int i = 0; i < 250; ++i) text += "count(x in flows: ";
  for (int i = 0; i < 5; ++i) text += "(";
  text += repeat("[", 256) + "1" + repeat("]", 256);
  for (int i = 0; i < 5; ++i) text += ")";
  for (int i = 0; i < 250; ++i) text += ")";
  *static_cast<bool*>(out) = LanguageParser::parse(R::expression, text).has_value();
  return nullptr;
}

TEST(Robustness, DeepestAllowedInputFitsASmallThreadStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitized frames do not fit the full depth in 2 MB";
#endif
  bool parsed = false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 2u << 20 is a 2 MB stack, and the deepest allowed input must still fit in it.
  pthread_attr_setstacksize(&attr, 2u << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, parse_deepest, &parsed), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(parsed);
}

// Holds the input and the results written by the parsing thread. The caller reads them only after
// pthread_join.
struct SmallStackRun {
  std::string text;
  bool parsed = false;
  std::string message;
};

void* parse_on_small_stack(void* arg) {
  auto* run = static_cast<SmallStackRun*>(arg);
  auto r = LanguageParser::parse(R::program, run->text);
  run->parsed = r.has_value();
  if (!r) run->message = r.error().message;
  return nullptr;
}

// Uses EXPECT rather than ASSERT so the run is still returned. If the thread cannot be created,
// parsed stays false and message stays empty.
SmallStackRun run_with_stack(std::string text, size_t stack_bytes) {
  SmallStackRun run{std::move(text)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, parse_on_small_stack, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return run;
}

TEST(Robustness, NestingLimitShrinksToASmallThreadStack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitized frames take the small stack's levels counted here";
#endif
  // On a 256 KB stack the full 256 levels would not fit: the limit drops to
  // what does, and the parse fails in order instead of overflowing.
  const std::string deep = "policy p as: " + repeat("a + b * (", 255) + "x" + repeat(")", 255);
  // 256u << 10 is a 256 KB stack.
  SmallStackRun small = run_with_stack(deep, 256u << 10);
  EXPECT_FALSE(small.parsed);
  EXPECT_TRUE(small.message.starts_with("nesting too deep: more than ")) << small.message;
  // The reduced limit must name a number other than 256.
  EXPECT_NE(small.message, "nesting too deep: more than 256 levels");
  EXPECT_TRUE(small.message.ends_with("(the thread's stack is too small for deeper nesting)")) << small.message;
  // Ten levels still parse on the same small stack, so the lowered limit rejects only deep input.
  SmallStackRun shallow = run_with_stack("policy p as: " + repeat("(", 10) + "x" + repeat(")", 10), 256u << 10);
  EXPECT_TRUE(shallow.parsed) << shallow.message;
  // A common thread stack keeps the full limit.
  SmallStackRun full = run_with_stack("policy p as: " + repeat("(", 255) + "x" + repeat(")", 255), 8u << 20);
  EXPECT_TRUE(full.parsed) << full.message;
}

TEST(Robustness, RandomInputNeverCrashes) {
  const std::string_view pieces[] = {
      "entity ", "policy p as: ", "(", ")", "{", "}", "[", "]", "\"", "\"\"\"", "\\", "@", ":", ",",
      "->", " not ", " and ", "-", "1.5", "x", "\n", "\r\n", "// c\n", "in ", "\xC3\xA9", "\xFF",
      "\xE4\xB8", "count(", " as ", "role<", "<", ">", "=", "record R {", "flow ", "cell ", "v 1.0.0",
  };
  // The fixed seed makes every run see the same 3000 inputs, so a failure repeats.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Each text joins 0 to 39 pieces.
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      // One pick in four appends a random raw byte, which may be a control byte or invalid UTF-8.
      if (rng() % 4 == 0) {
        text += static_cast<char>(rng() % 256);
      } else {
        text += pieces[rng() % std::size(pieces)];
      }
    }
    for (GrammarRule start : {R::program, R::expression}) {
      auto r = LanguageParser::parse(start, text);
      if (r) {
        // A successful parse may stop short of the end, but never past it.
        EXPECT_LE(r->root().end(), text.size());
      } else {
        EXPECT_LE(r.error().offset, text.size());
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_FALSE(r.error().display().empty());
      }
    }
  }
}

TEST(Robustness, MalformedUtf8StepsOneByteAtATime) {
  // Columns run 'cell ' 1 to 5, the quote 6, the two bytes 7 and 8, the quote 9, the blank 10, '@'
  // 11 and 'k' 12. The lone byte after the key is therefore column 13.
  auto r = LanguageParser::parse(R::program, "cell \"\xFF\xC3\" @k\xC3 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, 1u);
  EXPECT_EQ(r.error().column, 13u);  // each stray byte is one column
  auto s = LanguageParser::parse(R::string_literal, "\"\xFF\xFE\"");
  // Inside quotes, bytes that are not valid UTF-8 are still accepted.
  EXPECT_TRUE(s);
}

TEST(GrammarTable, LoadsWithTheNumberedRules) {
  std::string_view error;
  // Returns the compiled table, or null with the reason written to error.
  const peg::Grammar* g = qel_grammar(&error);
  ASSERT_NE(g, nullptr) << error;
  // One table entry per enum value, so the value i indexes g->rules[i].
  ASSERT_EQ(g->rules.size(), kGrammarRuleCount);
  EXPECT_EQ(rule_name(R::EOI), "EOI");
  EXPECT_EQ(rule_name(R::program), "program");
  EXPECT_EQ(rule_name(R::expression), "expression");
  EXPECT_EQ(rule_name(R::property_mapping), "property_mapping");
  // These fixed values pin the enum's order to the table's.
  EXPECT_EQ(static_cast<int>(R::property_mapping), 175);
  EXPECT_EQ(static_cast<int>(R::unsigned_integer), 81);
  EXPECT_EQ(rule_from_name("policy_decl"), R::policy_decl);
  EXPECT_FALSE(rule_from_name("nothing"));

  std::set<std::string> atomic;
  for (size_t i = 0; i < g->rules.size(); ++i) {
    const auto& rule = g->rules[i];
    // Each entry's name must match the enum name at its index.
    EXPECT_EQ(rule.name, rule_name(static_cast<R>(i)));
    if (rule.kind == peg::RuleKind::atomic) atomic.insert(rule.name);
    if (i == 1 || i == 2) EXPECT_EQ(rule.kind, peg::RuleKind::silent_atomic);
    if (i == 0) EXPECT_EQ(rule.kind, peg::RuleKind::eoi);
  }
  // Exactly these fourteen rules are atomic.
  EXPECT_EQ(atomic, (std::set<std::string>{"in_keyword", "declaration_keyword", "application_decl_prefix",
                                           "scalar_type", "unsigned_integer", "version", "identifier",
                                           "string_literal", "string_content", "escape_sequence",
                                           "multiline_string", "number", "time_literal",
                                           "instance_reference"}));
}

// Every cycle among the rules passes through a nesting rule, so the nesting
// limit bounds the depth of every recursion the grammar can make.
TEST(GrammarTable, NestingRulesCutEveryCycle) {
  const peg::Grammar* g = qel_grammar();
  ASSERT_NE(g, nullptr);
  const size_t n = g->rules.size();
  // calls[r] collects every rule that r's body refers to. It is filled by walking the body's
  // expression nodes with an explicit stack through their item indexes.
  std::vector<std::set<size_t>> calls(n);
  for (size_t r = 0; r < n; ++r) {
    std::vector<uint32_t> todo{g->rules[r].body};
    while (!todo.empty()) {
      const peg::Expr& e = g->exprs[todo.back()];
      todo.pop_back();
      if (e.op == peg::Op::rule) calls[r].insert(e.rule);
      for (uint32_t item : e.items) todo.push_back(item);
    }
  }
  // Kahn's algorithm over the graph without the nesting rules.
  std::vector<int> indegree(n, 0);
  // Calls into and out of the nesting rules are left out, so only the graph among non-nesting
  // rules is counted.
  for (size_t r = 0; r < n; ++r) {
    if (g->rules[r].nesting_slot >= 0) continue;
    for (size_t c : calls[r]) {
      if (g->rules[c].nesting_slot < 0) ++indegree[c];
    }
  }
  std::vector<size_t> ready;
  for (size_t r = 0; r < n; ++r) {
    if (g->rules[r].nesting_slot < 0 && indegree[r] == 0) ready.push_back(r);
  }
  size_t seen = 0;
  // Rules are removed as their count of callers reaches zero. Any rule on a cycle never reaches
  // zero and stays unseen.
  while (!ready.empty()) {
    size_t r = ready.back();
    ready.pop_back();
    ++seen;
    for (size_t c : calls[r]) {
      if (g->rules[c].nesting_slot < 0 && --indegree[c] == 0) ready.push_back(c);
    }
  }
  size_t nesting = 0;
  for (const auto& rule : g->rules) nesting += rule.nesting_slot >= 0 ? 1 : 0;
  EXPECT_EQ(nesting, 5u);
  // Every non-nesting rule was removed, so no cycle avoids a nesting rule. With n rules, seen must
  // be n − 5.
  EXPECT_EQ(seen + nesting, n);
}

TEST(ParseTree, NodeQueries) {
  // The first line "// head\r\n" is 9 bytes, and the CRLF counts as one line break.
  const std::string_view text = "// head\r\ncell \"\xC3\xA9t\xC3\xA9\" @k 1\n  @j true";
  auto r = LanguageParser::parse(R::program, text);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->root().start(), 0u);
  EXPECT_EQ(r->root().end(), text.size());
  auto cell = find(r->root(), R::cell_decl);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->line_column(), (LineColumn{2, 1}));
  // The second annotation sits on the next line, indented two blanks, so it starts at column 3.
  EXPECT_EQ(child_rules(*cell), "name generic_annotation generic_annotation");
  ParseNode first = child(*cell, 1);
  EXPECT_EQ(first.line_column(), (LineColumn{2, 12}));  // 11 characters, 13 bytes before it
  EXPECT_EQ(first.start(), 9u + 13u);
  // The annotation's text stops at "1", before the newline that follows it.
  EXPECT_EQ(first.text(), "@k 1");
  ParseNode second = child(*cell, 2);
  EXPECT_EQ(second.line_column(), (LineColumn{3, 3}));
  EXPECT_EQ(second.text(), "@j true");
  EXPECT_EQ(cell->child_count(), 3u);
  size_t count = 0;
  for (ParseNode root : r->roots()) {
    EXPECT_EQ(root.rule(), R::program);
    ++count;
  }
  // roots() yields just the one program node.
  EXPECT_EQ(count, 1u);
  // Trees stay usable after being moved and copied.
  ParseTree moved = std::move(*r);
  // The tree is copied from the moved-to tree, and the copy and the moved-to tree must print the
  // same shape.
  ParseTree copy = moved;
  EXPECT_EQ(shape(copy.root()), shape(moved.root()));
}

TEST(ParseTree, ColumnsOnVeryLongLines) {
  // Declarations on long lines mixing multi-byte characters: every node's
  // column agrees with a count from the start of its line.
  std::string text = "// \xC3\xA9\r\n";
  // 1200 cells with a newline after every 400 give three long lines. Each line holds characters of
  // 2, 3 and 4 bytes.
  for (int i = 0; i < 1200; ++i) {
    text += "cell \"\xE2\x82\xAC" + std::to_string(i) + "\" @k\xC3\xA9 \"\xF0\x9F\x98\x80\" ";
    if (i % 400 == 399) text += "\n";
  }
  auto r = LanguageParser::parse(R::program, text);
  ASSERT_TRUE(r) << r.error().message;
  size_t checked = 0;
  std::vector<ParseNode> todo{r->root()};
  while (!todo.empty()) {
    ParseNode n = todo.back();
    todo.pop_back();
    // The free function line_column counts from the text itself and serves as the reference.
    ASSERT_EQ(n.line_column(), line_column(text, n.start())) << n.start();
    ++checked;
    for (ParseNode c : n.children()) {
      // No more nodes than the tree holds, so links that loop end the test.
      ASSERT_LT(checked + todo.size(), r->node_count());
      todo.push_back(c);
    }
  }
  // Over 4800 nodes means more than four per cell, so the walk went below the cell nodes.
  EXPECT_GT(checked, 1200u * 4);
}

}  // namespace
}  // namespace mq::parser::testing

namespace mq::parser::testing {
namespace {

TEST(Concurrency, ParsesRunAtTheSameTimeOnManyThreads) {
  // The first parse also builds the shared rule table; every thread races
  // for it here.
  std::vector<std::thread> threads;
  // vector<int>, not vector<bool>: each thread writes only its own element, and vector<bool> packs
  // bits so that separate elements share storage.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      const std::string text = "policy p" + std::to_string(t) + " as: count(flows) > " + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        auto r = LanguageParser::parse(GrammarRule::program, text);
        // The program root's second child must span exactly this thread's text, so a tree crossed
        // with another thread's input fails the count.
        if (r && child(r->root(), 1).text() == text) ++ok[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int count : ok) EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace mq::parser::testing
