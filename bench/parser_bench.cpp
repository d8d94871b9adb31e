// Parse speed of the QEL grammar on generated sources that use every kind of
// declaration; reports bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "parser/grammar/language_parser.h"

namespace {

// One block of declarations of every kind, with names made unique by `i`.
std::string block(size_t i) {
  // The index suffix makes every declared name unique to its block.
  const std::string n = std::to_string(i);
  std::string s;
  s += "dimension \"Dim" + n + "\"\n";
  s += "unit \"u" + n + "\" of \"Dim" + n + "\" factor 1.5 base \"kg\"\n";
  // The record exercises optional fields, constraints, a default, a list, a quantity and a ref.
  s += "record Order" + n + " {\n  id: uuid\n  qty: int optional (min 0, max 100) default 10\n"
       "  tags: list<string> (max_items 5)\n  weight: quantity<kg>\n  owner: ref<crm.Customer>\n}\n";
  s += "enum Status" + n + " { Open = \"open\", Closed = \"closed\", }\n";
  // The operation uses every clause, from intent through lifecycle.
  s += "operation Place" + n + " {\n  intent \"Place an order\"\n  direction inbound\n  actor sales.Clerk\n"
       "  access policy_governed by CanPlace at precondition fails with NotAllowed\n"
       "  input Order" + n + "\n  effect creates Order" + n + "\n  transaction single_aggregate\n"
       "  failure OutOfStock for missing_state, policy \"no stock\"\n"
       "  idempotency keyed_by requestId\n  concurrency optimistic_version revision\n"
       "  evidence operation_trace\n  lifecycle synchronous_request_response\n}\n";
  // The entity carries a version, a @replaces annotation and an `in` namespace.
  s += "entity \"Warehouse" + n + "\" v 1.0.0 @replaces \"Depot\" v 0.9.0 in logistics {\n"
       "  key code: string (min_length 2, pattern Code)\n  capacity: decimal\n}\n";
  s += "resource \"Steel" + n + "\" @changes [\"unit\", \"domain\"] kg in materials\n";
  s += "flow \"Steel" + n + "\" @owner \"ops\" from \"Warehouse" + n + "\" to \"Factory\" quantity 250\n";
  s += "pattern \"Code" + n + "\" matches \"^[A-Z]{2}$\"\n";
  s += "role_binding \"Buyer\" for \"Warehouse" + n + "\"\n";
  s += "role \"Buyer" + n + "\" in commerce\n";
  s += "relation \"Supplies" + n + "\" subject: \"Supplier\" predicate: \"supplies\" object: \"Buyer\" "
       "via: flow \"Steel" + n + "\"\n";
  // The instance mixes a quantity with a unit, a timestamp string and a boolean.
  s += "instance order" + n + " of \"Order\" { qty: 5 \"kg\", placed: \"2024-05-01T10:30:00Z\", ok: true }\n";
  // The policy combines priority, annotations, a version and a condition with forall, a count
  // aggregate and not exists_unique.
  s += "policy limit" + n + " per Constraint Obligation priority 5 @rationale \"keep stock\" "
       "@tags [\"a\", \"b\"] v 1.0.0 as: forall f in flows: (f.quantity > 0 and f.quantity <= 1000) "
       "and count(w in entities where w.capacity > 10: w.capacity) >= 1 or not exists_unique x in "
       "resources: (x.kind = \"steel\")\n";
  s += "ConceptChange \"Rename" + n + "\" @from_version v 1.0.0 @to_version v 2.0.0 "
       "@migration_policy auto @breaking_change false\n";
  // A metric with a windowed sum, a division and several annotations.
  s += "metric \"throughput" + n + "\" as: sum(f in flows over last 7 \"days\" where f.quantity > 0: "
       "f.quantity) / 7 @refresh_interval 60 \"seconds\" @unit \"kg\" @threshold 100 @severity \"high\"\n";
  s += "Mapping \"toCalm" + n + "\" for calm {\n  Entity \"Warehouse\" -> node { kind: \"system\", "
       "meta: { \"a\": \"b\" }, enabled: true }\n}\n";
  s += "Projection \"toKg" + n + "\" for kg {\n  Resource \"Steel\" { label: \"steel\", props: { "
       "\"weight\" -> \"mass\" } }\n}\n";
  // A line comment inside the source, so comment handling is parsed too.
  s += "// infrastructure\n";
  // Infrastructure declarations follow, each with its own attribute forms, down to the exported
  // credential.
  s += "cell \"edge" + n + "\" @region \"eu\" @replicas 3\n";
  s += "systemdependency \"postgres" + n + "\" version \"15\" @critical true\n";
  s += "runtime \"python" + n + "\" version \"3.13\"\n";
  s += "tool \"make" + n + "\" version \"4.3\"\n";
  s += "dependencyset \"core" + n + "\" @items [\"a\", \"b\"]\n";
  s += "service \"api" + n + "\" @port 8080 @config { \"tls\": true, \"mode\": \"strict\" }\n";
  s += "mount \"data" + n + "\" @path \"/data\"\n";
  s += "endpoint \"orders" + n + "\" @method \"POST\"\n";
  s += "networkflow \"ingress" + n + "\" from \"lb\" to \"api\" @port 443\n";
  // The trailing blank line separates this block from the next.
  s += "export credential \"db" + n + "\" @kind \"password\"\n\n";
  return s;
}

// The header holds namespace, version and an import; whole blocks are then appended, so the text
// overshoots the requested size by less than one block.
std::string source_of_size(size_t bytes) {
  std::string s = "@namespace \"bench\"\n@version \"1.0.0\"\nimport { Customer as C, Order } from \"crm\"\n\n";
  // The size is checked before each block, so at least one block is added whenever the header is
  // shorter than the target.
  for (size_t i = 0; s.size() < bytes; ++i) s += block(i);
  return s;
}

void BM_ParseProgram(benchmark::State& state) {
  // Built outside the loop, so only parsing is timed.
  const std::string text = source_of_size(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto result = mq::parser::LanguageParser::parse(mq::parser::GrammarRule::program, text);
    // A parse failure stops the benchmark with the parser's message; break leaves the loop.
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    // node_count keeps the result in use.
    benchmark::DoNotOptimize(result->node_count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
// 100 KiB, 1 MiB and 10 MiB, written as shifts of 10 and 20 bits.
BENCHMARK(BM_ParseProgram)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_ParseExpression(benchmark::State& state) {
  // The expression mixes a quantifier, a count aggregate, arithmetic with unary minus, a unit cast
  // and a quantity literal.
  const std::string text =
      "forall f in flows: (f.quantity > 0 and f.quantity <= 1000) and count(w in entities where "
      "w.capacity > 10: w.capacity) >= 1 or not (a + b * -c as \"kg\") = 5 \"kg\"";
  for (auto _ : state) {
    auto result = mq::parser::LanguageParser::parse(mq::parser::GrammarRule::expression, text);
    // Only has_value is kept; unlike BM_ParseProgram, a failed parse does not stop the run.
    benchmark::DoNotOptimize(result.has_value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseExpression);

}  // namespace

// BENCHMARK_MAIN supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
