// QEL source text through the whole reading road: the syntax tree, its JSON
// document, the graph (direct or through module resolution) and the
// evaluation of every policy the graph holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graph/graph.h"
#include "module/module_parse.h"
#include "parser/parse_to_ast_json.h"
#include "parser/source_parser.h"
#include "evaluation/evaluate_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  if (!mq::ast::parse_source(source)) return 0;
  // Deep operator chains make the document grow with the square of their
  // length: a small bound keeps every run short.
  (void)mq::ast::parse_to_ast_json(source, size_t{1} << 22);
  auto graph = mq::modules::parse_graph(source);
  if (!graph) return 0;
  for (const mq::Policy* policy : graph->all_policies()) {
    (void)mq::evaluate_policy(*policy, *graph);
    (void)policy->normalized();
  }
  return 0;
}
