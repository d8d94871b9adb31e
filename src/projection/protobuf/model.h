// The proto3 file model of a graph: what is projected, under which names
// and numbers, before any text is written.
#pragma once

#include <string>

#include "graph/graph.h"
#include "projection/protobuf/proto_file.h"

namespace mq::projection::protobuf {

struct ProtobufOptions {
  std::string package;
  std::string ns;  // only this namespace when not empty
  std::string projection_name;
  bool include_governance = false;
  bool include_services = false;
};

// The file model: a message per entity and per resource (sorted by name),
// the governance messages, a service per flow target with a response
// message per rpc payload. Names are unique in their scope (messages and
// services per file, fields per message, rpcs per service), the first
// unused of base, base_2, ... in building order. Reads SOURCE_DATE_EPOCH.
ProtoFile build_proto_file(const Graph& graph, const ProtobufOptions& options);

// SOURCE_DATE_EPOCH as RFC 3339 whole seconds with +00:00, or empty.
std::string proto_generated_at();

}  // namespace mq::projection::protobuf
