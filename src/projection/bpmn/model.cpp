/*
 * Builds a BPMN process model from a graph through a fixed sequence of Builder passes. Flows
 * between known entities are counted at each endpoint, and each connected entity becomes a task.
 * An entity with two or more outgoing or incoming flows also gets a diverging or converging
 * parallel gateway. Sequence flows are then added, node flow lists are filled from them, and tasks
 * are grouped into role lanes. check_references afterwards reports the first id the model refers
 * to that does not exist.
 */
#include <algorithm>
#include <set>

#include "projection/bpmn/model.h"
#include "projection/element_ids.h"
#include "projection/ordering.h"
#include "projection/projection_error.h"

namespace mq::projection::bpmn {
namespace {

// Counts of the graph flows leaving and entering one entity. They decide whether the entity gets
// gateways and whether it is linked to the start or end event.
struct Connection {
  int outgoing = 0;
  int incoming = 0;
  const Entity* entity = nullptr;
};

class Builder {
 public:
  Builder(const Graph& graph, ProcessModel& model) : graph_(graph), m_(model) {}

  void build() {
    // Entities are indexed by id text first, because count_flows looks up flow endpoints here.
    // Each later pass reads what the earlier ones built.
    for (const Entity* e : entity_order(graph_)) entities_.emplace(e->id.to_string(), e);
    count_flows();
    add_nodes();
    add_sequence_flows();
    link_nodes();
    add_lanes();
    for (const Resource* r : resource_order(graph_)) {
      m_.data_objects.push_back({bpmn_data_object_id(r->ns, r->name), r->name});
    }
  }

 private:
  void count_flows() {
    for (const auto& [id, f] : graph_.flows()) {
      std::string from = f.from_id.to_string(), to = f.to_id.to_string();
      auto a = entities_.find(from), b = entities_.find(to);
      // A flow with either end not a known entity is skipped entirely, so it adds no count, task
      // or pair.
      if (a == entities_.end() || b == entities_.end()) continue;
      Connection& source = connected_[from];
      source.entity = a->second;
      ++source.outgoing;
      Connection& target = connected_[to];
      target.entity = b->second;
      ++target.incoming;
      // Flows between known entities are kept as pairs of id text, in the graph's flow order, for
      // add_sequence_flows.
      pairs_.emplace_back(std::move(from), std::move(to));
    }
  }

  void add_nodes() {
    // The start and end events exist even when the graph yields no task.
    m_.flow_nodes[m_.start_event_id] = FlowNode{NodeKind::StartEvent, std::nullopt, {}, {}};
    m_.flow_nodes[m_.end_event_id] = FlowNode{NodeKind::EndEvent, std::nullopt, {}, {}};
    for (const auto& [id, c] : connected_) {
      m_.flow_nodes[bpmn_task_id(id)] = FlowNode{NodeKind::Task, c.entity->name, {}, {}};
      // For flows A to B and A to C, A has an outgoing count of 2 and gets a task plus a diverging
      // gateway. B and C each have an incoming count of 1 and get only tasks.
      if (c.outgoing >= 2) {
        m_.flow_nodes[bpmn_diverging_gateway_id(id)] = FlowNode{NodeKind::DivergingGateway, std::nullopt, {}, {}};
      }
      if (c.incoming >= 2) {
        m_.flow_nodes[bpmn_converging_gateway_id(id)] = FlowNode{NodeKind::ConvergingGateway, std::nullopt, {}, {}};
      }
    }
  }

  std::string source_node(const std::string& id) {
    // The test "> 1" matches the ">= 2" that created the gateways. operator[] is called only with
    // ids from pairs_, which all have entries already.
    return connected_[id].outgoing > 1 ? bpmn_diverging_gateway_id(id) : bpmn_task_id(id);
  }
  std::string target_node(const std::string& id) {
    return connected_[id].incoming > 1 ? bpmn_converging_gateway_id(id) : bpmn_task_id(id);
  }

  // A repeated source and target keep the first flow.
  void connect(std::string source, std::string target) {
    // The flow id is derived from source and target, so a repeated pair maps to the existing id.
    std::string id = bpmn_flow_id(source, target);
    if (m_.sequence_flows.contains(id)) return;
    m_.sequence_flows.emplace(id, SequenceFlow{id, std::move(source), std::move(target)});
  }

  void add_sequence_flows() {
    // With no connected entity, the start event links straight to the end event, so the process
    // still holds one sequence flow.
    if (connected_.empty()) {
      connect(m_.start_event_id, m_.end_event_id);
      return;
    }
    for (const auto& [id, c] : connected_) {
      // For flows A to B and A to C, this adds task_A to gateway_A, and the pairs below add
      // gateway_A to task_B and gateway_A to task_C.
      if (c.outgoing >= 2) connect(bpmn_task_id(id), bpmn_diverging_gateway_id(id));
      if (c.incoming >= 2) connect(bpmn_converging_gateway_id(id), bpmn_task_id(id));
    }
    // Each graph flow leaves through its source's gateway if it has one and enters through its
    // target's gateway likewise. Repeated graph flows between the same pair collapse to one in
    // connect.
    for (const auto& [from, to] : pairs_) connect(source_node(from), target_node(to));
    for (const auto& [id, c] : connected_) {
      // An entity with no incoming flow hangs from the start event, and one with no outgoing flow
      // leads to the end event.
      if (c.incoming == 0) connect(m_.start_event_id, bpmn_task_id(id));
      if (c.outgoing == 0) connect(bpmn_task_id(id), m_.end_event_id);
    }
  }

  void link_nodes() {
    for (const auto& [id, flow] : m_.sequence_flows) {
      // A flow whose source or target names no node is not recorded on that side; check_references
      // reports it later.
      if (auto it = m_.flow_nodes.find(flow.source); it != m_.flow_nodes.end()) it->second.outgoing.push_back(id);
      if (auto it = m_.flow_nodes.find(flow.target); it != m_.flow_nodes.end()) it->second.incoming.push_back(id);
    }
    for (auto& [id, node] : m_.flow_nodes) {
      std::sort(node.incoming.begin(), node.incoming.end());
      std::sort(node.outgoing.begin(), node.outgoing.end());
    }
  }

  void add_lanes() {
    std::map<std::string, std::set<std::string>> tasks_by_role;
    for (const auto& [id, c] : connected_) {
      // An entity with several roles goes into the lane of the role name that is smallest in byte
      // order, so each task lands in at most one lane.
      std::vector<std::string> roles = graph_.role_names_for_entity(c.entity->id);
      if (roles.empty()) continue;
      tasks_by_role[*std::min_element(roles.begin(), roles.end())].insert(bpmn_task_id(id));
    }
    for (const Role* r : role_order(graph_)) {
      Lane lane{bpmn_lane_id(r->ns, r->name), r->name, {}};
      // Lanes match by role name only. Erasing the entry means a later role with the same name
      // gets an empty lane.
      if (auto it = tasks_by_role.find(r->name); it != tasks_by_role.end()) {
        lane.flow_node_refs.assign(it->second.begin(), it->second.end());
        tasks_by_role.erase(it);
      }
      m_.lanes.push_back(std::move(lane));
    }
    // The lane set id is set only when at least one role exists; the writer emits a laneSet only
    // then.
    if (!m_.lanes.empty()) m_.lane_set_id = bpmn_lane_set_id(m_.process_id);
  }

  const Graph& graph_;
  ProcessModel& m_;
  std::map<std::string, const Entity*> entities_;  // by concept id text
  std::map<std::string, Connection> connected_;    // byte order of id text
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace

ProcessModel build_process_model(const Graph& graph, std::string_view model_ref, std::string created_at) {
  ProcessModel m;
  // The ids are set before build runs, because add_nodes and add_sequence_flows use the start and
  // end event ids.
  m.definitions_id = bpmn_definitions_id(model_ref);
  m.process_id = bpmn_process_id(model_ref);
  m.start_event_id = bpmn_start_event_id(m.process_id);
  m.end_event_id = bpmn_end_event_id(m.process_id);
  m.model_ref = std::string(model_ref);
  m.created_at = std::move(created_at);
  Builder(graph, m).build();
  return m;
}

ExportStatus check_references(const ProcessModel& m) {
  // Checking stops at the first dangling reference. The order is flow sources and targets, then
  // node flow lists, then lane refs.
  for (const auto& [id, flow] : m.sequence_flows) {
    if (!m.flow_nodes.contains(flow.source)) {
      return unexpected(ProjectionError::of(ProjectionError::Kind::BpmnFlowSource, id, flow.source));
    }
    if (!m.flow_nodes.contains(flow.target)) {
      return unexpected(ProjectionError::of(ProjectionError::Kind::BpmnFlowTarget, id, flow.target));
    }
  }
  for (const auto& [id, node] : m.flow_nodes) {
    for (const auto* list : {&node.incoming, &node.outgoing}) {
      for (const std::string& flow : *list) {
        if (!m.sequence_flows.contains(flow)) {
          return unexpected(ProjectionError::of(ProjectionError::Kind::BpmnNodeFlow, id, flow));
        }
      }
    }
  }
  for (const Lane& lane : m.lanes) {
    for (const std::string& ref : lane.flow_node_refs) {
      if (!m.flow_nodes.contains(ref)) {
        return unexpected(ProjectionError::of(ProjectionError::Kind::BpmnLaneNode, lane.id, ref));
      }
    }
  }
  return {};
}

}  // namespace mq::projection::bpmn
