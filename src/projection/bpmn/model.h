// The process model that the BPMN file is written from: roles as lanes,
// resources as data objects, connected entities as tasks with parallel
// gateways where paths split or join, and start and end events.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/export_error.h"
#include "support/expected.h"

namespace mq::projection::bpmn {

enum class NodeKind { StartEvent, EndEvent, Task, DivergingGateway, ConvergingGateway };

struct FlowNode {
  NodeKind kind = NodeKind::Task;
  std::optional<std::string> name;
  std::vector<std::string> incoming;  // sequence-flow ids, byte order
  std::vector<std::string> outgoing;
};

struct SequenceFlow {
  std::string id;
  std::string source;
  std::string target;
};

struct Lane {
  std::string id;
  std::string name;
  std::vector<std::string> flow_node_refs;
};

struct DataObject {
  std::string id;
  std::string name;
};

struct ProcessModel {
  std::string definitions_id;
  std::string process_id;
  std::string start_event_id;
  std::string end_event_id;
  std::string model_ref;
  std::string created_at;
  std::optional<std::string> lane_set_id;  // only with lanes
  std::vector<Lane> lanes;                 // role order
  std::vector<DataObject> data_objects;    // resource order
  std::map<std::string, FlowNode> flow_nodes;          // by node id
  std::map<std::string, SequenceFlow> sequence_flows;  // by flow id
};

ProcessModel build_process_model(const Graph& graph, std::string_view model_ref, std::string created_at);

// Every reference names something present; the first dangling one is
// reported.
ExportStatus check_references(const ProcessModel& model);

}  // namespace mq::projection::bpmn
