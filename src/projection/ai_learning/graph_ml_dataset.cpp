/*
 * Turns the source graph and the resolver's authority cases into a graph-ML dataset. Nodes come
 * from entities, roles, resources and policy summaries. Edges come from role bindings, flows,
 * relations and policy targets. Both are sorted by id, and edges whose endpoints are not nodes are
 * dropped. When policy_violation_detection is requested, authority cases become positive or
 * negative samples, with negatives capped by a seeded ratio. Nodes are then assigned to split
 * masks, and ten files are written in a fixed order through one ListedFiles, ending with three
 * reports.
 */
#include "projection/ai_learning/graph_ml_dataset.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "projection/ai_learning/listed_files.h"
#include "projection/ai_learning/split.h"
#include "support/digests.h"

namespace mq::projection::ai_learning {

using ai::AiLearningContext;
using ai::AuthorityCase;
using ai::CoverageReport;
using ai::GenerationReport;
using ai::GraphMlProjection;
using ai::RejectedArtifact;
using ai::SplitRatios;
using ai::ValidationReport;
using ai::build_provenance;
using ai::dataset_generation_report;
using ai::require_authority_environment;


namespace {

// For policy nodes, node_id and name both hold the policy id, and ns holds the pack id.
struct Node {
  std::string node_id;
  std::string name;
  std::string node_type;
  std::string ns;
};

// A directed, typed edge; attributes is written out only when it is non-empty.
struct Edge {
  std::string edge_id;
  std::string edge_type;
  std::string source;
  std::string target;
  std::map<std::string, std::string> attributes;
};

// One labelled authorization sample copied from an authority case; label is "positive" or
// "negative", and reason records which case label produced it.
struct Sample {
  std::string sample_id;
  std::string role_ref;
  std::string operation;
  std::string resource_ref;
  std::string label;
  std::string reason;
  std::string resolver_reason_code;
  std::vector<std::string> applicable_policies;
};

// The edge id is a stable id over type, source and target, so two edges with the same three values
// get the same id.
void add_graph_edge(std::vector<Edge>& edges, std::string type, std::string source, std::string target,
                    std::map<std::string, std::string> attributes = {}) {
  std::string id = stable_id({type, source, target});
  edges.push_back({std::move(id), std::move(type), std::move(source), std::move(target), std::move(attributes)});
}

Sample build_graph_ml_sample(std::string sample_id, const AuthorityCase& c, std::string label, std::string reason) {
  return Sample{std::move(sample_id), c.role_ref,         c.action, c.resource_ref, std::move(label),
                std::move(reason),    c.reason_code, c.applicable_policies};
}

// Decides which negatives survive the cap. The key depends only on sample id, source model hash
// and seed, so the same inputs keep the same negatives whatever order the cases arrive in, while a
// new seed or model picks a different subset. The \x01 separators keep neighbouring fields from
// merging, so id "ab" with hash "c" differs from id "a" with hash "bc".
uint64_t seeded_order_key(const AiLearningContext& ctx, const Sample& s) {
  std::string key = s.sample_id + "\x01" + ctx.source_model_hash + "\x01" + std::to_string(ctx.seed);
  return xxh64(key, ctx.seed);
}

json::Value strings(const std::vector<std::string>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const auto& s : items) a.emplace_back(s);
  return a;
}

json::Value counts(const std::map<std::string, uint64_t>& m) {
  json::Object o;
  for (const auto& [k, n] : m) o.insert_or_assign(k, n);
  return o;
}

json::Value sample_json(const Sample& s) {
  return json::Object{
      {"applicable_policies", strings(s.applicable_policies)},
      {"label", s.label},
      {"operation", s.operation},
      {"reason", s.reason},
      {"resolver_reason_code", s.resolver_reason_code},
      {"resource_ref", s.resource_ref},
      {"role_ref", s.role_ref},
      {"sample_id", s.sample_id},
  };
}

// Joins the fields with commas, escaping each one through csv_field, and ends the row with a line
// feed.
std::string csv_row(std::initializer_list<std::string_view> fields) {
  std::string row;
  bool first = true;
  for (auto f : fields) {
    if (!first) row += ',';
    first = false;
    row += csv_field(f);
  }
  row += '\n';
  return row;
}

}  // namespace

// A field with no comma, quote, LF or CR is returned unchanged, so an empty field stays empty. Any
// other field is wrapped in quotes with each quote doubled: a"b becomes "a""b".
std::string csv_field(std::string_view text) {
  // A bare carriage return also ends a row for CSV readers, so it is quoted too.
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Expected<std::vector<std::string>> generate_graph_ml_dataset(const AiLearningContext& ctx,
                                                             projection::ArtifactSink& sink) {
  const GraphMlProjection& recipe = ctx.recipe.projections.graph_ml_dataset;
  // The requested tasks as a set; each label section below is produced only when its task name is
  // present.
  std::set<std::string> tasks(recipe.tasks.begin(), recipe.tasks.end());
  bool violations = tasks.count("policy_violation_detection") > 0;
  // The authority environment is checked before any file is written, so if it fails, the family
  // fails with none of its files written.
  if (violations)
    if (auto st = require_authority_environment(ctx, "graph_ml policy_violation_detection"); !st)
      return unexpected(std::move(st).error());
  const Graph& g = *ctx.graph;

  std::vector<Node> nodes;
  for (const auto& [id, e] : g.entities()) nodes.push_back({e.id.to_string(), e.name, "entity", e.ns});
  for (const auto& [id, r] : g.roles()) nodes.push_back({r.id.to_string(), r.name, "role", r.ns});
  for (const auto& [id, r] : g.resources()) nodes.push_back({r.id.to_string(), r.name, "resource", r.ns});
  for (const auto& [id, s] : ctx.policy_summaries) nodes.push_back({s.policy_id, s.policy_id, "policy", s.pack_id});
  // Sorting by node_id fixes the order of nodes, masks and CSV rows. The stable sort keeps equal
  // ids in the order they were gathered: entities, roles, resources, then policies. node_ids is
  // only a lookup set for edge endpoints.
  std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.node_id < b.node_id; });
  std::set<std::string> node_ids;
  for (const auto& n : nodes) node_ids.insert(n.node_id);

  std::vector<Edge> edges;
  // An entity for which role_ids_for_entity returns null gets no role_assignment edge.
  for (const auto& [id, e] : g.entities())
    if (const auto* bound = g.role_ids_for_entity(e.id))
      for (const auto& role : *bound) add_graph_edge(edges, "role_assignment", e.id.to_string(), role.to_string());
  for (const auto& [id, f] : g.flows())
    add_graph_edge(edges, "flow", f.from_id.to_string(), f.to_id.to_string(),
                   {{"resource", f.resource_id.to_string()}});
  for (const auto& [id, r] : g.relations())
    add_graph_edge(edges, "relation", r.subject_role_id.to_string(), r.object_role_id.to_string(),
                   {{"predicate", r.predicate}, {"relation_name", r.name}});
  // A policy edge is added only when the summary names an actor role or resource type that the
  // graph can find by name; a name it cannot find produces no edge, not a rejected one.
  for (const auto& [id, s] : ctx.policy_summaries) {
    if (s.actor_role)
      if (auto role = g.find_role_by_name(*s.actor_role))
        add_graph_edge(edges, "policy_applies_to_role", s.policy_id, role->to_string());
    if (s.resource_type)
      if (auto resource = g.find_resource_by_name(*s.resource_type))
        add_graph_edge(edges, "policy_applies_to_resource", s.policy_id, resource->to_string());
  }
  // Sorting by edge id makes the file order deterministic; edges with equal ids keep their
  // insertion order.
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.edge_id < b.edge_id; });
  std::vector<RejectedArtifact> rejected;
  std::vector<Edge> kept;
  // An edge is kept only if both of its endpoints are node ids. The others are recorded as
  // rejected and counted as failed requirements in the validation report.
  for (auto& e : edges) {
    if (node_ids.count(e.source) && node_ids.count(e.target))
      kept.push_back(std::move(e));
    else
      rejected.push_back({e.edge_id, "edge_references_missing_node"});
  }

  std::vector<Sample> positives, negatives;
  if (violations) {
    for (const auto& c : ctx.authority_cases) {
      // The sample id depends only on role, action and resource, so cases that share that triple
      // share an id.
      std::string id = stable_id({"authz_sample", c.role_ref, c.action, c.resource_ref});
      // allow becomes positive; deny and reject become negative as forbidden; escalate becomes
      // negative as needing escalation; unknown becomes negative only when the recipe asks for it.
      // Any other label yields no sample.
      if (c.label == "allow")
        positives.push_back(build_graph_ml_sample(std::move(id), c, "positive", "allowed_by_policy"));
      else if (c.label == "deny" || c.label == "reject")
        negatives.push_back(build_graph_ml_sample(std::move(id), c, "negative", "forbidden_by_policy"));
      else if (c.label == "escalate")
        negatives.push_back(build_graph_ml_sample(std::move(id), c, "negative", "requires_escalation"));
      else if (c.label == "unknown" && recipe.treat_unknown_as_negative)
        negatives.push_back(build_graph_ml_sample(std::move(id), c, "negative", "unknown_authority"));
    }
    // The cap is max_negative_ratio times the positive count, saturating at the uint64 maximum
    // instead of wrapping. For example, ratio 3 with 4 positives allows 12 negatives. With no
    // positives the cap is 0, so every negative is dropped.
    uint64_t ratio = recipe.max_negative_ratio, positive_count = positives.size();
    uint64_t cap = (positive_count != 0 && ratio > std::numeric_limits<uint64_t>::max() / positive_count)
                       ? std::numeric_limits<uint64_t>::max()
                       : ratio * positive_count;
    // Over the cap, negatives are ordered by their seeded key, with ties keeping case order, and
    // the first cap of them are kept. The survivors are then re-sorted so the written order
    // follows sample ids, not keys. For example, 20 negatives with a cap of 12 keep the 12
    // smallest keys.
    if (negatives.size() > cap) {
      std::vector<std::pair<uint64_t, Sample>> keyed;
      keyed.reserve(negatives.size());
      for (auto& s : negatives) {
        uint64_t key = seeded_order_key(ctx, s);
        keyed.emplace_back(key, std::move(s));
      }
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      keyed.resize(cap);
      negatives.clear();
      for (auto& [key, s] : keyed) negatives.push_back(std::move(s));
      std::stable_sort(negatives.begin(), negatives.end(),
                       [](const Sample& a, const Sample& b) { return a.sample_id < b.sample_id; });
    }
  }

  // All three masks are created up front, so masks.json has test, train and validation even when
  // one of them is empty.
  std::map<std::string, std::vector<std::string>> masks{{"test", {}}, {"train", {}}, {"validation", {}}};
  const SplitRatios& splits = ctx.recipe.splits;
  // Each node's split comes only from its own id, the source model hash, the seed and the train
  // and validation ratios, so it does not depend on the other nodes.
  for (const auto& n : nodes)
    masks[std::string(assign_split(n.node_id, ctx.source_model_hash, ctx.seed, splits.train, splits.validation))]
        .push_back(n.node_id);
  std::vector<std::string> warnings;
  // If nodes exist but none fell into train, the node with the smallest id is removed from
  // whichever mask holds it and put in train. The warning is carried into the validation and
  // generation reports.
  if (masks["train"].empty() && !nodes.empty()) {
    const std::string& first = nodes.front().node_id;
    for (auto& [name, ids] : masks) std::erase(ids, first);
    masks["train"].push_back(first);
    warnings.push_back("train mask was empty; reassigned one node to train (tiny-dataset rule)");
  }

  json::Object labels;
  // Each label section appears only for a requested task; a node's class is simply its node_type.
  if (tasks.count("node_classification")) {
    json::Object classes;
    for (const auto& n : nodes) classes.insert_or_assign(n.node_id, n.node_type);
    labels.insert_or_assign("node_classification", std::move(classes));
  }
  // Every kept edge id is listed as a positive edge.
  if (tasks.count("link_prediction")) {
    json::Array ids;
    for (const auto& e : kept) ids.emplace_back(e.edge_id);
    labels.insert_or_assign("link_prediction", json::Object{{"negative_samples_ref", "negative_samples.json"},
                                                            {"positive_edges", std::move(ids)}});
  }
  if (violations)
    labels.insert_or_assign("policy_violation_detection",
                            json::Object{{"negative_count", negatives.size()},
                                         {"positive_count", positives.size()},
                                         {"samples_ref", "negative_samples.json"}});

  // Every file below is written through this one ListedFiles, whose recorded paths feed the
  // generation report and the return value. Each write failure returns its error at once, and
  // files written before it stay written.
  ListedFiles files(sink);

  json::Array edge_values, node_values;
  for (const auto& e : kept) {
    json::Object o{{"edge_id", e.edge_id}, {"edge_type", e.edge_type}, {"source", e.source}, {"target", e.target}};
    // Role-assignment edges carry no attributes, so they get no attributes key; flow edges carry
    // resource, and relation edges carry predicate and relation_name.
    if (!e.attributes.empty()) {
      json::Object attributes;
      for (const auto& [k, v] : e.attributes) attributes.insert_or_assign(k, v);
      o.insert_or_assign("attributes", std::move(attributes));
    }
    edge_values.emplace_back(std::move(o));
  }
  for (const auto& n : nodes)
    node_values.emplace_back(
        json::Object{{"name", n.name}, {"namespace", n.ns}, {"node_id", n.node_id}, {"node_type", n.node_type}});
  json::Value graph_doc = json::Object{
      {"edges", std::move(edge_values)},
      {"features", json::Object{{"edge", json::Array{"edge_type"}},
                                {"node", json::Array{"node_type", "namespace"}},
                                {"note", "categorical only; no invented numeric features in v0"}}},
      {"nodes", std::move(node_values)},
      {"provenance", build_provenance(ctx, {}, "graph_export", "unreviewed").to_json_value()},
  };
  if (auto st = files.write_json("graph.json", graph_doc); !st) return unexpected(std::move(st).error());

  // The CSV files hold the same nodes and kept edges as graph.json, but edges.csv leaves out the
  // attributes.
  std::string nodes_csv = "node_id,name,node_type,namespace\n";
  for (const auto& n : nodes) nodes_csv += csv_row({n.node_id, n.name, n.node_type, n.ns});
  if (auto st = files.write("nodes.csv", nodes_csv); !st) return unexpected(std::move(st).error());
  std::string edges_csv = "edge_id,edge_type,source,target\n";
  for (const auto& e : kept) edges_csv += csv_row({e.edge_id, e.edge_type, e.source, e.target});
  if (auto st = files.write("edges.csv", edges_csv); !st) return unexpected(std::move(st).error());

  if (auto st = files.write_json("labels.json", labels); !st) return unexpected(std::move(st).error());
  json::Object mask_doc;
  for (const auto& [name, ids] : masks) mask_doc.insert_or_assign(name, strings(ids));
  if (auto st = files.write_json("masks.json", mask_doc); !st) return unexpected(std::move(st).error());

  json::Array negative_values, positive_values;
  for (const auto& s : negatives) negative_values.push_back(sample_json(s));
  for (const auto& s : positives) positive_values.push_back(sample_json(s));
  // The counts reflect the samples after capping; unknown_excluded_by_default is the negation of
  // treat_unknown_as_negative.
  json::Value samples_doc = json::Object{
      {"negatives", std::move(negative_values)},
      {"policy", json::Object{{"max_negative_ratio", recipe.max_negative_ratio},
                              {"unknown_excluded_by_default", !recipe.treat_unknown_as_negative}}},
      {"positives", std::move(positive_values)},
      {"provenance", build_provenance(ctx, {}, "authority_resolver", "unreviewed").to_json_value()},
  };
  if (auto st = files.write_json("negative_samples.json", samples_doc); !st) return unexpected(std::move(st).error());

  json::Value manifest = json::Object{
      {"dataset_kind", "graph_ml_dataset"},
      {"edge_count", kept.size()},
      {"node_count", nodes.size()},
      {"provenance", build_provenance(ctx, {}, "graph_export", "unreviewed").to_json_value()},
      {"tasks", strings(recipe.tasks)},
  };
  if (auto st = files.write_json("dataset_manifest.json", manifest); !st) return unexpected(std::move(st).error());

  // status is always "passed". The counts are nodes plus kept edges against rejected edges: 10
  // nodes, 8 kept edges and 2 rejected edges give 18 passed and 2 failed.
  ValidationReport validation{
      .projection_kind = "graph_ml_dataset",
      .status = "passed",
      .requirements_passed = nodes.size() + kept.size(),
      .requirements_failed = rejected.size(),
      .warnings = warnings,
      .rejected_artifacts = rejected,
  };
  validation.extra = {{"node_count", nodes.size()}, {"edge_count", kept.size()}, {"rejected_edges", rejected.size()}};
  if (auto st = files.write_result("validation_report.json", validation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // Orphans are nodes that no kept edge touches; they are reported as known gaps and under
  // orphan_nodes.
  std::set<std::string> connected;
  for (const auto& e : kept) {
    connected.insert(e.source);
    connected.insert(e.target);
  }
  std::vector<std::string> orphans;
  for (const auto& n : nodes)
    if (!connected.count(n.node_id)) orphans.push_back(n.node_id);
  std::map<std::string, uint64_t> node_types, edge_types, reasons;
  for (const auto& n : nodes) ++node_types[n.node_type];
  for (const auto& e : kept) ++edge_types[e.edge_type];
  // Reasons are counted over the negatives left after the cap, not over all cases.
  for (const auto& s : negatives) ++reasons[s.reason];
  CoverageReport coverage{.projection_kind = "graph_ml_dataset", .known_gaps = orphans};
  coverage.counters = {
      {"node_type_distribution", counts(node_types)},
      {"edge_type_distribution", counts(edge_types)},
      {"negative_sample_reasons", counts(reasons)},
      {"negative_sample_count", negatives.size()},
      {"positive_sample_count", positives.size()},
      {"orphan_nodes", strings(orphans)},
  };
  if (auto st = files.write_result("coverage_report.json", coverage.to_pretty_json()); !st)
    return unexpected(std::move(st).error());

  // files.paths() is read before generation_report.json is written, so the report's list does not
  // include the report itself.
  GenerationReport generation = dataset_generation_report(ctx, "graph_ml_dataset", files.paths(), recipe.tasks,
                                                          {"graph_export", "authority_resolver"}, warnings);
  if (auto st = files.write_result("generation_report.json", generation.to_pretty_json()); !st)
    return unexpected(std::move(st).error());
  // The returned list comes from the same ListedFiles, so it covers the three reports as well as
  // the data files.
  return std::move(files.paths());
}

}  // namespace mq::projection::ai_learning
