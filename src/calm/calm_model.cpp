/*
 * Reads a CALM document from JSON text through per-record field tables, which the record kit finds
 * through the json_record overloads. It also writes a document back as a JSON value tree. The two
 * untagged values, relationship type and parties, are captured once by buffer and then tried
 * against each form in a fixed order; the first form that reads is kept. Node type and node
 * metadata use custom field readers. read_calm_model turns any reader error into a Model error,
 * and the writers leave optional members out when they are unset.
 */
#include "calm/calm_model.h"

#include <utility>

namespace mq::calm {
namespace {

// The order must match CalmNodeType's enumerators: node_type_name indexes this array by enumerator
// value, and read_node_type casts the index it reads back to the enum.
constexpr std::string_view kNodeTypeNames[] = {"actor", "location", "resource", "instance", "constraint"};

// Options for the named records (metadata, node, flow details, relationship, model): long arrays
// are counted, and `expected` is empty unless given.
json::RecordOptions counted(std::string expected = {}) {
  json::RecordOptions o;
  o.count_long_arrays = true;
  o.expected = std::move(expected);
  return o;
}

// Options for the untagged forms: the record is marked object_only, and `expected` names the
// variant being tried.
json::RecordOptions object_form(std::string expected) {
  json::RecordOptions o;
  o.object_only = true;
  o.expected = std::move(expected);
  return o;
}

// The forms an untagged value is tried against, each a record of its own.
struct FlowForm {
  // The only required key; json_read for RelationshipType moves it out when this form reads.
  FlowDetails flow;
};

const json::Record<FlowForm>& json_record(const FlowForm*) {
  static const json::Record<FlowForm> r("RelationshipType::Flow", {json::required("flow", &FlowForm::flow)},
                                        object_form("struct variant RelationshipType::Flow"));
  return r;
}

}  // namespace

// Tried first for Parties. Both keys are required, so an object carrying only owner and owned
// fails here and is then tried as OwnerOwned.
const json::Record<SourceDestination>& json_record(const SourceDestination*) {
  static const json::Record<SourceDestination> r(
      "Parties::SourceDestination",
      {json::required("source", &SourceDestination::source),
       json::required("destination", &SourceDestination::destination)},
      object_form("struct variant Parties::SourceDestination"));
  return r;
}

// Tried only after SourceDestination has failed on the same buffered value.
const json::Record<OwnerOwned>& json_record(const OwnerOwned*) {
  static const json::Record<OwnerOwned> r(
      "Parties::OwnerOwned",
      {json::required("owner", &OwnerOwned::owner), json::required("owned", &OwnerOwned::owned)},
      object_form("struct variant Parties::OwnerOwned"));
  return r;
}

namespace {

// An untagged value is taken whole, then tried against each form in turn:
// on the text path as its own text, so that a repeated key still fails the
// form it is tried against.
struct Buffered {
  // The value's raw text on the text path; unused when `held` is set.
  std::string_view text;
  // Set when the source already holds a parsed value; null on the text path.
  const json::Value* held = nullptr;
};

// Captures one value without interpreting it, so each form can read it again from the start. A
// held source hands back its value. A text source fails at end of input, otherwise skips one value
// and slices out the span it covered.
json::ReadResult<Buffered> buffer(json::Source& s) {
  if (!s.is_text()) return Buffered{{}, s.held()};
  json::Reader& r = *s.reader();
  if (r.peek() == json::Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  const size_t start = r.offset();
  if (auto st = r.skip(); !st) return unexpected(std::move(st).error());
  // The span is the start offset and the distance the skip moved, e.g. start 10 and end 25 give
  // substr(10, 15).
  return Buffered{r.text().substr(start, r.offset() - start), nullptr};
}

// Reads T from whichever capture is present. Its error is discarded so the caller can try the next
// form; only the enum-wide message is reported in the end.
template <class T>
std::optional<T> attempt(const Buffered& b) {
  auto r = b.held ? json::from_value<T>(*b.held) : json::from_text<T>(b.text);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Reported when every form has failed. It is unpositioned, like the reader's other messages.
json::ReadError no_variant(std::string_view enum_name) {
  return json::unpositioned("data did not match any variant of untagged enum " + std::string(enum_name));
}

// "node-type": a name, or an object whose single key is the name. Read as a
// held value so that every wrong shape gets its own message.
json::ReadStatus read_node_type(json::Source& s, CalmNode& n) {
  auto v = s.any();
  if (!v) return unexpected(std::move(v).error());
  json::Source held(*v);
  // The index is into kNodeTypeNames, so the cast below depends on that array's order.
  auto i = held.variant(json_enum_names(CalmNodeType{}));
  if (!i) return unexpected(std::move(i).error());
  n.node_type = static_cast<CalmNodeType>(*i);
  return {};
}

// A node's "metadata": any members, gathered in the document's order and
// sorted once; of a repeated key the last one counts.
json::ReadStatus read_node_metadata(json::Source& s, CalmNode& n) {
  // Cleared before reading, so that when a member fails the node is left with empty metadata
  // rather than an earlier value.
  n.metadata.clear();
  json::Object::Items members;
  auto read = s.map([&members](std::string&& key, json::Source& e) -> json::ReadStatus {
    auto v = e.any();
    if (!v) return unexpected(std::move(v).error());
    members.emplace_back(std::move(key), std::move(*v));
    return {};
  });
  if (!read) return read;
  // The members are stored only after the whole map has read, so nothing partial is kept on
  // failure.
  n.metadata = json::Object::from_unsorted(std::move(members));
  return {};
}

}  // namespace

std::span<const std::string_view> json_enum_names(CalmNodeType) { return kNodeTypeNames; }
// `t` must be one of the five enumerators; any other value would index past the table.
std::string_view node_type_name(CalmNodeType t) { return kNodeTypeNames[static_cast<size_t>(t)]; }

const json::Record<CalmMetadata>& json_record(const CalmMetadata*) {
  // exported and version must be present; a missing timestamp leaves the optional empty, and
  // calm_model_to_json then leaves it out.
  static const json::Record<CalmMetadata> r("CalmMetadata",
                                            {
                                                json::required("qel:exported", &CalmMetadata::exported),
                                                json::required("qel:version", &CalmMetadata::version),
                                                json::optional("qel:timestamp", &CalmMetadata::timestamp),
                                            },
                                            counted());
  return r;
}

const json::Record<CalmNode>& json_record(const CalmNode*) {
  // unique-id, node-type and name are required and namespace may be absent. Metadata is Defaulted,
  // so a node without it keeps an empty object.
  static const json::Record<CalmNode> r("CalmNode",
                                        {
                                            json::required("unique-id", &CalmNode::unique_id),
                                            json::custom<CalmNode>("node-type", json::Presence::Required,
                                                                   read_node_type),
                                            json::required("name", &CalmNode::name),
                                            json::optional("namespace", &CalmNode::ns),
                                            json::custom<CalmNode>("metadata", json::Presence::Defaulted,
                                                                   read_node_metadata),
                                        },
                                        counted());
  return r;
}

const json::Record<FlowDetails>& json_record(const FlowDetails*) {
  static const json::Record<FlowDetails> r("FlowDetails",
                                           {
                                               json::required("resource", &FlowDetails::resource),
                                               json::required("quantity", &FlowDetails::quantity),
                                           },
                                           counted());
  return r;
}

// relationship-type and parties are read by the untagged json_read overloads below, chosen by
// their member types.
const json::Record<CalmRelationship>& json_record(const CalmRelationship*) {
  static const json::Record<CalmRelationship> r(
      "CalmRelationship",
      {
          json::required("unique-id", &CalmRelationship::unique_id),
          json::required("relationship-type", &CalmRelationship::relationship_type),
          json::required("parties", &CalmRelationship::parties),
      },
      counted());
  return r;
}

const json::Record<CalmModel>& json_record(const CalmModel*) {
  // version is object_defaulted, so a document without it keeps CalmModel's default; the other
  // three keys must be present.
  static const json::Record<CalmModel> r("CalmModel",
                                         {
                                             json::object_defaulted("version", &CalmModel::version),
                                             json::required("metadata", &CalmModel::metadata),
                                             json::required("nodes", &CalmModel::nodes),
                                             json::required("relationships", &CalmModel::relationships),
                                         },
                                         counted());
  return r;
}

// The flow form is tried first. Since FlowForm is object_only, a string fails it and is then read
// as the plain kind text. An object that fails FlowForm also fails the text attempt and ends in
// the no-variant error.
json::ReadStatus json_read(json::Source& s, RelationshipType& out) {
  auto b = buffer(s);
  if (!b) return unexpected(std::move(b).error());
  if (auto flow = attempt<FlowForm>(*b)) {
    out.form = std::move(flow->flow);
    return {};
  }
  if (auto text = attempt<std::string>(*b)) {
    out.form = std::move(*text);
    return {};
  }
  return unexpected(no_variant("RelationshipType"));
}

json::ReadStatus json_read(json::Source& s, Parties& out) {
  auto b = buffer(s);
  if (!b) return unexpected(std::move(b).error());
  // Same pattern as RelationshipType: source/destination first, then owner/owned, then the
  // no-variant error.
  if (auto sd = attempt<SourceDestination>(*b)) {
    out.form = std::move(*sd);
    return {};
  }
  if (auto oo = attempt<OwnerOwned>(*b)) {
    out.form = std::move(*oo);
    return {};
  }
  return unexpected(no_variant("Parties"));
}

Expected<CalmModel, CalmError> read_calm_model(std::string_view text) {
  auto m = json::from_text<CalmModel>(text);
  // The reader's message text becomes the Model error's message, with no position added.
  if (!m) return unexpected(CalmError::of(CalmError::Kind::Model, std::move(m).error().text));
  return std::move(*m);
}

namespace {

// Keys are inserted in sorted order. The metadata object is copied as it was read, and "namespace"
// is written only when set.
json::Value node_to_json(const CalmNode& n) {
  json::Object o;
  o.insert_or_assign("metadata", n.metadata);
  o.insert_or_assign("name", n.name);
  if (n.ns) o.insert_or_assign("namespace", *n.ns);
  o.insert_or_assign("node-type", node_type_name(n.node_type));
  o.insert_or_assign("unique-id", n.unique_id);
  return o;
}

json::Value relationship_to_json(const CalmRelationship& r) {
  json::Object parties;
  if (const auto* sd = r.parties.source_destination()) {
    parties.insert_or_assign("destination", sd->destination);
    parties.insert_or_assign("source", sd->source);
  } else {
    // Parties holds only these two forms, so when it is not SourceDestination it is OwnerOwned.
    const auto& oo = std::get<OwnerOwned>(r.parties.form);
    parties.insert_or_assign("owned", oo.owned);
    parties.insert_or_assign("owner", oo.owner);
  }
  json::Value type;
  // The flow form is rewrapped as {"flow": {...}} to mirror how FlowForm reads it; otherwise the
  // kind text is written as a bare string.
  if (const auto* flow = r.relationship_type.flow()) {
    json::Object details;
    details.insert_or_assign("quantity", flow->quantity);
    details.insert_or_assign("resource", flow->resource);
    json::Object wrapper;
    wrapper.insert_or_assign("flow", std::move(details));
    type = std::move(wrapper);
  } else {
    // Non-null here, because RelationshipType has only the flow and text forms.
    type = *r.relationship_type.simple();
  }
  json::Object o;
  o.insert_or_assign("parties", std::move(parties));
  o.insert_or_assign("relationship-type", std::move(type));
  o.insert_or_assign("unique-id", r.unique_id);
  return o;
}

}  // namespace

json::Value calm_model_to_json(const CalmModel& m) {
  json::Object metadata;
  metadata.insert_or_assign("qel:exported", m.metadata.exported);
  // The timestamp is written only when present; the other metadata keys are always written.
  if (m.metadata.timestamp) metadata.insert_or_assign("qel:timestamp", *m.metadata.timestamp);
  metadata.insert_or_assign("qel:version", m.metadata.version);
  json::Array nodes;
  nodes.reserve(m.nodes.size());
  for (const auto& n : m.nodes) nodes.push_back(node_to_json(n));
  json::Array relationships;
  relationships.reserve(m.relationships.size());
  for (const auto& r : m.relationships) relationships.push_back(relationship_to_json(r));
  json::Object doc;
  doc.insert_or_assign("metadata", std::move(metadata));
  doc.insert_or_assign("nodes", std::move(nodes));
  doc.insert_or_assign("relationships", std::move(relationships));
  doc.insert_or_assign("version", m.version);
  return doc;
}

}  // namespace mq::calm
