// Graph.parse, Graph.parse_to_ast_json and
// Graph.resolve_application_contract_json: QEL source text to a new graph or
// to its syntax tree as a JSON document, and an in-memory source map to its
// application-contract document.
#include "python/graph.h"

#include "python/entries.h"
#include "python/error_prefixes.h"
#include "module/contract_pipeline/resolve_contract.h"
#include "module/module_parse.h"
#include "parser/parse_to_ast_json.h"

#include <string>
#include <string_view>

namespace mq::py {

namespace {

// Adds three static Graph methods that need no existing graph. parse turns QEL source into a new
// Graph, parse_to_ast_json returns the source's syntax tree as JSON text, and
// resolve_application_contract_json resolves a map of logical paths to sources into one contract
// document. parse and parse_to_ast_json report failures as a Failure::value with a prefix that
// names the failing stage. The contract resolver reports its diagnostics as raw JSON instead.
Result<mq::Graph> parse(std::string_view source) {
  auto graph = mq::modules::parse_graph(source);
  // Every parse_graph failure gets the Parse prefix, whatever its cause.
  if (!graph) return mq::unexpected(Failure::value(prefixed(ErrorPrefix::Parse, graph.error().message())));
  return std::move(*graph);
}

Result<std::string> parse_to_ast_json(std::string_view source) {
  auto document = mq::ast::parse_to_ast_json(source);
  if (!document) {
    // A parse error and a fault while writing the tree as JSON get different prefixes, so callers
    // can tell bad QEL source from a serialization failure.
    const ErrorPrefix prefix =
        document.error().kind == mq::ast::AstJsonError::Kind::Parse ? ErrorPrefix::Parse : ErrorPrefix::Serialization;
    return mq::unexpected(Failure::value(prefixed(prefix, document.error().message())));
  }
  return std::move(*document);
}

// The failure's text is the JSON array of diagnostics, with no prefix.
Result<std::string> resolve_application_contract_json(std::string_view entry_logical_path,
                                                      std::string_view sources_json) {
  auto document = mq::modules::resolve_application_contract(entry_logical_path, sources_json);
  // diagnostics_json turns the whole error value into the message text, so a caller can read it
  // back with a JSON parser.
  if (!document) return mq::unexpected(Failure::value(mq::modules::diagnostics_json(document.error())));
  // On success the contract document writes itself out. The docstring states that this text is
  // compact and canonical.
  return document->to_json_text();
}

// These descriptions are registered with static_method, so Python calls them on the class, with no
// self argument.
constexpr CallableDescription kParse{"Graph", "parse", {"source"}, 1};
constexpr CallableDescription kParseToAstJson{"Graph", "parse_to_ast_json", {"source"}, 1};
constexpr CallableDescription kResolveApplicationContractJson{
    "Graph", "resolve_application_contract_json", {"entry_logical_path", "sources_json"}, 2};

// The docstring for parse holds only the signature, so Python help shows no description for it.
const GraphMethods parse_methods{
    static_method<kParse, &parse>("parse(source)\n--\n\n"),
    static_method<kParseToAstJson, &parse_to_ast_json>(
        "parse_to_ast_json(source)\n--\n\n"
        "Parse QEL DSL source and return AST as JSON string.\n"
        "\n"
        "This returns the Abstract Syntax Tree (AST) representation of the source,\n"
        "which preserves the exact structure and line numbers from the source file.\n"
        "Use this for tools that need to work with the raw parsed structure.\n"
        "\n"
        "For a semantic graph representation, use `Graph.parse()` instead.\n"
        "\n"
        "Args:\n"
        "    source: QEL DSL source code string\n"
        "\n"
        "Returns:\n"
        "    JSON string conforming to ast-v3.schema.json"),
    static_method<kResolveApplicationContractJson, &resolve_application_contract_json>(
        "resolve_application_contract_json(entry_logical_path, sources_json)\n--\n\n"
        "Resolve an in-memory source map into canonical Application Contract\n"
        "document JSON (ADR-013 Milestone 0).\n"
        "\n"
        "Args:\n"
        "    entry_logical_path: normalized logical path of the entry module\n"
        "    sources_json: JSON object mapping logical paths to QEL source text\n"
        "\n"
        "Returns:\n"
        "    Compact canonical ApplicationContractDocument JSON"),
};

}  // namespace

}  // namespace mq::py
