/*
 * Builds the semantic-conventions registry of a graph. It first picks a namespace and a content
 * hash, then adds a vendor resource group, one group per entity, one group and one span per
 * distinct flow whose ends are present, and one group per policy. Every attribute goes through
 * mint_attribute inside GroupBuilder, which keeps only the first refusal. Because of that, the
 * build checks for an error once, at the end. Groups and spans are then stable-sorted by id, so
 * the output does not depend on the graph's iteration order.
 */
#include "projection/otel/model.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <tuple>

#include "policy/policy_enums.h"
#include "projection/ordering.h"
#include "projection/otel/names.h"
#include "support/digests.h"
#include "support/dotted_name.h"
#include "projection/projection_error.h"

namespace mq::projection::otel {
namespace {

// Building with the guard on every attribute: the first refusal wins.
class GroupBuilder {
 public:
  explicit GroupBuilder(std::string ns) : ns_(std::move(ns)) {}

  void attribute(AttributeGroup& group, std::string id, AttributeType type, std::string brief) {
    // After the first refusal every later call does nothing, so the stored error stays the first
    // one and no further attributes are added.
    if (error_) return;
    ExportResult<SemconvAttribute> a = mint_attribute(ns_, std::move(id), type, std::move(brief));
    if (!a) {
      error_ = std::move(a).error();
      return;
    }
    group.attributes.push_back(std::move(*a));
  }
  const std::string& ns() const { return ns_; }
  const std::optional<ExportError>& error() const { return error_; }

 private:
  std::string ns_;
  std::optional<ExportError> error_;
};

AttributeGroup resource_group(GroupBuilder& b, const std::string& hash) {
  // Its attribute ids sit under the vendor namespace, so mint_attribute accepts them whatever the
  // model namespace is.
  AttributeGroup g{"registry.marrowquill.resource",
                   "Marrowquill correlation attributes carried on the OTel Resource. They bind every emitted span and "
                   "metric back to the projected model and the specific domain element it describes.",
                   {}};
  b.attribute(g, "marrowquill.model.ref", AttributeType::String,
              "Provenance label of the source model this telemetry was projected from.");
  b.attribute(g, "marrowquill.model.hash", AttributeType::String,
              "Deterministic content hash of the projected model (" + hash +
                  "). Runtime telemetry carrying this value is provably about this exact model.");
  b.attribute(g, "marrowquill.element.id", AttributeType::String,
              "Deterministic element id (marrowquill element_id) of the domain element a span or metric describes; "
              "the join key back to the model.");
  return g;
}

}  // namespace

std::string_view attribute_type_word(AttributeType t) {
  static constexpr std::array<std::string_view, 4> kWords = {"string", "int", "double", "boolean"};
  // Indexed by enumerator value; the word order follows the enum's declaration order.
  return kWords[static_cast<size_t>(t)];
}

std::string_view span_kind_word(SpanKind k) {
  static constexpr std::array<std::string_view, 5> kWords = {"internal", "producer", "consumer", "client", "server"};
  return kWords[static_cast<size_t>(k)];
}

ExportResult<SemconvAttribute> mint_attribute(std::string_view model_namespace, std::string id, AttributeType type,
                                              std::string brief) {
  const std::string_view view(id);
  // An id is accepted when it lies under either namespace; anything else is refused.
  if (is_under_dotted(view, model_namespace) || is_under_dotted(view, kVendorNamespace)) {
    return SemconvAttribute{std::move(id), std::move(brief), type};
  }
  // The refusal names the id's first dot-separated segment, or the whole id when it has no dot.
  // Example: "http.method" gives "http".
  const std::string_view head = view.substr(0, view.find('.'));
  return unexpected(ProjectionError::of(ProjectionError::Kind::OtelReservedAttribute, std::move(id),
                                        std::string(model_namespace), std::string(head)));
}

std::string model_namespace(const Graph& graph) {
  // The std::set drops duplicates and orders byte-wise. The empty namespace sorts first and is
  // skipped below, so the result is the byte-smallest non-empty namespace. Example: {"",
  // "billing", "acme"} yields otel_segment("acme").
  std::set<std::string_view> namespaces;
  for (const Entity* e : graph.all_entities()) namespaces.insert(e->ns);
  for (const Role* r : graph.all_roles()) namespaces.insert(r->ns);
  for (const Resource* r : graph.all_resources()) namespaces.insert(r->ns);
  for (const Flow* f : graph.all_flows()) namespaces.insert(f->ns);
  for (const Policy* p : graph.all_policies()) namespaces.insert(p->ns);
  for (std::string_view ns : namespaces) {
    if (!ns.empty()) return otel_segment(ns);
  }
  return std::string(kVendorNamespace);
}

std::string model_hash(const Graph& graph) {
  std::vector<std::string> keys;
  // Keys go in a fixed order: entities and resources in key order, then flows, then policies.
  // Roles are not hashed.
  for (const Entity* e : entity_order(graph)) keys.push_back("entity:" + e->ns + ":" + e->name);
  for (const Resource* r : resource_order(graph)) keys.push_back("resource:" + r->ns + ":" + r->name);
  std::vector<std::string> flow_keys;
  // Flows have no name key, so their key texts are sorted before being appended, which keeps the
  // hash independent of graph order.
  for (const Flow* f : graph.all_flows()) {
    flow_keys.push_back("flow:" + f->resource_id.to_string() + ":" + f->from_id.to_string() + ":" +
                        f->to_id.to_string());
  }
  std::sort(flow_keys.begin(), flow_keys.end());
  keys.insert(keys.end(), std::make_move_iterator(flow_keys.begin()), std::make_move_iterator(flow_keys.end()));
  for (const Policy* p : policy_order(graph)) keys.push_back("policy:" + p->ns + ":" + p->name);
  return stable_id(keys);
}

ExportResult<SemconvRegistry> build_semconv_registry(const Graph& graph) {
  SemconvRegistry reg;
  reg.model_namespace = model_namespace(graph);
  reg.model_hash = model_hash(graph);
  GroupBuilder b(reg.model_namespace);
  const std::string& ns = reg.model_namespace;

  reg.groups.push_back(resource_group(b, reg.model_hash));

  for (const Entity* e : entity_order(graph)) {
    const std::string s = otel_segment(e->name);
    const std::string element = stable_id_in("otel", {"entity", e->ns, e->name});
    AttributeGroup g{"registry." + ns + ".entity." + s,
                     "Telemetry attributes for entity `" + e->name + "` (element " + element + ").",
                     {}};
    b.attribute(g, ns + ".entity." + s + ".id", AttributeType::String,
                "Deterministic element id of entity `" + e->name + "`: " + element + ".");
    b.attribute(g, ns + ".entity." + s + ".name", AttributeType::String,
                "Human-authored name of entity `" + e->name + "`.");
    reg.groups.push_back(std::move(g));
  }

  // Distinct (source, target, resource) ends of the flows whose three ends
  // are in the graph, in byte order of their identifier texts (the order of
  // the identifiers' bytes, since the text is fixed-width lower-case hex).
  std::vector<std::tuple<Uuid, Uuid, Uuid>> triples;
  for (const Flow* f : graph.all_flows()) {
    // Flows with an end missing from the graph get no group or span.
    if (!graph.has_entity(f->from_id) || !graph.has_entity(f->to_id) || !graph.has_resource(f->resource_id)) {
      continue;
    }
    triples.emplace_back(f->from_id, f->to_id, f->resource_id);
  }
  std::sort(triples.begin(), triples.end());
  // std::unique drops only adjacent equal triples, so the sort must come first. Flows with the
  // same source, target and resource then share one group.
  triples.erase(std::unique(triples.begin(), triples.end()), triples.end());
  for (const auto& [source_id, target_id, resource_id] : triples) {
    // The filter above kept only triples whose three ends the graph has, so these lookups find an
    // element.
    const std::string& r = graph.get_resource(resource_id)->name;
    const std::string& s = graph.get_entity(source_id)->name;
    const std::string& t = graph.get_entity(target_id)->name;
    const std::string f = stable_id_in("otel", {"flow", r, s, t});
    const std::string p = ns + ".flow." + f;
    AttributeGroup g{"registry." + p,
                     "Telemetry attributes for the flow moving `" + r + "` from `" + s + "` to `" + t + "`.",
                     {}};
    b.attribute(g, p + ".resource", AttributeType::String, "Resource moved by this flow: `" + r + "`.");
    b.attribute(g, p + ".source", AttributeType::String, "Source entity of this flow: `" + s + "`.");
    b.attribute(g, p + ".target", AttributeType::String, "Target entity of this flow: `" + t + "`.");
    b.attribute(g, p + ".quantity", AttributeType::Double,
                "Quantity of `" + r + "` moved from `" + s + "` to `" + t + "`.");
    reg.groups.push_back(std::move(g));
    // The span refers to the four flow attributes just minted plus the vendor element-id
    // attribute.
    reg.spans.push_back(SpanGroup{"span." + p,
                                  "Suggested INTERNAL span for the `" + s + "` → `" + t + "` transfer of `" + r + "`.",
                                  {p + ".resource", p + ".source", p + ".target", p + ".quantity",
                                   "marrowquill.element.id"},
                                  SpanKind::Internal});
  }

  for (const Policy* pol : policy_order(graph)) {
    const std::string s = otel_segment(pol->name);
    const std::string modality(modality_name(pol->modality));
    AttributeGroup g{"registry." + ns + ".policy." + s,
                     "Telemetry attributes for the decision point of policy `" + pol->name + "` (" +
                         std::string(policy_kind_name(pol->kind)) + " / " + modality + ", priority " +
                         std::to_string(pol->priority) + ").",
                     {}};
    b.attribute(g, ns + ".policy." + s + ".decision", AttributeType::String,
                "Decision emitted when evaluating policy `" + pol->name + "` (e.g. `allow` / `deny`).");
    b.attribute(g, ns + ".policy." + s + ".modality", AttributeType::String,
                "Deontic modality of policy `" + pol->name + "`: " + modality + ".");
    reg.groups.push_back(std::move(g));
  }
  // A refusal anywhere discards the whole registry rather than returning a partial one.
  if (b.error()) return unexpected(*b.error());

  // Groups were appended in the order resource, entities, flows, policies; sorting by id replaces
  // that order, and the stable sort keeps creation order among equal ids.
  std::stable_sort(reg.groups.begin(), reg.groups.end(),
                   [](const AttributeGroup& a, const AttributeGroup& c) { return a.id < c.id; });
  std::stable_sort(reg.spans.begin(), reg.spans.end(),
                   [](const SpanGroup& a, const SpanGroup& c) { return a.id < c.id; });
  return reg;
}

}  // namespace mq::projection::otel
