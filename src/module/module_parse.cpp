#include "module/module_parse.h"

#include "module/closure.h"
#include "module/closure_graph.h"
#include "module/source_map.h"
#include "parser/ast_to_graph.h"
#include "parser/source_parser.h"
#include "support/heap_release.h"
#include "support/json_write.h"

namespace mq::modules {

namespace {

// The tree of `text` when the source it was parsed from is now preceded by
// one line: every declaration begins a line further down.
void move_down_one_line(ast::Ast& tree) {
  for (auto& sd : tree.declarations) {
    ++sd.line;
    if (auto* exported = std::get_if<ast::ExportDecl>(&sd.node)) ++exported->declaration->line;
  }
}

}  // namespace

Expected<Graph, ParseError> parse_graph_via_modules(std::string_view source, ast::Ast&& parsed) {
  std::string text;
  const bool annotated = !parsed.metadata.namespace_;
  if (annotated) text = "@namespace \"default\"\n";
  text.append(source);
  // The budget holds for the one-member sources object {"main.qel": text},
  // measured without writing it.
  constexpr std::string_view kEntry = "main.qel";
  const size_t encoded = 2 + json::string_text_size(kEntry) + 1 + json::string_text_size(text);

  auto fail = [](const Diagnostics& ds) { return unexpected(ParseError::validation(join_messages(ds))); };
  if (auto over = check_sources_budget(encoded, 2); !over.empty()) return fail(over);
  // The closure takes the tree already parsed: it is the tree of `text`
  // once the annotation added above is accounted for.
  if (annotated) {
    parsed.metadata.namespace_ = "default";
    move_down_one_line(parsed);
  }
  ParsedSources trees;
  trees.emplace(std::string(kEntry), std::move(parsed));
  const SourceMap map({SourceMap::Entry(std::string(kEntry), std::move(text))});
  auto closure = resolve_module_closure(map, kEntry, std::move(trees));
  if (!closure) return fail(closure.error());
  auto graph = build_graph_from_closure(std::move(*closure));
  if (!graph) return fail(graph.error());
  return std::move(*graph);
}

namespace {

Expected<Graph, ParseError> parse_and_build(std::string_view source) {
  auto parsed = ast::parse_source(source);
  if (!parsed) return unexpected(std::move(parsed).error());
  if (!ast::has_typed_entity(*parsed)) return ast::ast_to_graph(std::move(*parsed));
  return parse_graph_via_modules(source, std::move(*parsed));
}

// From this size on, the pages the syntax tree and the parse leave free are
// handed back once the graph is built (the graph's allocations, made later,
// sit above them in the heap and would keep them resident).
constexpr size_t kReleaseAfterBytes = size_t{256} << 10;

}  // namespace

Expected<Graph, ParseError> parse_graph(std::string_view source) {
  auto graph = parse_and_build(source);
  if (source.size() >= kReleaseAfterBytes) release_free_heap_pages();
  return graph;
}

}  // namespace mq::modules
