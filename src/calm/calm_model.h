// The CALM document: its records, how they are read from JSON text (the
// reader's messages carry no position) and how a document becomes a JSON
// value tree whose objects are sorted by key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calm/calm_error.h"
#include "support/expected.h"
#include "support/json_record.h"
#include "support/json_value.h"

namespace mq::calm {

enum class CalmNodeType : uint8_t { Actor, Location, Resource, Instance, Constraint };

// "actor", "location", "resource", "instance", "constraint".
std::span<const std::string_view> json_enum_names(CalmNodeType);
std::string_view node_type_name(CalmNodeType t);

struct CalmMetadata {
  bool exported = false;                 // "qel:exported"
  std::string version;                   // "qel:version"
  std::optional<std::string> timestamp;  // "qel:timestamp"
};

struct CalmNode {
  std::string unique_id;
  CalmNodeType node_type = CalmNodeType::Actor;
  std::string name;
  std::optional<std::string> ns;  // "namespace"
  // Not a record: every key and value kept as given.
  json::Object metadata;
};

struct FlowDetails {
  std::string resource;
  std::string quantity;  // decimal text
};

// Either the flow form ({"flow": FlowDetails}) or a plain kind text.
struct RelationshipType {
  std::variant<FlowDetails, std::string> form;
  const FlowDetails* flow() const { return std::get_if<FlowDetails>(&form); }
  const std::string* simple() const { return std::get_if<std::string>(&form); }
};

struct SourceDestination {
  std::string source;
  std::string destination;
};
struct OwnerOwned {
  std::string owner;
  std::string owned;
};
struct Parties {
  std::variant<SourceDestination, OwnerOwned> form;
  const SourceDestination* source_destination() const { return std::get_if<SourceDestination>(&form); }
};

struct CalmRelationship {
  std::string unique_id;
  RelationshipType relationship_type;
  Parties parties;
};

struct CalmModel {
  std::string version = "2.0";
  CalmMetadata metadata;
  std::vector<CalmNode> nodes;
  std::vector<CalmRelationship> relationships;
};

// Field tables and the untagged readers, found by the record kit.
const json::Record<CalmMetadata>& json_record(const CalmMetadata*);
const json::Record<CalmNode>& json_record(const CalmNode*);
const json::Record<FlowDetails>& json_record(const FlowDetails*);
const json::Record<CalmRelationship>& json_record(const CalmRelationship*);
const json::Record<CalmModel>& json_record(const CalmModel*);
json::ReadStatus json_read(json::Source& s, RelationshipType& out);
json::ReadStatus json_read(json::Source& s, Parties& out);

// Reads a document from JSON text, stopping at the first failure (a Model
// error). Repeated keys of a record are refused; the message has no position.
Expected<CalmModel, CalmError> read_calm_model(std::string_view text);

// The document as a value tree: "qel:timestamp" and a node's "namespace"
// are left out when absent.
json::Value calm_model_to_json(const CalmModel& m);

}  // namespace mq::calm
