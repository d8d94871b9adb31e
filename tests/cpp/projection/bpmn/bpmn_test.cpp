#include "projection/bpmn/export.h"
#include "projection/bpmn/model.h"
#include "projection/bpmn/render.h"
#include "projection/element_ids.h"

#include <gtest/gtest.h>

#include "support/decimal.h"

namespace mq::projection::bpmn {
namespace {

class BpmnGraph {
 public:
  Uuid entity(const std::string& name) {
    Entity e(name, "ns");
    EXPECT_TRUE(g.add_entity(e));
    return e.id;
  }
  Uuid role(const std::string& name, const std::string& ns = "ns") {
    Role r(name, ns);
    EXPECT_TRUE(g.add_role(r));
    return r.id;
  }
  void flow(const Uuid& from, const Uuid& to) {
    if (!has_resource_) {
      EXPECT_TRUE(g.add_resource(Resource("Steel", Unit(), "ns")));
      has_resource_ = true;
    }
    EXPECT_TRUE(g.add_flow(Flow(concept_id("ns", "Steel"), from, to, Decimal::from_i64(1))));
  }
  ProcessModel model() { return build_process_model(g, "<in-memory>", "t"); }
  Graph g;

 private:
  bool has_resource_ = false;
};

size_t count_kind(const ProcessModel& m, NodeKind kind) {
  size_t n = 0;
  for (const auto& [id, node] : m.flow_nodes) n += node.kind == kind;
  return n;
}

TEST(Bpmn, EmptyGraphJoinsStartAndEnd) {
  ProcessModel m = BpmnGraph().model();
  ASSERT_EQ(m.flow_nodes.size(), 2u);
  EXPECT_TRUE(m.flow_nodes.contains("StartEvent_1361c273bc4bba6d"));
  EXPECT_TRUE(m.flow_nodes.contains("EndEvent_b1987e354e3b4834"));
  ASSERT_EQ(m.sequence_flows.size(), 1u);
  const SequenceFlow& only = m.sequence_flows.begin()->second;
  EXPECT_EQ(only.id, "Flow_7d1ee5caa7039875");
  EXPECT_EQ(only.source, "StartEvent_1361c273bc4bba6d");
  EXPECT_EQ(only.target, "EndEvent_b1987e354e3b4834");
  EXPECT_FALSE(m.lane_set_id);
  std::string text = write_bpmn(m);
  EXPECT_EQ(text.find("<laneSet"), std::string::npos);
}

TEST(Bpmn, FanOutGetsOneDivergingGateway) {
  BpmnGraph b;
  Uuid a = b.entity("A"), bb = b.entity("B"), c = b.entity("C");
  b.flow(a, bb);
  b.flow(a, c);
  ProcessModel m = b.model();
  EXPECT_EQ(count_kind(m, NodeKind::DivergingGateway), 1u);
  EXPECT_EQ(count_kind(m, NodeKind::ConvergingGateway), 0u);
  EXPECT_EQ(count_kind(m, NodeKind::Task), 3u);
  EXPECT_EQ(m.sequence_flows.size(), 6u);
  std::string ta = bpmn_task_id(a.to_string()), gw = bpmn_diverging_gateway_id(a.to_string());
  EXPECT_TRUE(m.sequence_flows.contains(bpmn_flow_id(ta, gw)));
  EXPECT_TRUE(m.sequence_flows.contains(bpmn_flow_id(gw, bpmn_task_id(bb.to_string()))));
  EXPECT_TRUE(m.sequence_flows.contains(bpmn_flow_id(gw, bpmn_task_id(c.to_string()))));
  EXPECT_TRUE(m.sequence_flows.contains(bpmn_flow_id(m.start_event_id, ta)));
  EXPECT_TRUE(m.sequence_flows.contains(bpmn_flow_id(bpmn_task_id(c.to_string()), m.end_event_id)));
  EXPECT_TRUE(check_references(m));
}

TEST(Bpmn, RepeatedPairCollapsesBetweenTwoGateways) {
  BpmnGraph b;
  Uuid a = b.entity("A"), bb = b.entity("B");
  b.flow(a, bb);
  b.flow(a, bb);
  ProcessModel m = b.model();
  EXPECT_EQ(count_kind(m, NodeKind::DivergingGateway), 1u);
  EXPECT_EQ(count_kind(m, NodeKind::ConvergingGateway), 1u);
  std::string between =
      bpmn_flow_id(bpmn_diverging_gateway_id(a.to_string()), bpmn_converging_gateway_id(bb.to_string()));
  EXPECT_TRUE(m.sequence_flows.contains(between));
  EXPECT_EQ(m.sequence_flows.size(), 5u);  // start, task-gw, gw-gw, gw-task, end
}

TEST(Bpmn, CycleLeavesBothEventsEmpty) {
  BpmnGraph b;
  Uuid a = b.entity("A"), bb = b.entity("B");
  b.flow(a, bb);
  b.flow(bb, a);
  ProcessModel m = b.model();
  EXPECT_TRUE(m.flow_nodes[m.start_event_id].outgoing.empty());
  EXPECT_TRUE(m.flow_nodes[m.end_event_id].incoming.empty());
  std::string text = write_bpmn(m);
  EXPECT_NE(text.find("<startEvent id=\"" + m.start_event_id + "\"/>"), std::string::npos);
  EXPECT_NE(text.find("<endEvent id=\"" + m.end_event_id + "\"/>"), std::string::npos);
}

TEST(Bpmn, LanesFollowTheFirstRoleNameAndKeepUnusedRoles) {
  BpmnGraph b;
  Uuid a = b.entity("A"), bb = b.entity("B"), lonely = b.entity("Lonely");
  Uuid zed = b.role("Zed"), alpha = b.role("Alpha"), idle = b.role("Idle");
  ASSERT_TRUE(b.g.bind_role(a, zed));
  ASSERT_TRUE(b.g.bind_role(a, alpha));
  ASSERT_TRUE(b.g.bind_role(lonely, idle));
  b.flow(a, bb);
  ProcessModel m = b.model();
  ASSERT_TRUE(m.lane_set_id);
  ASSERT_EQ(m.lanes.size(), 3u);
  EXPECT_EQ(m.lanes[0].name, "Alpha");
  EXPECT_EQ(m.lanes[0].flow_node_refs, std::vector<std::string>{bpmn_task_id(a.to_string())});
  EXPECT_EQ(m.lanes[1].name, "Idle");
  EXPECT_TRUE(m.lanes[1].flow_node_refs.empty());
  EXPECT_EQ(m.lanes[2].name, "Zed");
  EXPECT_TRUE(m.lanes[2].flow_node_refs.empty());
  EXPECT_FALSE(m.flow_nodes.contains(bpmn_task_id(lonely.to_string())));
}

TEST(Bpmn, SecondRoleOfTheSameNameGetsNoTasks) {
  BpmnGraph b;
  Uuid a = b.entity("A"), bb = b.entity("B");
  Uuid first = b.role("Clerk", "one");
  b.role("Clerk", "two");
  ASSERT_TRUE(b.g.bind_role(a, first));
  b.flow(a, bb);
  ProcessModel m = b.model();
  ASSERT_EQ(m.lanes.size(), 2u);
  EXPECT_EQ(m.lanes[0].flow_node_refs.size() + m.lanes[1].flow_node_refs.size(), 1u);
  EXPECT_EQ(m.lanes[0].flow_node_refs.size(), 1u);
}

TEST(Bpmn, ReferenceChecksInOrder) {
  BpmnGraph b;
  Uuid a = b.entity("A"), bb = b.entity("B");
  b.role("R");
  b.flow(a, bb);
  ProcessModel good = b.model();
  ASSERT_TRUE(check_references(good));
  ASSERT_FALSE(good.sequence_flows.empty());
  ASSERT_FALSE(good.flow_nodes.empty());
  ASSERT_FALSE(good.lanes.empty());

  ProcessModel m = good;
  SequenceFlow& f = m.sequence_flows.begin()->second;
  f.source = "Nowhere";
  EXPECT_EQ(check_references(m).error().message(),
            "sequence flow " + f.id + " has sourceRef Nowhere with no matching flow node");
  m = good;
  SequenceFlow& g = m.sequence_flows.begin()->second;
  g.target = "Nowhere";
  EXPECT_EQ(check_references(m).error().message(),
            "sequence flow " + g.id + " has targetRef Nowhere with no matching flow node");
  m = good;
  m.flow_nodes.begin()->second.outgoing.push_back("Flow_missing");
  EXPECT_EQ(check_references(m).error().message(),
            "flow node " + m.flow_nodes.begin()->first + " references sequence flow Flow_missing which does not exist");
  m = good;
  m.lanes[0].flow_node_refs.push_back("Task_missing");
  EXPECT_EQ(check_references(m).error().message(),
            "lane " + m.lanes[0].id + " references flow node Task_missing which does not exist");
}

TEST(Bpmn, ExportWritesBannerAndIsDeterministic) {
  BpmnGraph b;
  Uuid a = b.entity("A & <B>"), c = b.entity("C");
  b.flow(a, c);
  ArtifactMap files;
  ArtifactSink sink = ArtifactSink::in_memory("", files);
  auto written = export_bpmn(b.g, {"x--y-->", std::string("2024")}, sink);
  ASSERT_TRUE(written) << written.error().message();
  const std::string& text = files["model.bpmn"];
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!-- Generated by Marrowquill (format bpmn) from x- -y- ->. Created: 2024. Do not edit by hand. -->\n");
  EXPECT_NE(text.find("name=\"x--y--&gt;\""), std::string::npos);
  EXPECT_NE(text.find("name=\"A &amp; &lt;B&gt;\""), std::string::npos);
  ArtifactMap again;
  ArtifactSink sink2 = ArtifactSink::in_memory("", again);
  ASSERT_TRUE(export_bpmn(b.g, {"x--y-->", std::string("2024")}, sink2));
  EXPECT_EQ(again, files);
}

}  // namespace
}  // namespace mq::projection::bpmn
