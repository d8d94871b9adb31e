#include "projection/protobuf/model.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "projection/protobuf/imports.h"
#include "projection/protobuf/naming.h"
#include "support/time.h"
#include "support/unicode.h"

namespace mq::projection::protobuf {
namespace {

// Names a message may not take in the Python modules protoc writes: the _pb2
// module binds DESCRIPTOR to the file's descriptor, and the gRPC module and
// the .pyi stub write each message's name as an identifier, which None cannot
// be. An element of either name is re-spelled as a colliding one is.
constexpr std::string_view kPythonModuleNames[] = {"DESCRIPTOR", "None"};

// What must differ besides the names of a scope: nothing; the JSON names
// protoc derives ("foo_2" and "foo2" are both "foo2"), for fields; or the
// upper-case forms, for the file's messages and services, each of which the
// _pb2 module also binds as "_" + its name in upper case.
enum class AlsoDistinct { Nothing, JsonNames, UpperCase };

// Names claimed in one scope: the first unused of base, base_2, base_3, ...
// Names are never released, so a suffix found taken stays taken: the search
// for a base resumes where its last one stopped, and n claims of one base
// cost n steps, not n^2.
class NameScope {
 public:
  explicit NameScope(AlsoDistinct also = AlsoDistinct::Nothing) : also_(also) {}

  std::string claim(const std::string& base) {
    if (is_free(base)) return take(base);
    size_t& n = next_suffix_.try_emplace(base, 2).first->second;
    for (;; ++n) {
      std::string candidate = base + "_" + std::to_string(n);
      if (is_free(candidate)) {
        ++n;
        return take(std::move(candidate));
      }
    }
  }

  // Takes `name` itself from the scope, and nothing derived from it.
  void reserve(std::string name) { names_.insert(std::move(name)); }

 private:
  std::string derived(const std::string& name) const {
    return also_ == AlsoDistinct::JsonNames ? proto_json_name(name) : unicode::to_upper(name);
  }
  bool is_free(const std::string& name) const {
    if (names_.contains(name)) return false;
    return also_ == AlsoDistinct::Nothing || !derived_.contains(derived(name));
  }
  std::string take(std::string name) {
    if (also_ != AlsoDistinct::Nothing) derived_.insert(derived(name));
    names_.insert(name);
    return name;
  }
  AlsoDistinct also_;
  std::set<std::string, std::less<>> names_;
  std::set<std::string, std::less<>> derived_;
  std::map<std::string, size_t, std::less<>> next_suffix_;  // per base: the first suffix not yet found taken
};

// to_snake_case kept to what protoc reads as an identifier.
std::string field_name_for(std::string_view key) {
  std::string name;
  for (char c : to_snake_case(key)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') name.push_back(c);
  }
  if (name.empty()) return "field";
  if (name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), '_');
  return name;
}

ProtoField fixed_field(std::string name, ProtoScalar type, uint32_t number, std::string comment,
                       bool optional = false) {
  ProtoField f;
  f.name = std::move(name);
  f.type = ProtoFieldType::scalar(type);
  f.number = number;
  f.optional = optional;
  if (!comment.empty()) f.comments.push_back(std::move(comment));
  return f;
}

// One field per attribute, keys in byte order, numbered from `next`.
void add_attribute_fields(ProtoMessage& m, NameScope& fields, const AttributeMap& attributes, uint32_t next) {
  for (const auto& [key, value] : attributes) {
    ProtoField f;
    f.name = fields.claim(field_name_for(key));
    f.type = scalar_for_json_value(value);
    f.number = next++;
    f.repeated = value.is_array();
    f.optional = !value.is_array();
    m.fields.push_back(std::move(f));
  }
}

bool in_filter(const std::string& ns, const ProtobufOptions& options) {
  return options.ns.empty() || ns == options.ns;
}

void sort_by_name(std::vector<ProtoMessage>& messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const ProtoMessage& a, const ProtoMessage& b) { return a.name < b.name; });
}

StreamingMode streaming_of(const Flow& flow) {
  auto it = flow.attributes.find("streaming");
  if (it == flow.attributes.end() || !it->second.is_string()) return StreamingMode::Unary;
  const std::string word = unicode::to_lower(it->second.as_string());
  if (word == "streaming" || word == "server_streaming" || word == "serverstreaming") {
    return StreamingMode::ServerStreaming;
  }
  if (word == "client_streaming" || word == "clientstreaming") return StreamingMode::ClientStreaming;
  if (word == "bidirectional" || word == "bidi" || word == "duplex") return StreamingMode::Bidirectional;
  return StreamingMode::Unary;
}

ProtoMessage policy_violation_message() {
  ProtoMessage m = ProtoMessage::make("PolicyViolation");
  m.comments.push_back("Represents a policy violation event");
  m.fields.push_back(fixed_field("policy_name", ProtoScalar::String, 1, "Name of the violated policy"));
  m.fields.push_back(fixed_field("entity_id", ProtoScalar::String, 2, "ID of the entity that violated the policy"));
  m.fields.push_back(fixed_field("severity", ProtoScalar::String, 3, "Severity level (error, warn, info)"));
  m.fields.push_back(fixed_field("message", ProtoScalar::String, 4, "Human-readable violation message"));
  m.fields.push_back(fixed_field("timestamp", ProtoScalar::String, 5, "When the violation occurred"));
  return m;
}

ProtoMessage metric_event_message() {
  ProtoMessage m = ProtoMessage::make("MetricEvent");
  m.comments.push_back("Represents a metric measurement event");
  m.fields.push_back(fixed_field("metric_name", ProtoScalar::String, 1, "Name of the metric"));
  m.fields.push_back(fixed_field("value", ProtoScalar::Double, 2, "Measured value"));
  m.fields.push_back(fixed_field("unit", ProtoScalar::String, 3, "Unit of measurement", true));
  m.fields.push_back(fixed_field("timestamp", ProtoScalar::String, 4, "When the measurement was taken"));
  return m;
}

// An rpc as built, before renaming: what makes two of them repeats.
using BuiltRpc = std::tuple<std::string, std::string, std::string, StreamingMode>;

// A service as flows name it: the rpcs as built, to find repeats by lookup,
// beside the rpcs as written.
struct ServiceDraft {
  std::string target_name;
  std::set<BuiltRpc> built;
  std::vector<ProtoRpc> rpcs;
  NameScope rpc_names;
};

void add_services(const Graph& graph, const ProtobufOptions& options, ProtoFile& file, NameScope& file_names,
                  const std::map<Uuid, std::string>& resource_messages) {
  std::map<std::string, ServiceDraft> drafts;  // by service base name, byte order
  for (const Flow* flow : graph.all_flows()) {
    if (!in_filter(flow->ns, options)) continue;
    const Entity* target = graph.get_entity(flow->to_id);
    const Resource* resource = graph.get_resource(flow->resource_id);
    if (!target || !resource) continue;
    // The request is the resource's message as named in this file; a
    // resource outside the namespace filter has none, and an rpc naming it
    // would make the schema unreadable.
    auto named = resource_messages.find(resource->id);
    if (named == resource_messages.end()) continue;
    const std::string r = proto_type_name(resource->name);
    ProtoRpc rpc{"Process" + r, named->second, r + "Response", streaming_of(*flow)};

    auto [it, created] = drafts.try_emplace(proto_type_name(target->name) + "Service");
    ServiceDraft& draft = it->second;
    if (created) draft.target_name = target->name;
    // protoc refuses a method defined twice: a repeat is dropped, a
    // different rpc of the same name renamed.
    if (!draft.built.emplace(rpc.name, rpc.request_type, rpc.response_type, rpc.streaming).second) continue;
    rpc.name = draft.rpc_names.claim(rpc.name);
    draft.rpcs.push_back(std::move(rpc));
  }
  for (auto& [base, draft] : drafts) {
    ProtoService service;
    service.name = file_names.claim(base);
    service.comments.push_back("gRPC service for " + draft.target_name);
    service.rpcs = std::move(draft.rpcs);
    file.services.push_back(std::move(service));
  }
  std::map<std::string, std::string> responses;  // response base name -> message name
  for (ProtoService& service : file.services) {
    for (ProtoRpc& rpc : service.rpcs) {
      auto [it, created] = responses.try_emplace(rpc.response_type);
      if (created) {
        it->second = file_names.claim(rpc.response_type);
        ProtoMessage m = ProtoMessage::make(it->second);
        m.comments.push_back("Response message for " + rpc.name);
        m.fields.push_back(fixed_field("success", ProtoScalar::Bool, 1, ""));
        m.fields.push_back(fixed_field("message", ProtoScalar::String, 2, "", true));
        file.messages.push_back(std::move(m));
      }
      rpc.response_type = it->second;
    }
  }
  sort_by_name(file.messages);
}

}  // namespace

std::string proto_generated_at() {
  std::optional<int64_t> seconds = source_date_epoch();
  if (!seconds) return {};
  std::optional<DateTime> t = datetime_from_unix(*seconds);
  if (!t) return {};
  return format_rfc3339(*t, ZoneStyle::PlusZero, 0);
}

ProtoFile build_proto_file(const Graph& graph, const ProtobufOptions& options) {
  ProtoFile file;
  file.package = options.package;
  file.source_namespace = options.ns;
  file.generated_at = proto_generated_at();

  NameScope file_names(AlsoDistinct::UpperCase);
  for (std::string_view taken : kPythonModuleNames) file_names.reserve(std::string(taken));
  if (options.include_governance) {
    file_names.claim("PolicyViolation");
    file_names.claim("MetricEvent");
  }
  for (const Entity* e : graph.all_entities()) {
    if (!in_filter(e->ns, options)) continue;
    ProtoMessage m = ProtoMessage::make(file_names.claim(proto_type_name(e->name)));
    m.comments.push_back("QEL Entity: " + e->name);
    m.comments.push_back("Namespace: " + e->ns);
    NameScope fields(AlsoDistinct::JsonNames);
    m.fields.push_back(fixed_field(fields.claim("id"), ProtoScalar::String, 1, "Unique identifier"));
    m.fields.push_back(fixed_field(fields.claim("name"), ProtoScalar::String, 2, "Entity name"));
    add_attribute_fields(m, fields, e->attributes, 3);
    file.messages.push_back(std::move(m));
  }
  std::map<Uuid, std::string> resource_messages;
  for (const Resource* r : graph.all_resources()) {
    if (!in_filter(r->ns, options)) continue;
    ProtoMessage m = ProtoMessage::make(file_names.claim(proto_type_name(r->name)));
    resource_messages.emplace(r->id, m.name);
    const std::string& unit = r->unit.symbol;
    m.comments.push_back("QEL Resource: " + r->name);
    m.comments.push_back("Unit: " + unit);
    NameScope fields(AlsoDistinct::JsonNames);
    m.fields.push_back(fixed_field(fields.claim("id"), ProtoScalar::String, 1, "Unique identifier"));
    m.fields.push_back(fixed_field(fields.claim("name"), ProtoScalar::String, 2, "Resource name"));
    m.fields.push_back(fixed_field(fields.claim("quantity"), ProtoScalar::Double, 3, "Quantity in " + unit, true));
    m.fields.push_back(fixed_field(fields.claim("unit"), ProtoScalar::String, 4, "Unit of measurement"));
    add_attribute_fields(m, fields, r->attributes, 5);
    file.messages.push_back(std::move(m));
  }
  sort_by_name(file.messages);
  add_well_known_imports(file);
  file.projection_name = options.projection_name;
  if (options.include_governance) {
    file.messages.push_back(policy_violation_message());
    file.messages.push_back(metric_event_message());
  }
  if (options.include_services) add_services(graph, options, file, file_names, resource_messages);
  add_well_known_imports(file);
  return file;
}

}  // namespace mq::projection::protobuf
