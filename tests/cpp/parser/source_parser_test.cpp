// parse_source and the declaration builders, seen through the syntax-tree
// JSON of what they build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "parser/syntax/ast_json.h"
#include "parser/ast_to_graph.h"
#include "parser/build/build_expression.h"
#include "parser/peg/runtime.h"
#include "parser/source_parser.h"

namespace mq::ast {
namespace {

// Climbs three directories from this file's own path (parser, then cpp, then tests) and goes down
// into python/data, so the fixtures are found from the source tree rather than from the working
// directory.
std::filesystem::path data_dir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "python" / "data";
}

std::string read_file(const std::filesystem::path& p) {
  // Binary mode keeps the bytes exactly as stored, so the golden JSON comparison sees no newline
  // translation. If the file cannot be opened the result is empty, which is why callers assert the
  // source is not empty.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records a non-fatal failure carrying both the source and the parser's message, then returns an
// empty Ast so the test can go on; later checks against that empty tree fail with their own
// messages.
Ast parsed(std::string_view source) {
  auto ast = parse_source(source);
  // The ternary is needed because error() may only be read when there is no value.
  EXPECT_TRUE(ast.has_value()) << source << "\n" << (ast ? "" : ast.error().message());
  return ast ? std::move(*ast) : Ast{};
}

// The first declaration as compact JSON.
std::string first(std::string_view source) {
  Ast ast = parsed(source);
  if (ast.declarations.empty()) return "<none>";
  json::Writer w;
  write_declaration_entry(w, ast.declarations.front());
  return w.take();
}

std::string error_of(std::string_view source) {
  auto ast = parse_source(source);
  // "<parsed>" makes a case that was expected to fail show up as readable text in the comparison,
  // instead of reaching error() on a successful result.
  return ast ? std::string("<parsed>") : ast.error().message();
}

TEST(ParseSource, FixtureWithEveryKindMatchesItsGoldenDocument) {
  const std::string source = read_file(data_dir() / "all_kinds.qel");
  ASSERT_FALSE(source.empty());
  // The fixture must hold 29 distinct kind names, its JSON must match the golden file byte for
  // byte, a second parse must give identical bytes, and the tree must convert to a graph.
  Ast ast = parsed(source);
  std::set<std::string> kinds;
  for (const auto& d : ast.declarations) {
    kinds.insert(kind_name(d.node));
    // Both the declaration's own kind and the kind that unwrap_export yields are inserted, so an
    // export wrapper and the declaration inside it each count toward the 29; the set absorbs
    // repeats.
    kinds.insert(kind_name(unwrap_export(d.node)));
  }
  EXPECT_EQ(kinds.size(), 29u);
  const std::string document = ast_to_json_document(ast);
  EXPECT_EQ(document, read_file(data_dir() / "all_kinds.ast.json"));
  // The same text gives the same bytes.
  EXPECT_EQ(ast_to_json_document(parsed(source)), document);
  auto graph = ast_to_graph(ast);
  // gtest evaluates the streamed message only when the expectation fails, so error() is reached
  // only when no graph was built.
  EXPECT_TRUE(graph.has_value()) << graph.error().message();
}

TEST(ParseSource, EmptyTextGivesAnEmptyTree) {
  // A text with nothing but whitespace and a comment must give the same empty tree as a truly
  // empty text.
  for (const char* text : {"", "  \n// only a comment\n"}) {
    Ast ast = parsed(text);
    EXPECT_FALSE(ast.metadata.namespace_ || ast.metadata.version || ast.metadata.owner || ast.metadata.profile);
    EXPECT_TRUE(ast.imports.empty());
    EXPECT_TRUE(ast.declarations.empty());
  }
}

TEST(ParseSource, HeaderKeepsLastValueWhateverTheCase) {
  // Header keys are matched without regard to case and a later key replaces an earlier one:
  // @VERSION "1" followed by @version "2" leaves "2". String escapes are decoded, so the \t in the
  // namespace becomes a real tab.
  Ast ast = parsed("@VERSION \"1\"\n@Owner \"me\"\n@version \"2\"\n@namespace \"a\\tb\"\n");
  EXPECT_EQ(ast.metadata.version, "2");
  EXPECT_EQ(ast.metadata.owner, "me");
  EXPECT_EQ(ast.metadata.namespace_, "a\tb");
}

TEST(ParseSource, PositionsCountCharactersAndExportKeyword) {
  Ast ast = parsed("\n\nexport entity \"W\"\ndimension \"\xC3\xA9\" dimension \"x\"");
  ASSERT_EQ(ast.declarations.size(), 3u);
  const auto& ex = ast.declarations[0];
  EXPECT_EQ(ex.line, 3u);
  EXPECT_EQ(ex.column, 1u);
  // std::get throws if the node is not an ExportDecl, and gtest reports the exception as a
  // failure.
  const auto& inner = *std::get<ExportDecl>(ex.node).declaration;
  EXPECT_EQ(inner.line, 3u);
  EXPECT_EQ(inner.column, 8u);
  EXPECT_EQ(ast.declarations[2].line, 4u);
  EXPECT_EQ(ast.declarations[2].column, 15u);  // the two-byte character counts once
}

TEST(ParseSource, BuildersFillTheTree) {
  // The expected JSON pins how the builders behave. Repeated annotations keep the last value and
  // keys become lower case (@Priority 1 then @priority 2 give priority 2.0). Tags accumulate while
  // rationale keeps the last value. Mapping targets are normalised (Proto becomes Protobuf, kg
  // becomes Kg). The "v" is stripped from versions. or, minus, and * with / associate to the left.
  // FLOWS becomes flows. A comprehension with no condition gets predicate true. A metric window of
  // 5 Minutes becomes PT300S, and severity Critical becomes Error.
  const std::pair<const char*, const char*> cases[] = {
      {R"(entity "E")", R"({"type":"Entity","name":"E"})"},
      {R"(entity "E" {})", R"({"type":"Entity","name":"E","body":{"fields":[]}})"},
      {R"(entity "E" @replaces "Old" @replaces "Older" v2.0.0)",
       R"({"type":"Entity","name":"E","annotations":{"replaces":"Older v2.0.0"}})"},
      {R"(resource "R" in dom)", R"({"type":"Resource","name":"R","domain":"dom"})"},
      {R"(resource "R" kg)", R"({"type":"Resource","name":"R","unit_name":"kg"})"},
      {R"(flow "R" @Priority 1 @priority 2 from "A" to "B")",
       R"({"type":"Flow","resource_name":"R","annotations":{"priority":2.0},"from_entity":"A","to_entity":"B"})"},
      {R"(service "api" @region "eu")", R"({"type":"Service","name":"api","annotations":{"region":"eu"}})"},
      {R"(endpoint "e" @port 8080 @tls TRUE)", R"({"type":"Endpoint","name":"e","annotations":{"port":8080.0,"tls":true}})"},
      {R"(credential "c")", R"({"type":"Credential","name":"c"})"},
      {"cell \"\"\"a\\b\n  c\"\"\"", R"({"type":"Cell","name":"a\\b\n  c"})"},
      {R"(ConceptChange "C" @breaking_change TRUE @to_version v2.0.0 @from_version v1.0.0 @migration_policy m @breaking_change false)",
       R"({"type":"ConceptChange","name":"C","from_version":"1.0.0","to_version":"2.0.0","migration_policy":"m","breaking_change":false})"},
      {R"(Mapping "m" for Proto { })", R"({"type":"MappingDecl","name":"m","target":"Protobuf","rules":[]})"},
      {R"(Mapping "m" for kg { Entity "W" -> t { a: "1", a: false } })",
       R"({"type":"MappingDecl","name":"m","target":"Kg","rules":[{"primitive_type":"Entity","primitive_name":"W","target_type":"t","fields":{"a":false}}]})"},
      {R"(record R { n: int (min 0, max 10, min 5) })",
       R"({"type":"Record","declaration":{"name":"R","fields":[{"is_key":false,"name":"n","field_type":{"kind":"scalar","data":{"symbol":{"symbol":"int"}}},"is_optional":false,"constraints":[{"kind":"min","data":{"value":"0"}},{"kind":"max","data":{"value":"10"}},{"kind":"min","data":{"value":"5"}}]}]}})"},
      {R"(record R { x: ref<a.b> })",
       R"({"type":"Record","declaration":{"name":"R","fields":[{"is_key":false,"name":"x","field_type":{"kind":"ref","data":{"symbol":{"alias":"a","symbol":"b"}}},"is_optional":false}]}})"},
      {R"(operation Op { direction INBOUND actor anonymous failure E1 for policy, input_validation "" })",
       R"({"type":"Operation","declaration":{"name":"Op","clauses":[{"kind":"direction","data":{"kind":"INBOUND"}},{"kind":"actor","data":{"actor":"anonymous"}},{"kind":"failure","data":{"code":"E1","kinds":["policy","input_validation"],"message":""}}]}})"},
      {R"(policy P as: a or b or c)",
       R"({"type":"Policy","name":"P","metadata":{},"expression":{"type":"Binary","op":"Or","left":{"type":"Binary","op":"Or","left":{"type":"Variable","name":"a"},"right":{"type":"Variable","name":"b"}},"right":{"type":"Variable","name":"c"}}})"},
      {R"(policy P as: a - b - c)",
       R"({"type":"Policy","name":"P","metadata":{},"expression":{"type":"Binary","op":"Minus","left":{"type":"Binary","op":"Minus","left":{"type":"Variable","name":"a"},"right":{"type":"Variable","name":"b"}},"right":{"type":"Variable","name":"c"}}})"},
      {R"(policy P as: a * b / c)",
       R"({"type":"Policy","name":"P","metadata":{},"expression":{"type":"Binary","op":"Divide","left":{"type":"Binary","op":"Multiply","left":{"type":"Variable","name":"a"},"right":{"type":"Variable","name":"b"}},"right":{"type":"Variable","name":"c"}}})"},
      {R"(policy P as: not NOT x)",
       R"({"type":"Policy","name":"P","metadata":{},"expression":{"type":"Unary","op":"Not","operand":{"type":"Unary","op":"Not","operand":{"type":"Variable","name":"x"}}}})"},
      {R"(policy P as: -5)",
       R"({"type":"Policy","name":"P","metadata":{},"expression":{"type":"Unary","op":"Negate","operand":{"type":"Literal","value":5.0}}})"},
      {R"(policy P per derivation PERMISSION priority -3 as: x CONTAINS y)",
       R"({"type":"Policy","name":"P","metadata":{"kind":"Derivation","modality":"Permission","priority":-3},"expression":{"type":"Binary","op":"Contains","left":{"type":"Variable","name":"x"},"right":{"type":"Variable","name":"y"}}})"},
      {R"(policy P @tags ["a", "b"] @rationale "r1" @tags "c" @rationale "r2" as: count(FLOWS))",
       R"({"type":"Policy","name":"P","metadata":{"rationale":"r2","tags":["a","b","c"]},"expression":{"type":"Aggregation","function":"Count","collection":{"type":"Variable","name":"flows"}}})"},
      {R"(policy P as: sum(f in entity_instances of "Order": f.total))",
       R"({"type":"Policy","name":"P","metadata":{},"expression":{"type":"AggregationComprehension","function":"Sum","variable":"f","collection":{"type":"Variable","name":"entity_instances:Order"},"predicate":{"type":"Literal","value":true},"projection":{"type":"MemberAccess","object":"f","member":"total"}}})"},
      {R"(policy P as: x = [1, "a", TRUE, False])",
       R"({"type":"Policy","name":"P","metadata":{},"expression":{"type":"Binary","op":"Equal","left":{"type":"Variable","name":"x"},"right":{"type":"Literal","value":[1.0,"a",true,false]}}})"},
      {R"(policy P as: t before "2024-01-01T00:00:00Z")",
       R"({"type":"Policy","name":"P","metadata":{},"expression":{"type":"Binary","op":"Before","left":{"type":"Variable","name":"t"},"right":{"type":"TimeLiteral","timestamp":"2024-01-01T00:00:00Z"}}})"},
      {R"(metric "m" as: x @window 5 "Minutes" @threshold 1 @threshold 2.0 @severity "Critical")",
       R"({"type":"Metric","name":"m","expression":{"type":"Variable","name":"x"},"metadata":{"threshold":"2.0","severity":"Error","window":"PT300S"}})"},
      {R"(instance i of "T")", R"({"type":"Instance","name":"i","entity_type":"T","fields":{}})"},
  };
  for (const auto& [source, node] : cases) {
    EXPECT_EQ(first(source), std::string(R"({"node":)") + node + R"(,"line":1,"column":1})") << source;
  }
}

TEST(ParseSource, BuilderErrorsKeepTheirTexts) {
  // Each expected text is a prefix. Duplicate annotations are caught whatever their case and
  // reported in lower case. Reported positions point at the offending string's opening quote:
  // column 28 in `x @severity "fatal"`, and column 45 for the unit after the 18-digit window. The
  // repeated field "total" is reported at column 31, where its second occurrence begins.
  const std::pair<const char*, const char*> cases[] = {
      {R"(cell "c" @Owner "a" @owner "b")", "Grammar error: Duplicate annotation '@owner' on the same declaration"},
      {R"(runtime "r" version "1" @A 1 @a 2)", "Grammar error: Duplicate annotation '@a' on the same declaration"},
      {R"(instance o of "T" { total: 1, total: 2 })", "Grammar error: Duplicate field name 'total' at line 1, column 31"},
      {R"(ConceptChange "C" @from_version v1.0.0 @to_version v2.0.0)", "Grammar error: Missing cc_migration_policy annotation"},
      {R"(ConceptChange "C")", "Grammar error: Missing cc_from_version annotation"},
      {R"(policy P per Constraint Obligation priority 2.5 as: x)", "Invalid quantity: Invalid number: 2.5"},
      {R"(policy P per Constraint Obligation priority 3000000000 as: x)", "Invalid quantity: Invalid number: 3000000000"},
      {R"(metric "m" as: x @severity "fatal")",
       "Grammar error: Unknown severity 'fatal' at 1:28 (expected one of: info, warning, error, critical)"},
      {R"(metric "m" as: @ref @severity "fatal")",
       "Grammar error: Unknown severity 'fatal' at 1:31 (expected one of: info, warning, error, critical)"},
      {R"(metric "m" as: x @window 1.5 "hours")", "Grammar error: Invalid integer: 1.5"},
      {R"(metric "m" as: x @window 2 "weeks")",
       "Grammar error: Invalid duration unit 'weeks' at 1:28 (allowed: second(s)/s, minute(s)/m, hour(s)/h, day(s)/d)"},
      {R"(metric "m" as: x @window 100000000000000000 "days")",
       "Grammar error: Duration overflow for value 100000000000000000 days at 1:45"},
      {R"(policy P as: @ref)", "Invalid expression: Unexpected primary expression: instance_reference"},
      {R"(policy P as: avg(f in flows over last -3 "hours": f.q))", "Invalid quantity: Window duration must be non-negative"},
      {R"(policy P as: avg(f in flows over last 1.5 "hours": f.q))", "Invalid quantity: Invalid number: 1.5"},
      {R"(Projection "p" for kg { Entity "W" { label: { } } })", "Grammar error: Expected field value"},
      {R"(Mapping "m" for sbvr { Entity "W" -> t { a: 1 } })", "<syntax>"},
      {"dimension \"a\tb\"", "Grammar error: Invalid string literal escape sequences: \"a\tb\" - "},
      {R"(dimension "\u{41}")", "Grammar error: Invalid string literal escape sequences: \"\\u{41}\" - "},
      {R"(policy P as: x = [1, 2 "kg"])",
       "Grammar error: Array literal elements must be plain literals, got QuantityLiteral"},
      {R"(relation "R" subject: "\u{1}" predicate: "p" object: "o")", "Grammar error: Invalid string literal escape sequences: "},
      {"entity", "Syntax error at 1:7: "},
  };
  for (const auto& [source, want] : cases) {
    std::string got = error_of(source);
    // The "<syntax>" marker only requires that a syntax error be reported, without pinning its
    // position or the rest of its message.
    if (std::string_view(want) == "<syntax>") {
      EXPECT_EQ(got.rfind("Syntax error at ", 0), 0u) << source << " -> " << got;
    } else {
      // substr shortens an answer that runs longer than the expected prefix, so only the leading
      // part is compared; an answer that is too short simply fails to match.
      EXPECT_EQ(got.substr(0, std::string_view(want).size()), want) << source << " -> " << got;
    }
  }
}

// Declarations are built while the rest of the text is still being parsed,
// yet failures come out in source order: a syntax error anywhere first, then
// the header, then the first declaration that fails to build.
// An instance's fields come out in name order, byte by byte, however
// many there are and in whatever order they were written; a repeated name
// is found after few fields or many, and each failure comes in source
// order.
TEST(ParseSource, InstanceFieldsAreOrderedAndRepeatsFoundAtAnyCount) {
  // Fields f<count-1> down to f0; after f<repeat_at>, f<count-1> again.
  auto fields = [](int count, int repeat_at = -1) {
    std::string s = "instance o of \"T\" {";
    for (int i = count - 1; i >= 0; --i) {
      s += " f" + std::to_string(i) + ": " + std::to_string(i) + ",";
      if (i == repeat_at) s += " f" + std::to_string(count - 1) + ": 0,";
    }
    // Turns the last trailing comma into a space before the closing brace. Every count used here
    // is at least 1, so the character replaced is always a comma.
    s.back() = ' ';
    return s + "}";
  };
  // The field names of the first declaration's JSON, in order.
  auto names_in = [](const std::string& json) {
    std::vector<std::string> names;
    const std::string value = "\":{\"type\":";
    // Each field's value is written as an object beginning with "type", so every `":{"type":`
    // found after "fields" ends a key. The rfind finds that key's opening quote, and the text
    // between the two quotes is the field name.
    for (size_t at = json.find(value, json.find("\"fields\"")); at != std::string::npos; at = json.find(value, at + 1))
      names.push_back(json.substr(json.rfind('"', at - 1) + 1, at - json.rfind('"', at - 1) - 1));
    return names;
  };
  // The counts fall on both sides of 16 and go well past it, so the ordering is checked for few
  // fields and for many.
  for (int count : {1, 3, 15, 16, 17, 40}) {
    std::vector<std::string> want;
    for (int i = 0; i < count; ++i) want.push_back("f" + std::to_string(i));
    // std::sort compares bytes, which gives f0, f1, f10 and so on, and puts "M" before "a" because
    // upper-case letters come first in byte order, just as the next expectation shows.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(first(fields(count))), want) << count;
  }
  EXPECT_EQ(names_in(first(R"(instance i of "T" { z: 1, a: 2, M: 3, b: 4 })")),
            (std::vector<std::string>{"M", "a", "b", "z"}));

  // Each source repeats `name` last where the duplicate is reported.
  auto duplicate = [](const std::string& source, const std::string& name) {
    return "Grammar error: Duplicate field name '" + name + "' at line 1, column " +
           std::to_string(source.rfind(" " + name + ":") + 2);
  };
  const std::string few = fields(3, 1), many = fields(40, 10);
  const std::string twice = R"(instance o of "T" { a: 1, b: 2, a: 3, b: 4 })";
  const std::string repeat_then_bad = R"(instance o of "T" { a: 1, a: @ref })";
  const std::pair<std::string, std::string> failures[] = {
      {few, duplicate(few, "f2")},
      {many, duplicate(many, "f39")},
      {twice, "Grammar error: Duplicate field name 'a' at line 1, column 33"},
      {R"(instance o of "T" { a: @ref, a: 1 })", "Invalid expression: Unexpected primary expression: instance_reference"},
      {repeat_then_bad, duplicate(repeat_then_bad, "a")},
  };
  for (const auto& [source, want] : failures) {
    auto ast = parse_source(source);
    ASSERT_FALSE(ast) << source;
    EXPECT_EQ(ast.error().message(), want) << source;
  }
}

TEST(ParseSource, FailuresComeInSourceOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"dimension \"a\tb\"\nentity", "Syntax error at 2:7: "},
      {"@namespace \"a\tb\"\npolicy P as: @ref", "Grammar error: Invalid string literal escape sequences: \"a\tb\" - "},
      {"entity \"E\"\ndimension \"a\tb\"\npolicy P as: @ref",
       "Grammar error: Invalid string literal escape sequences: \"a\tb\" - "},
      {"entity \"E\"\npolicy P as: @ref\ndimension \"a\tb\"",
       "Invalid expression: Unexpected primary expression: instance_reference"},
  };
  for (const auto& [source, want] : cases) {
    std::string got = error_of(source);
    EXPECT_EQ(got.substr(0, std::string_view(want).size()), want) << source << " -> " << got;
  }
}

// Every declaration of a long text is kept, in order, with its own position.
TEST(ParseSource, LongTextKeepsEveryDeclarationInOrder) {
  std::string text = "@namespace \"n\"\n";
  for (int i = 0; i < 3000; ++i) {
    text += i % 3 == 0 ? "entity \"E" + std::to_string(i) + "\"\n"
                       : "  resource \"R" + std::to_string(i) + "\" kg  export role \"X" + std::to_string(i) + "\"\n";
  }
  Ast ast = parsed(text);
  ASSERT_EQ(ast.metadata.namespace_, std::optional<std::string>("n"));
  ASSERT_EQ(ast.declarations.size(), 5000u);
  size_t k = 0;
  for (int i = 0; i < 3000; ++i) {
    const uint64_t line = static_cast<uint64_t>(i) + 2;
    if (i % 3 == 0) {
      const auto& d = ast.declarations[k++];
      EXPECT_EQ(std::get<EntityDecl>(d.node).name, "E" + std::to_string(i));
      EXPECT_EQ(d.line, line);
      EXPECT_EQ(d.column, 1u);
      continue;
    }
    const auto& r = ast.declarations[k++];
    EXPECT_EQ(std::get<ResourceDecl>(r.node).name, "R" + std::to_string(i));
    EXPECT_EQ(r.line, line);
    EXPECT_EQ(r.column, 3u);
    const auto& x = ast.declarations[k++];
    EXPECT_EQ(std::get<RoleDecl>(std::get<ExportDecl>(x.node).declaration->node).name, "X" + std::to_string(i));
    EXPECT_EQ(x.line, line);
  }
}

TEST(ParseSource, DeepNestingFailsInOrder) {
  // 5000 nested parentheses must be refused with a depth message rather than recursing without
  // bound; 5000 stacked "not"s must also be refused, though their message is not checked here.
  std::string deep = "policy P as: " + std::string(5000, '(') + "x" + std::string(5000, ')');
  auto r = parse_source(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("nesting too deep"), std::string::npos) << r.error().message();
  std::string negations = "policy P as: ";
  for (int i = 0; i < 5000; ++i) negations += "not ";
  negations += "x";
  EXPECT_FALSE(parse_source(negations).has_value());
}

TEST(ParseSource, LongChainsBuildAndWrite) {
  std::string chain = "policy P as: x0";
  // 20000 terms joined by "or" make a left-nested chain 19999 levels deep, far past the limit on
  // parentheses. The copy and the compact write must both cope with that depth, and because the
  // chain nests to the left, x19999 is the outermost right operand.
  for (int i = 1; i < 20000; ++i) chain += " or x" + std::to_string(i);
  Ast ast = parsed(chain);
  ASSERT_EQ(ast.declarations.size(), 1u);
  Ast copy = ast;
  // Compact: the pretty form of a chain this deep is mostly indentation.
  json::Writer w;
  write_declaration_entry(w, copy.declarations.front());
  EXPECT_NE(w.str().find(R"("right":{"type":"Variable","name":"x19999"})"), std::string::npos);
}

}  // namespace
}  // namespace mq::ast

namespace mq::ast {
namespace {

// A parse tree deeper than the grammar's own bound (made with a raised
// limit) is refused by the expression builder instead of exhausting the
// stack.
TEST(BuildExpression, GuardsItsOwnDepth) {
  auto nested = [](int depth) {
    return std::string(depth, '(') + "x" + std::string(depth, ')');
  };
  const parser::peg::Grammar* grammar = parser::qel_grammar();
  ASSERT_NE(grammar, nullptr);
  parser::peg::Options options;
  // Raising the grammar's own limit lets a 300-deep parse tree exist, so that build_expression's
  // separate guard is what gets exercised.
  options.max_nesting = 2000;
  for (int depth : {100, 300}) {
    std::string text = nested(depth);
    // run takes the rule as a 16-bit id, hence the cast from the GrammarRule enumerator.
    auto tree = parser::peg::run(*grammar, static_cast<uint16_t>(parser::GrammarRule::expression), text, options);
    ASSERT_TRUE(tree.has_value()) << depth;
    auto e = build_expression(Token(parser::ParseNode(tree->root())));
    // Depth 100 falls below kMaxExpressionNesting and must build; depth 300 exceeds it and must
    // fail with the message naming 256 levels.
    if (depth < kMaxExpressionNesting) {
      EXPECT_TRUE(e.has_value()) << depth;
    } else {
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error().message(), "Invalid expression: nesting too deep: more than 256 levels");
    }
  }
}

}  // namespace
}  // namespace mq::ast

namespace mq::ast {
namespace {

// Damaged copies of the fixture either parse or fail with a message; what
// parses can be written and built into a graph without fault.
TEST(ParseSource, DamagedSourcesFailCleanly) {
  const std::string source = read_file(data_dir() / "all_kinds.qel");
  ASSERT_FALSE(source.empty());
  uint64_t state = 42;
  // A fixed seed and a fixed update make every run produce the same 1500 damaged copies; the
  // result uses only the high bits of the state.
  auto next = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(state >> 33);
  };
  // Characters are picked one byte at a time, so either half of the two-byte é can be placed
  // alone, which yields text that is not valid UTF-8.
  const std::string alphabet = "\"\\{}()[]<>:,.@-0123456789aZ_ \n\t\xC3\xA9";
  size_t parsed_count = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string text = source;
    const int edits = 1 + static_cast<int>(next() % 3);
    for (int e = 0; e < edits; ++e) {
      size_t pos = next() % text.size();
      switch (next() % 3) {
        // Erasing 1 to 8 bytes near the end simply removes whatever remains, since erase stops at
        // the end of the string.
        case 0: text.erase(pos, 1 + next() % 8); break;
        case 1: text.insert(pos, 1, alphabet[next() % alphabet.size()]); break;
        default: text[pos] = alphabet[next() % alphabet.size()]; break;
      }
    }
    auto ast = parse_source(text);
    if (!ast) {
      EXPECT_FALSE(ast.error().message().empty());
      continue;
    }
    ++parsed_count;
    EXPECT_FALSE(ast_to_json_document(*ast).empty());
    auto graph = ast_to_graph(*ast);
    if (!graph) EXPECT_FALSE(graph.error().message().empty());
  }
  // At least one damaged copy must still parse, or the JSON writing and graph building above would
  // never run.
  EXPECT_GT(parsed_count, 0u);
}

}  // namespace
}  // namespace mq::ast
