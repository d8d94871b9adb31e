// Formatting keeps the tree: formatted text parses back to the syntax tree
// of the original (up to positions, the sorted imports and the canonical
// clause order of complete operations), and formatting it again changes
// nothing.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "format_test_util.h"
#include "formatter/clause_order.h"
#include "parser/syntax/ast_json.h"
#include "parser/source_parser.h"

namespace mq::formatter {
namespace {

using testing::formatted;
using testing::repository_root;

// Removes the differences formatting is allowed to make: positions are zeroed, exported
// declarations are handled recursively, and operation clauses are rebuilt in printed_clause_order,
// so two source orders compare equal.
void canonicalise(ast::SpannedDeclaration& d) {
  d.line = 0;
  d.column = 0;
  if (auto* e = std::get_if<ast::ExportDecl>(&d.node)) canonicalise(*e->declaration);
  if (auto* op = std::get_if<ast::OperationDecl>(&d.node)) {
    std::vector<ast::OperationClause> ordered;
    for (size_t i : printed_clause_order(*op)) ordered.push_back(op->clauses[i]);
    op->clauses = std::move(ordered);
  }
}

// The tree's JSON with the differences formatting is meant to make removed.
std::string canonical_tree(std::string_view source) {
  auto parsed = ast::parse_source(source);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
  if (!parsed) return {};
  ast::Ast tree = std::move(*parsed);
  // A stable sort keeps imports from the same module in source order, matching the formatter. In
  // the layout test, "import * as x" stays ahead of "import { c as d, e }", since both come from
  // "a".
  std::stable_sort(tree.imports.begin(), tree.imports.end(),
                   [](const ast::ImportDecl& a, const ast::ImportDecl& b) { return a.from_module < b.from_module; });
  for (auto& d : tree.declarations) canonicalise(d);
  return ast::ast_to_json_document(tree);
}

std::string read_file(const std::filesystem::path& p) {
  // Binary mode hands the bytes to the parser unchanged, line endings included.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::filesystem::path> qel_fixtures() {
  std::vector<std::filesystem::path> out;
  // Missing directories are skipped. The paths are sorted so fixtures run in the same order on
  // every file system.
  for (const char* dir : {"tests", "examples"}) {
    std::filesystem::path base = repository_root() / dir;
    if (!std::filesystem::exists(base)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
      if (entry.is_regular_file() && entry.path().extension() == ".qel") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void expect_round_trip(const std::string& source, const std::string& label) {
  SCOPED_TRACE(label);
  // Formatting twice must change nothing, and the formatted text must parse to the same canonical
  // tree as the source.
  std::string once = formatted(source);
  EXPECT_EQ(formatted(once), once) << "formatting is not idempotent";
  EXPECT_EQ(canonical_tree(once), canonical_tree(source)) << "formatted text:\n" << once;
}

TEST(RoundTrip, EveryFixtureInTheRepositoryKeepsItsTree) {
  std::vector<std::filesystem::path> files = qel_fixtures();
  bool every_kind = false;
  for (const auto& p : files) {
    std::string source = read_file(p);
    // Fixtures that are meant not to parse must not format either.
    if (!ast::parse_source(source)) {
      EXPECT_FALSE(SourceFormatter::format(source, {}).has_value()) << p;
      continue;
    }
    // Finding this fixture shows that repository_root points at the real tree. Without the check,
    // an empty file list would let the test pass without checking anything.
    every_kind = every_kind || p.filename() == "every_kind.qel";
    expect_round_trip(source, p.string());
  }
  EXPECT_TRUE(every_kind) << "the every-kind fixture was not found under " << repository_root();
}

// Each form below is one the plain text forms would not read back.
TEST(RoundTrip, FormsThatNeedTheNearestReadableText) {
  // Covers cases like version-like text inside @replaces, map key order, quoted units, escaped
  // quotes in strings and intervals, triple-quoted timestamps, tiny decimals and integers beyond
  // 64 bits.
  const char* cases[] = {
      "entity \"A\" @replaces \"Old vault\"",
      "entity \"A\" @replaces \"Old vault\" v1.0.0",
      "entity \"A\" @replaces \"x v1.0\"",
      "flow \"R\" @note \"n\" @replaces [\"a\"] @changes false from \"A\" to \"B\"",
      "Projection \"p\" for kg { Entity \"W\" { props: { \"b\" -> \"y\", \"a\" -> \"x\" } } }",
      "policy p as: x = 5 \"kg\" and y startswith \"a\" and z endswith \"b\"",
      "policy p as: exists_unique e in entity_instances of \"O\\\"x\": (e.t)",
      "policy p as: (not a) + 1 > 0 and -(not b) and (-c) as \"kg\" = ((d as \"a\") as \"b\")",
      "policy p as: t during interval(\"a\\\"b\", \"c\\\\d\") and u = \"\"\"2024-01-01T00:00:00Z\"\"\"",
      "policy p as: sum(f in flows over last 2 \"d\\\"ays\": f.q) > 0",
      "instance i of \"T\" { a: [\"\"\"2024-01-01T00:00:00Z\"\"\", 1] }",
      "entity \"E\" { d: timestamp default \"\"\"2024-01-01T00:00:00Z\"\"\" }",
      "cell \"c\" @big 100000000000000000 @small 0.0000001 @neg -0.000000001",
      "cell \"c\" @max 79228162514264337593543950335",
  };
  for (const char* c : cases) expect_round_trip(c, c);
}

TEST(RoundTrip, CompleteOperationIsReorderedAndKeepsEveryClause) {
  const char* source =
      "operation Op { lifecycle synchronous_request_response evidence operation_trace concurrency read_snapshot "
      "idempotency inherent failure B for policy \"b\" transaction read_only effect reads X state S output O "
      "input I2 input I1 access public actor a direction outbound intent \"i\" failure A for policy \"a\" "
      "intent \"second\" }";
  // Clauses come out in a fixed kind order, from intent down to lifecycle, each indented four
  // spaces. Repeated kinds keep their source order: intent "i" comes before "second", I2 before
  // I1, and B before A.
  EXPECT_EQ(formatted(source),
            "operation Op {\n"
            "    intent \"i\"\n"
            "    intent \"second\"\n"
            "    direction outbound\n"
            "    actor a\n"
            "    access public\n"
            "    input I2\n"
            "    input I1\n"
            "    output O\n"
            "    state S\n"
            "    effect reads X\n"
            "    transaction read_only\n"
            "    failure B for policy \"b\"\n"
            "    failure A for policy \"a\"\n"
            "    idempotency inherent\n"
            "    concurrency read_snapshot\n"
            "    evidence operation_trace\n"
            "    lifecycle synchronous_request_response\n"
            "}\n");
  // Reordering still has to parse back to the same tree once both trees are put in canonical
  // order.
  expect_round_trip(source, "complete operation");
}

}  // namespace
}  // namespace mq::formatter
