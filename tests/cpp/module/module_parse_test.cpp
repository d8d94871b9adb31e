#include "module/module_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/closure_graph.h"
#include "parser/source_parser.h"
#include "support/json_write.h"
#include "test_sources.h"

namespace mq::modules {
namespace {

using testing::closure_of;
using testing::source_map;

// What a graph holds that the typed road decides: entities, instances with
// their fields, contracts and governing policies, in the graph's order.
std::string describe(const Graph& g) {
  std::string out;
  for (const auto* e : g.all_entities()) out += "entity " + e->ns + "::" + e->name + "\n";
  for (const auto* i : g.all_entity_instances()) {
    out += "instance " + i->ns + "::" + i->name + " of " + i->entity_type;
    for (const auto& [k, v] : i->fields) out += " " + k + "=" + json::to_compact(v);
    out += "\n";
  }
  for (const auto& [_, c] : g.entity_contracts()) out += write_entity_contract_json(c) + "\n";
  for (const auto& id : g.governed_policy_ids()) out += "governed " + id.to_string() + "\n";
  return out;
}

// The road as it was: the annotated text parsed again by the closure.
std::string via_annotated_text(const std::string& source) {
  auto parsed = ast::parse_source(source);
  EXPECT_TRUE(parsed) << source;
  std::string text = (parsed && parsed->metadata.namespace_ ? "" : "@namespace \"default\"\n") + source;
  auto closure = resolve_module_closure(SourceMap({SourceMap::Entry("main.qel", text)}), "main.qel");
  if (!closure) return ParseError::validation(join_messages(closure.error())).message();
  const ResolvedClosure& kept = *closure;
  auto graph = build_graph_from_closure(kept);
  if (!graph) return ParseError::validation(join_messages(graph.error())).message();
  return describe(*graph);
}

// A typed source is parsed once, and its tree stands for the annotated text
// the closure reads: the same graph or the same message (whose positions
// count the added namespace line) as parsing that text again.
TEST(ModuleParse, TypedSourceGivesWhatItsAnnotatedTextGives) {
  const char* sources[] = {
      "Entity \"A\" { key id: string }\nInstance a of \"A\" { id: \"x\" }\n",
      "@namespace \"n\"\nEntity \"A\" { key id: string }\nInstance a of \"A\" { id: \"x\" }\n",
      "export Entity \"A\" { key id: string }\n\nEntity \"A\"\n",
      "@namespace \"n\"\nexport Entity \"A\" { key id: string }\nEntity \"A\"\n",
      "@version \"1.0.0\"\n// note\nEntity \"A\" { key id: string }\n  export Entity \"A\"\n",
      "Entity \"A\" { key id: string\n next: ref<A> optional }\nInstance a of \"A\" { id: \"1\", next: \"2\" }\n",
      "Entity \"T\" { a: int }\n",
      "import * as core from \"std\"\nEntity \"A\" { key id: string }\nInstance a of \"A\" { id: \"x\" }\n"
      "Policy P as: true\nOperation Op {\n access policy_governed by P at precondition fails with NO\n}\n",
  };
  for (const char* source : sources) {
    auto graph = parse_graph(source);
    EXPECT_EQ(graph ? describe(*graph) : graph.error().message(), via_annotated_text(source)) << source;
  }
}

// Trees handed to the closure stand in for parsing their sources; the
// other sources are still parsed, and their failures still reported.
TEST(ModuleParse, ClosureTakesTreesAlreadyParsed) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"main.qel", "@namespace \"app\"\nimport * as b from \"./b.qel\"\nimport * as core from \"std\"\n"
                   "export Entity \"A\" { key id: string }\n"},
      {"b.qel", "@namespace \"lib\"\n\nEntity \"B\"\nexport Resource \"R\" units\n"},
  };
  const SourceMap map = source_map(members);
  auto read = resolve_module_closure(map, "main.qel");
  ParsedSources given;
  given.emplace("b.qel", *ast::parse_source(members[1].second));
  auto taken = resolve_module_closure(map, "main.qel", std::move(given));
  ASSERT_TRUE(read);
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->modules.size(), read->modules.size());
  for (size_t i = 0; i < read->modules.size(); ++i) {
    EXPECT_EQ(taken->modules[i].logical_id, read->modules[i].logical_id);
    EXPECT_EQ(taken->modules[i].content_hash, read->modules[i].content_hash);
    EXPECT_EQ(taken->modules[i].import_targets, read->modules[i].import_targets);
  }
  ASSERT_EQ(taken->declarations.size(), read->declarations.size());
  for (size_t i = 0; i < read->declarations.size(); ++i) {
    const DeclarationSite& a = taken->declarations.sites()[i];
    const DeclarationSite& b = read->declarations.sites()[i];
    EXPECT_EQ(std::tie(a.qualified_id, a.logical_module_id, a.line, a.column, a.exported),
              std::tie(b.qualified_id, b.logical_module_id, b.line, b.column, b.exported));
    ASSERT_NE(taken->declarations.find(a.qualified_id), nullptr);
    EXPECT_EQ(taken->declarations.find(a.qualified_id)->declaration_index, b.declaration_index);
  }
  EXPECT_EQ(taken->declarations.find("lib.entity.Missing"), nullptr);

  ParsedSources only_b;
  only_b.emplace("b.qel", *ast::parse_source(members[1].second));
  auto broken = resolve_module_closure(source_map({{"main.qel", "Entity {"}, members[1]}), "main.qel",
                                       std::move(only_b));
  ASSERT_FALSE(broken);
  ASSERT_EQ(broken.error().size(), 1u);
  EXPECT_EQ(broken.error()[0].message.rfind("module 'main.qel' failed to parse: ", 0), 0u);
}

}  // namespace
}  // namespace mq::modules
