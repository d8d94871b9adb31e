#include "module/module_parse.h"

#include "module/closure.h"
#include "module/closure_graph.h"
#include "module/source_map.h"
#include "parser/build/ast_to_graph.h"
#include "parser/build/source_parser.h"
#include "support/json_write.h"

namespace mq::modules {

Expected<Graph, ParseError> parse_graph_via_modules(std::string_view source, const ast::Ast& parsed) {
  std::string text;
  if (!parsed.metadata.namespace_) text = "@namespace \"default\"\n";
  text.append(source);
  json::Writer w;
  w.begin_object().key("main.qel").string(text).end_object();
  const std::string sources_json = w.take();

  auto fail = [](const Diagnostics& ds) { return unexpected(ParseError::validation(join_messages(ds))); };
  if (auto over = check_sources_budget(sources_json); !over.empty()) return fail(over);
  auto map = SourceMap::parse_json(sources_json);
  if (!map) return fail(map.error());
  auto closure = resolve_module_closure(*map, "main.qel");
  if (!closure) return fail(closure.error());
  auto graph = build_graph_from_closure(*closure);
  if (!graph) return fail(graph.error());
  return std::move(*graph);
}

Expected<Graph, ParseError> parse_graph(std::string_view source) {
  auto parsed = ast::parse_source(source);
  if (!parsed) return unexpected(std::move(parsed).error());
  if (!ast::has_typed_entity(*parsed)) return ast::ast_to_graph(*parsed);
  return parse_graph_via_modules(source, *parsed);
}

}  // namespace mq::modules
