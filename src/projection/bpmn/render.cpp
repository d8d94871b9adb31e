/*
 * Serializes a ProcessModel to BPMN 2.0 XML text with XmlWriter. It emits definitions and one
 * process, then the lane set when the model has one, then data objects, flow nodes in id order and
 * sequence flows in id order. It then inserts a banner into the finished text. Nodes and lanes
 * with nothing inside are written as empty elements.
 */
#include "projection/bpmn/render.h"

#include "identity/version.h"
#include "projection/element_ids.h"
#include "projection/xml_writer.h"

namespace mq::projection::bpmn {
namespace {

constexpr std::string_view kBpmnModelNamespace = "http://www.omg.org/spec/BPMN/20100524/MODEL";

// Both gateway kinds share the parallelGateway element; write_node tells them apart with
// gatewayDirection.
std::string_view element_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::StartEvent: return "startEvent";
    case NodeKind::EndEvent: return "endEvent";
    case NodeKind::Task: return "task";
    case NodeKind::DivergingGateway:
    case NodeKind::ConvergingGateway: return "parallelGateway";
  }
  // Reached only for a value outside the listed enumerators, which is written as a task.
  return "task";
}

void write_node(XmlWriter& w, const std::string& id, const FlowNode& node) {
  std::vector<XmlAttribute> attributes{{"id", id}};
  if (node.name) attributes.emplace_back("name", *node.name);
  if (node.kind == NodeKind::DivergingGateway) attributes.emplace_back("gatewayDirection", "Diverging");
  if (node.kind == NodeKind::ConvergingGateway) attributes.emplace_back("gatewayDirection", "Converging");
  std::string_view element = element_name(node.kind);
  // A node with no incoming and no outgoing flow is written as a self-closed element.
  if (node.incoming.empty() && node.outgoing.empty()) {
    w.empty(element, attributes);
    return;
  }
  w.open(element, attributes);
  // Incoming refs are written before outgoing ones, each list already in byte order.
  for (const std::string& flow : node.incoming) w.text_element("incoming", flow);
  for (const std::string& flow : node.outgoing) w.text_element("outgoing", flow);
  w.close(element);
}

}  // namespace

std::string write_bpmn(const ProcessModel& m) {
  // The target namespace is the shared IRI base with "/bpmn" appended.
  std::string target_namespace = std::string(kNamespaceIriBase) + "/bpmn";
  XmlWriter w;
  w.open("definitions", {{"xmlns", kBpmnModelNamespace},
                         {"id", m.definitions_id},
                         {"targetNamespace", target_namespace},
                         {"exporter", "Marrowquill"},
                         {"exporterVersion", version()}});
  w.open("process", {{"id", m.process_id}, {"name", m.model_ref}, {"isExecutable", "false"}});
  if (m.lane_set_id) {
    w.open("laneSet", {{"id", *m.lane_set_id}});
    for (const Lane& lane : m.lanes) {
      if (lane.flow_node_refs.empty()) {
        w.empty("lane", {{"id", lane.id}, {"name", lane.name}});
        continue;
      }
      w.open("lane", {{"id", lane.id}, {"name", lane.name}});
      for (const std::string& ref : lane.flow_node_refs) w.text_element("flowNodeRef", ref);
      w.close("lane");
    }
    w.close("laneSet");
  }
  for (const DataObject& d : m.data_objects) w.empty("dataObject", {{"id", d.id}, {"name", d.name}});
  for (const auto& [id, node] : m.flow_nodes) write_node(w, id, node);
  for (const auto& [id, flow] : m.sequence_flows) {
    w.empty("sequenceFlow", {{"id", id}, {"sourceRef", flow.source}, {"targetRef", flow.target}});
  }
  w.close("process");
  w.close("definitions");
  // The banner is inserted only after the writer has closed every element.
  std::string text = w.take();
  insert_banner(text, "bpmn", m.model_ref, m.created_at);
  return text;
}

}  // namespace mq::projection::bpmn
