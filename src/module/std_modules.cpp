/*
 * Serves the built-in standard modules from three fixed texts. std_module maps an import source to
 * one of three function-local Lazy records, and "std" and "std:core" share the same record. parsed
 * turns a record's text into a syntax tree the first time any caller asks for it. The tree lives
 * in the static record, so the returned pointer stays valid for the whole process, and every
 * caller of the same record gets the same tree.
 */
#include "module/std_modules.h"

#include <mutex>
#include <optional>

#include "parser/source_parser.h"

namespace mq::modules {

namespace {

// Each text sets the std namespace and a version; only the core text marks its entities as
// exported.
constexpr std::string_view kCoreText =
    "@namespace \"std\"\n"
    "@version \"1.0.0\"\n"
    "\n"
    "export Entity \"System\"\n"
    "export Entity \"User\"\n"
    "export Entity \"Service\"\n";

constexpr std::string_view kAwsText =
    "@namespace \"std\"\n"
    "@version \"1.0.0\"\n"
    "\n"
    "Entity \"AWS Lambda Function\"\n"
    "Entity \"AWS S3 Bucket\"\n"
    "Entity \"AWS DynamoDB Table\"\n";

constexpr std::string_view kHttpText =
    "@namespace \"std\"\n"
    "@version \"1.0.0\"\n"
    "\n"
    "Entity \"HTTP Service\"\n"
    "// The HTTP Service entity exposes request builders and executors so that models can describe real HTTP traffic.\n"
    "// Operations:\n"
    "// - create_request(method, url, headers?, body?) produces an HTTP Request with a typed method, URL, optional headers and body.\n"
    "// - set_header(request, name, value) and set_body(request, payload) allow staged mutation while keeping immutability at the language level.\n"
    "// - execute(request) performs a synchronous HTTP call and returns an HTTP Response, or a Result or Violation when networking fails.\n"
    "// - execute_async(request) is the asynchronous twin for event-driven deployments.\n"
    "// - serialize_request and deserialize_response convert between QEL syntax-tree objects and wire formats (JSON, HTTP/1.1), surface parse errors and attach provenance metadata.\n"
    "// - Errors propagate through Result-style objects so that policies can tell transport failures from status-based violations.\n"
    "\n"
    "Resource \"HTTP Request\"\n"
    "// Fields:\n"
    "// - method: string or enum such as GET or POST, the HTTP verb.\n"
    "// - url: the target endpoint, a string.\n"
    "// - headers: a map from header name to value.\n"
    "// - body: bytes or string payload.\n"
    "// Helper workflows take an HTTP Service and produce concrete requests, copying headers and body safely.\n"
    "\n"
    "Resource \"HTTP Response\"\n"
    "// Fields:\n"
    "// - status_code: the integer HTTP status.\n"
    "// - headers: response metadata.\n"
    "// - body: bytes or string content returned by the peer.\n"
    "// Responses also expose helper operations for translating into Marrowquill quantities, policy violations or Result unions.\n";

// One built-in module: its text, the flag that guards its single parse, and the tree that parse
// fills.
struct Lazy {
  std::string_view text;
  std::once_flag once;
  ast::Ast tree;
};

const ast::Ast* parsed(Lazy& m) {
  // call_once runs the parse for the first caller only. Concurrent callers block until it
  // finishes, then all of them read the same tree.
  std::call_once(m.once, [&] {
    auto r = ast::parse_source(m.text);
    // The built-in texts are fixed and always parse.
    if (r) m.tree = std::move(*r);
  });
  return &m.tree;
}

Lazy& core_module() {
  // A function-local static is initialised once, thread-safely, on the first call.
  static Lazy m{kCoreText, {}, {}};
  return m;
}
Lazy& http_module() {
  static Lazy m{kHttpText, {}, {}};
  return m;
}
Lazy& aws_module() {
  static Lazy m{kAwsText, {}, {}};
  return m;
}

}  // namespace

// Accepts any "std:" prefix, so "std:xyz" counts as a std import even though std_module returns
// nothing for it.
bool is_std_import(std::string_view source) { return source == "std" || source.starts_with("std:"); }

std::optional<StdModule> std_module(std::string_view source) {
  Lazy* m = nullptr;
  // "std" and "std:core" resolve to the same record, so they share one text and one tree.
  if (source == "std" || source == "std:core") m = &core_module();
  else if (source == "std:http") m = &http_module();
  else if (source == "std:aws") m = &aws_module();
  if (!m) return std::nullopt;
  return StdModule{m->text, parsed(*m)};
}

}  // namespace mq::modules
