/*
 * Builds the three AI-learning datasets (graph ML, LLM chat records and benchmark cases) from an
 * AiLearningContext, and leaves file output to the render functions. Each builder first checks
 * whether the recipe asks for a family or task that needs authority cases. If it does, the builder
 * fails through require_authority_environment before reading anything else. Ids come from
 * stable_id over content, and splits come from assign_split keyed by id, source model hash and
 * seed, so the same model, recipe and seed give the same ids, orderings and splits. The graph and
 * LLM builders each force one item into train when train would otherwise be empty.
 */
#include "projection/ai_learning/model.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "projection/ai_learning/split.h"
#include "projection/projection_text.h"
#include "support/digests.h"

namespace mq::projection::ai_learning {

using ai::AiLearningContext;
using ai::AuthorityCase;
using ai::GraphMlProjection;
using ai::LlmProjection;
using ai::SplitRatios;
using ai::require_authority_environment;

namespace {

// The edge id hashes only type, source and target, so attributes never affect it and two edges
// with the same three parts share an id.
void add_graph_edge(std::vector<GraphMlEdge>& edges, std::string type, std::string source, std::string target,
                    std::map<std::string, std::string> attributes = {}) {
  std::string id = stable_id({type, source, target});
  edges.push_back({std::move(id), std::move(type), std::move(source), std::move(target), std::move(attributes)});
}

// Copies the case's role, action, resource, resolver reason code and applicable policies; the
// label and reason are the caller's mapping of the case label.
GraphMlSample build_graph_ml_sample(std::string sample_id, const AuthorityCase& c, std::string label,
                                    std::string reason) {
  return GraphMlSample{std::move(sample_id), c.role_ref,     c.action, c.resource_ref, std::move(label),
                       std::move(reason),    c.reason_code, c.applicable_policies};
}

// Key that decides which negatives survive the cap: the sample id joined with the model hash and
// seed, then hashed with the seed. A fixed model and seed always keep the same survivors, while a
// different seed reorders them.
uint64_t seeded_order_key(const AiLearningContext& ctx, const GraphMlSample& s) {
  std::string key = s.sample_id + "\x01" + ctx.source_model_hash + "\x01" + std::to_string(ctx.seed);
  return xxh64(key, ctx.seed);
}

}  // namespace

ExportResult<GraphMlDataset> build_graph_ml_dataset(const AiLearningContext& ctx) {
  const GraphMlProjection& recipe = ctx.recipe.projections.graph_ml_dataset;
  std::set<std::string> tasks(recipe.tasks.begin(), recipe.tasks.end());
  // Only this task needs authority cases; without it the dataset still gets nodes, edges and masks
  // but no samples.
  bool violations = tasks.count("policy_violation_detection") > 0;
  if (violations)
    if (auto st = require_authority_environment(ctx, "graph_ml policy_violation_detection"); !st)
      return unexpected(std::move(st).error());
  const Graph& g = *ctx.graph;

  GraphMlDataset d;
  std::vector<GraphMlNode>& nodes = d.nodes;
  // Nodes are gathered kind by kind, and the stable sort by node id then fixes the output order.
  // Policy nodes use the policy id as both id and name, and the pack id as namespace.
  for (const auto& [id, e] : g.entities()) nodes.push_back({e.id.to_string(), e.name, "entity", e.ns});
  for (const auto& [id, r] : g.roles()) nodes.push_back({r.id.to_string(), r.name, "role", r.ns});
  for (const auto& [id, r] : g.resources()) nodes.push_back({r.id.to_string(), r.name, "resource", r.ns});
  for (const auto& [id, s] : ctx.policy_summaries) nodes.push_back({s.policy_id, s.policy_id, "policy", s.pack_id});
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const GraphMlNode& a, const GraphMlNode& b) { return a.node_id < b.node_id; });
  // Node ids used below to reject any edge whose endpoint is not a node.
  std::set<std::string> node_ids;
  for (const auto& n : nodes) node_ids.insert(n.node_id);

  std::vector<GraphMlEdge> edges;
  // Edges come from role assignments, flows (with the carried resource as an attribute), relations
  // between roles, and policies whose actor role or resource type names a known role or resource;
  // a name that finds nothing adds no edge.
  for (const auto& [id, e] : g.entities())
    if (const auto* bound = g.role_ids_for_entity(e.id))
      for (const auto& role : *bound) add_graph_edge(edges, "role_assignment", e.id.to_string(), role.to_string());
  for (const auto& [id, f] : g.flows())
    add_graph_edge(edges, "flow", f.from_id.to_string(), f.to_id.to_string(),
                   {{"resource", f.resource_id.to_string()}});
  for (const auto& [id, r] : g.relations())
    add_graph_edge(edges, "relation", r.subject_role_id.to_string(), r.object_role_id.to_string(),
                   {{"predicate", r.predicate}, {"relation_name", r.name}});
  for (const auto& [id, s] : ctx.policy_summaries) {
    if (s.actor_role)
      if (auto role = g.find_role_by_name(*s.actor_role))
        add_graph_edge(edges, "policy_applies_to_role", s.policy_id, role->to_string());
    if (s.resource_type)
      if (auto resource = g.find_resource_by_name(*s.resource_type))
        add_graph_edge(edges, "policy_applies_to_resource", s.policy_id, resource->to_string());
  }
  // Sorting by edge id before filtering puts both the kept and the rejected lists in id order.
  std::stable_sort(edges.begin(), edges.end(),
                   [](const GraphMlEdge& a, const GraphMlEdge& b) { return a.edge_id < b.edge_id; });
  std::vector<GraphMlEdge>& kept = d.edges;
  for (auto& e : edges) {
    // An edge is kept only when both ends are nodes; otherwise only its id is recorded as rejected
    // and the edge is left out.
    if (node_ids.count(e.source) && node_ids.count(e.target))
      kept.push_back(std::move(e));
    else
      d.rejected.push_back({e.edge_id, "edge_references_missing_node"});
  }

  std::vector<GraphMlSample>& positives = d.positives;
  std::vector<GraphMlSample>& negatives = d.negatives;
  if (violations) {
    // allow maps to positive, deny or reject to forbidden_by_policy, and escalate to
    // requires_escalation. unknown becomes a negative only when the recipe says so, and any other
    // label yields no sample. The sample id depends on role, action and resource, not on the
    // label.
    for (const auto& c : ctx.authority_cases) {
      std::string id = stable_id({"authz_sample", c.role_ref, c.action, c.resource_ref});
      if (c.label == "allow")
        positives.push_back(build_graph_ml_sample(std::move(id), c, "positive", "allowed_by_policy"));
      else if (c.label == "deny" || c.label == "reject")
        negatives.push_back(build_graph_ml_sample(std::move(id), c, "negative", "forbidden_by_policy"));
      else if (c.label == "escalate")
        negatives.push_back(build_graph_ml_sample(std::move(id), c, "negative", "requires_escalation"));
      else if (c.label == "unknown" && recipe.treat_unknown_as_negative)
        negatives.push_back(build_graph_ml_sample(std::move(id), c, "negative", "unknown_authority"));
    }
    // Negatives are capped at max_negative_ratio times the positive count, saturating to the
    // largest uint64 when the product would overflow. With ratio 3 and 4 positives the cap is 12;
    // with no positives it is 0, so every negative is dropped.
    uint64_t ratio = recipe.max_negative_ratio, positive_count = positives.size();
    uint64_t cap = (positive_count != 0 && ratio > std::numeric_limits<uint64_t>::max() / positive_count)
                       ? std::numeric_limits<uint64_t>::max()
                       : ratio * positive_count;
    if (negatives.size() > cap) {
      // Each negative is paired with its seeded key, and the pairs are sorted by key and cut to
      // cap; for example 20 negatives with cap 12 keep the 12 lowest keys.
      std::vector<std::pair<uint64_t, GraphMlSample>> keyed;
      keyed.reserve(negatives.size());
      for (auto& s : negatives) {
        uint64_t key = seeded_order_key(ctx, s);
        keyed.emplace_back(key, std::move(s));
      }
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      keyed.resize(cap);
      negatives.clear();
      for (auto& [key, s] : keyed) negatives.push_back(std::move(s));
      // The survivors are re-sorted by sample id so the output is in id order rather than key
      // order.
      std::stable_sort(negatives.begin(), negatives.end(),
                       [](const GraphMlSample& a, const GraphMlSample& b) { return a.sample_id < b.sample_id; });
    }
  }

  std::map<std::string, std::vector<std::string>>& masks = d.masks;
  // All three masks are seeded so each appears in the output even when empty.
  masks = {{"test", {}}, {"train", {}}, {"validation", {}}};
  const SplitRatios& splits = ctx.recipe.splits;
  for (const auto& n : nodes)
    masks[std::string(assign_split(n.node_id, ctx.source_model_hash, ctx.seed, splits.train, splits.validation))]
        .push_back(n.node_id);
  // If no node hashed to train, the first node in id order is erased from whichever mask holds it,
  // put in train, and a warning is added.
  if (masks["train"].empty() && !nodes.empty()) {
    const std::string& first = nodes.front().node_id;
    for (auto& [name, ids] : masks) std::erase(ids, first);
    masks["train"].push_back(first);
    d.warnings.push_back("train mask was empty; reassigned one node to train (tiny-dataset rule)");
  }

  return d;
}

ExportResult<LlmDataset> build_llm_dataset(const AiLearningContext& ctx) {
  const LlmProjection& recipe = ctx.recipe.projections.llm_dataset;
  std::set<std::string> families(recipe.families.begin(), recipe.families.end());
  // Only these three families need the resolver's authority cases; other families build without
  // them.
  if (families.count("authorization_qa") || families.count("policy_explanation") ||
      families.count("counterexample_detection"))
    if (auto st = require_authority_environment(ctx, "llm_dataset authorization families"); !st)
      return unexpected(std::move(st).error());

  std::vector<LlmRecord> records = build_llm_records(ctx, families);
  LlmDataset d;
  // generated counts records before any rejection, so it equals accepted plus rejected.
  d.generated = records.size();

  const Graph& g = *ctx.graph;
  // Known refs are the ids of entities, roles, resources, relations and policies. A record citing
  // anything else is rejected below, and the renderer reports uncovered known refs as gaps.
  std::set<std::string>& known_refs = d.known_refs;
  for (const auto& [id, e] : g.entities()) known_refs.insert(e.id.to_string());
  for (const auto& [id, r] : g.roles()) known_refs.insert(r.id.to_string());
  for (const auto& [id, r] : g.resources()) known_refs.insert(r.id.to_string());
  for (const auto& [id, r] : g.relations()) known_refs.insert(r.id.to_string());
  for (const auto& [id, s] : ctx.policy_summaries) known_refs.insert(id);

  std::map<AuthorityTuple, const AuthorityCase*> case_by_tuple;
  // Cases are indexed by role, action and resource type; when two cases share a tuple the later
  // one wins.
  for (const auto& c : ctx.authority_cases) case_by_tuple[{c.role, c.action, c.resource_type}] = &c;

  std::set<std::string> seen;
  // All three reasons are seeded at zero so the renderer can read each count with at() even when
  // nothing was rejected.
  d.rejection_counts = {{"duplicate_exact", 0}, {"unsupported_reference", 0}, {"resolver_disagreement", 0}};
  const SplitRatios& splits = ctx.recipe.splits;
  for (auto& r : records) {
    // Refs are joined with a control-byte separator so that, for example, ["a","b"] and ["ab"]
    // give different ids and identities.
    std::string subjects = joined(r.subject_refs, "\x02");
    std::string sources = joined(r.source_refs, "\x02");
    r.record_id = stable_id({r.family, r.template_id, subjects, sources});
    // The identity repeats the id's fields as a plain string, so duplicates are found by exact
    // content rather than by hash.
    std::string identity = r.family + "\x01" + r.template_id + "\x01" + subjects + "\x01" + sources;
    const char* reason = nullptr;
    // Checks run in order and stop at the first hit: an exact repeat, then a source ref outside
    // known_refs, then, only when a record carries both a label and an authority tuple, a tuple
    // with no case or a case whose label differs. Each rejected record counts under one reason
    // only.
    if (!seen.insert(std::move(identity)).second) {
      reason = "duplicate_exact";
    } else if (std::any_of(r.source_refs.begin(), r.source_refs.end(),
                           [&](const std::string& ref) { return !known_refs.count(ref); })) {
      reason = "unsupported_reference";
    } else if (r.label && r.authority_tuple) {
      auto it = case_by_tuple.find(*r.authority_tuple);
      if (it == case_by_tuple.end() || it->second->label != *r.label) reason = "resolver_disagreement";
    }
    if (reason) {
      d.rejected.push_back({r.record_id, reason});
      ++d.rejection_counts[reason];
      continue;
    }
    // Accepted records get a split from their record id, so a record keeps its split while its
    // content, model hash and seed stay the same.
    r.split = std::string(assign_split(r.record_id, ctx.source_model_hash, ctx.seed, splits.train, splits.validation));
    d.accepted.push_back(std::move(r));
  }

  // When no accepted record landed in train, the first one in generation order is moved there.
  if (!d.accepted.empty() &&
      std::none_of(d.accepted.begin(), d.accepted.end(), [](const LlmRecord& r) { return r.split == "train"; })) {
    d.accepted.front().split = "train";
    d.warnings.push_back("train split was empty; reassigned one record to train (tiny-dataset rule)");
  }
  return d;
}

ExportResult<BenchmarkValidation> build_benchmark_dataset(const AiLearningContext& ctx) {
  const auto& families_list = ctx.recipe.projections.cep_eval_dataset.families;
  std::set<std::string> families(families_list.begin(), families_list.end());
  if (!families.empty())
    if (auto st = require_authority_environment(ctx, "cep_eval"); !st) return unexpected(std::move(st).error());

  std::vector<BenchmarkCaseRecord> authority_records;
  // An AuthorityBench record is built for every authority case even when only ConformanceBench is
  // asked for, because conformance cases come from the first one's case document. With no cases,
  // no conformance cases are made.
  for (const auto& c : ctx.authority_cases) authority_records.push_back(build_authoritybench_case(ctx, c));
  std::vector<BenchmarkCaseRecord> candidates;
  if (families.count("AuthorityBench")) candidates = authority_records;
  if (families.count("ConformanceBench") && !authority_records.empty())
    for (auto& r : build_conformance_cases(ctx, authority_records.front().case_document))
      candidates.push_back(std::move(r));
  // Both families are validated together, and only the accepted cases are then given ids.
  BenchmarkValidation validation = run_benchmark_validation(std::move(candidates), ctx);
  give_accepted_cases_their_own_ids(validation.accepted);
  return validation;
}

}  // namespace mq::projection::ai_learning
