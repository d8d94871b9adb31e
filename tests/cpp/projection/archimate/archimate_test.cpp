/*
 * Tests the ArchiMate projection: the table of legal element–relation–element triples, building an
 * ArchimateModel from a Graph, element ordering, the model checks with their messages, and the XML
 * writer. ArchimateGraph wraps a Graph with helpers that add entities, resources and unit flows in
 * namespace "ns", then calls ArchimateModel::from_graph. count and names_of read the result. Flows
 * become business processes named "X to Y", and policies become requirements associated with the
 * elements their text names. hand_model builds a small model that passes the checks, and the
 * writer tests spoil it one field at a time.
 */
#include "projection/archimate/export.h"
#include "projection/archimate/model.h"
#include "projection/archimate/render.h"
#include "projection/element_ids.h"

#include <gtest/gtest.h>

#include "support/decimal.h"

namespace mq::projection::archimate {
namespace {

// Every source, relation and target is tried. The total of 275 is 5·5·11: five element types on
// each side and eleven relation types.
TEST(ArchimateRules, ExactlyTwentyNineAllowedTriples) {
  int allowed = 0, total = 0;
  for (int s = 0; s < kElementTypeCount; ++s) {
    for (int r = 0; r < kRelationTypeCount; ++r) {
      for (int t = 0; t < kElementTypeCount; ++t) {
        ++total;
        // The bool result adds 0 or 1.
        allowed += archimate_relation_allowed(ElementType(s), RelationType(r), ElementType(t));
      }
    }
  }
  EXPECT_EQ(total, 275);
  EXPECT_EQ(allowed, 29);
  // Direction matters: a role may be assigned to a process but not the other way round. A
  // requirement may aggregate a requirement but not compose one.
  EXPECT_TRUE(archimate_relation_allowed(ElementType::BusinessRole, RelationType::Assignment,
                                         ElementType::BusinessProcess));
  EXPECT_TRUE(archimate_relation_allowed(ElementType::Requirement, RelationType::Aggregation, ElementType::Requirement));
  EXPECT_FALSE(archimate_relation_allowed(ElementType::BusinessProcess, RelationType::Assignment,
                                          ElementType::BusinessRole));
  EXPECT_FALSE(archimate_relation_allowed(ElementType::Requirement, RelationType::Composition, ElementType::Requirement));
  EXPECT_EQ(element_type_name(ElementType::BusinessService), "BusinessService");
  EXPECT_EQ(relation_type_name(RelationType::Influence), "Influence");
}

// Every add is expected to succeed, and each helper returns the new id for wiring flows. Each flow
// carries a quantity of 1.
class ArchimateGraph {
 public:
  Uuid entity(const std::string& name) {
    Entity e(name, "ns");
    EXPECT_TRUE(g.add_entity(e));
    return e.id;
  }
  Uuid resource(const std::string& name) {
    Resource r(name, Unit(), "ns");
    EXPECT_TRUE(g.add_resource(r));
    return r.id;
  }
  void flow(const Uuid& res, const Uuid& from, const Uuid& to) {
    EXPECT_TRUE(g.add_flow(Flow(res, from, to, Decimal::from_i64(1))));
  }
  ArchimateModel model() {
    auto m = ArchimateModel::from_graph(g, "<in-memory>");
    // On failure the error text is shown, and an empty model is returned so the test can go on and
    // fail on its own checks.
    EXPECT_TRUE(m) << (m ? "" : m.error().message());
    return m ? std::move(*m) : ArchimateModel{};
  }
  Graph g;
};

size_t count(const ArchimateModel& m, RelationType t) {
  size_t n = 0;
  for (const Relationship& r : m.relationships) n += r.relation == t;
  return n;
}

std::vector<std::string> names_of(const ArchimateModel& m, ElementType t) {
  std::vector<std::string> out;
  for (const Element& e : m.elements) {
    if (e.type == t) out.push_back(e.name);
  }
  return out;
}

// Even with no elements, one empty "Business Layer" view is made. The model id is a fixed string
// for this input.
TEST(ArchimateModel, EmptyGraphHasOneEmptyView) {
  ArchimateModel m = ArchimateGraph().model();
  EXPECT_EQ(m.id, "Model_3b7db1c098af5e39");
  EXPECT_TRUE(m.elements.empty());
  EXPECT_TRUE(m.relationships.empty());
  ASSERT_EQ(m.views.size(), 1u);
  EXPECT_EQ(m.views[0].name, "Business Layer");
  EXPECT_TRUE(m.views[0].nodes.empty());
}

// A flow from A to A gives one process named "A to A" and one access relation, with no triggering.
TEST(ArchimateModel, SelfFlowGivesOneAccess) {
  ArchimateGraph b;
  Uuid s = b.resource("Steel"), a = b.entity("A");
  b.flow(s, a, a);
  ArchimateModel m = b.model();
  EXPECT_EQ(count(m, RelationType::Access), 1u);
  EXPECT_EQ(names_of(m, ElementType::BusinessProcess), std::vector<std::string>{"A to A"});
  EXPECT_EQ(count(m, RelationType::Triggering), 0u);  // a process does not trigger itself
}

// A→B followed by B→C gives one trigger from the A–B process to the B–C process. Process ids come
// from archimate_id over "process", the source, the target and the resource ids.
TEST(ArchimateModel, ChainTriggersOnceAndSelfLoopsNever) {
  ArchimateGraph b;
  Uuid s = b.resource("Steel"), a = b.entity("A"), bb = b.entity("B"), c = b.entity("C");
  b.flow(s, a, bb);
  b.flow(s, bb, c);
  ArchimateModel m = b.model();
  ASSERT_EQ(count(m, RelationType::Triggering), 1u);
  std::string ab = archimate_id("Element", {"process", a.to_string(), bb.to_string(), s.to_string()});
  std::string bc = archimate_id("Element", {"process", bb.to_string(), c.to_string(), s.to_string()});
  for (const Relationship& r : m.relationships) {
    if (r.relation == RelationType::Triggering) {
      EXPECT_EQ(r.source, ab);
      EXPECT_EQ(r.target, bc);
    }
  }
  // Two B→B flows of the same resource still give no triggering.
  ArchimateGraph loop;
  Uuid s2 = loop.resource("Steel"), x = loop.entity("B");
  loop.flow(s2, x, x);
  loop.flow(s2, x, x);
  EXPECT_EQ(count(loop.model(), RelationType::Triggering), 0u);
}

// The same endpoints with different resources give two processes named "A to B". Their ids differ
// because the resource id is part of the id key.
TEST(ArchimateModel, TwoResourcesGiveTwoSameNamedProcesses) {
  ArchimateGraph b;
  Uuid s = b.resource("Steel"), w = b.resource("Wood"), a = b.entity("A"), bb = b.entity("B");
  b.flow(s, a, bb);
  b.flow(w, a, bb);
  ArchimateModel m = b.model();
  EXPECT_EQ(names_of(m, ElementType::BusinessProcess), (std::vector<std::string>{"A to B", "A to B"}));
  std::vector<std::string> ids;
  for (const Element& e : m.elements) {
    if (e.type == ElementType::BusinessProcess) ids.push_back(e.id);
  }
  EXPECT_NE(ids[0], ids[1]);
}

// "Order" is a word of the policy text, so entity Order is named. "Purchase Order" holds a space
// and occurs in the literal, so it is named too. "OrderLine" is not a word of the text. With no
// flows, every relationship must be a requirement association. Sorting removes any dependence on
// output order.
TEST(ArchimateModel, PolicyAssociationByTokenOrSpacedSubstring) {
  ArchimateGraph b;
  Uuid order = b.entity("Order");
  b.entity("OrderLine");
  Uuid purchase = b.entity("Purchase Order");
  b.resource("Order");  // shares the entity's name: the entity wins
  Policy p("Check", "ns",
           Expression::binary(BinaryOp::And, Expression::variable("Order"),
                              Expression::literal(json::Value("a Purchase Order here"))));
  ASSERT_TRUE(b.g.add_policy(p));
  ArchimateModel m = b.model();
  std::string requirement = archimate_id("Element", {"requirement", "ns", "Check"});
  std::vector<std::string> targets;
  for (const Relationship& r : m.relationships) {
    ASSERT_EQ(r.relation, RelationType::Association);
    EXPECT_EQ(r.source, requirement);
    targets.push_back(r.target);
  }
  std::vector<std::string> want = {archimate_id("Element", {"entity", "ns", "Order"}),
                                   archimate_id("Element", {"entity", "ns", "Purchase Order"})};
  std::sort(targets.begin(), targets.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(targets, want);
  (void)order;
  (void)purchase;
}

// A is bound to Shipper and B to Receiver. Only the role on the flow's source is assigned to the
// process.
TEST(ArchimateModel, RoleOnSourceAssignsAndRequirementsGetNoNode) {
  ArchimateGraph b;
  Uuid s = b.resource("Steel"), a = b.entity("A"), bb = b.entity("B");
  Role src("Shipper", "ns"), dst("Receiver", "ns");
  ASSERT_TRUE(b.g.add_role(src));
  ASSERT_TRUE(b.g.add_role(dst));
  ASSERT_TRUE(b.g.bind_role(a, src.id));
  ASSERT_TRUE(b.g.bind_role(bb, dst.id));
  b.flow(s, a, bb);
  ASSERT_TRUE(b.g.add_policy(Policy("Rule", "ns", Expression::literal(json::Value(true)))));
  ArchimateModel m = b.model();
  ASSERT_EQ(count(m, RelationType::Assignment), 1u);
  for (const Relationship& r : m.relationships) {
    if (r.relation == RelationType::Assignment) EXPECT_EQ(r.source, archimate_id("Element", {"role", "ns", "Shipper"}));
  }
  // Elements: 2 roles, 2 entities, 1 resource, 1 process, 1 requirement; six nodes.
  ASSERT_EQ(m.elements.size(), 7u);
  // The requirement sorts last among the elements and is the one element without a node.
  EXPECT_EQ(m.elements.back().type, ElementType::Requirement);
  ASSERT_FALSE(m.views.empty());
  const std::vector<Node>& nodes = m.views[0].nodes;
  ASSERT_EQ(nodes.size(), 6u);
  // Node 4 sits at x 12 + 185·4 = 752. Node 5 starts a second row at x 12, y 112, so five nodes
  // fit in a row. Each node is 160 by 80.
  EXPECT_EQ(nodes[4].x, 12 + 185 * 4);
  EXPECT_EQ(nodes[5].x, 12);
  EXPECT_EQ(nodes[5].y, 112);
  EXPECT_EQ(nodes[5].width, 160);
  EXPECT_EQ(nodes[5].height, 80);
  // Relationship ids are strictly increasing, so relationships come out sorted by id.
  for (size_t i = 1; i < m.relationships.size(); ++i) EXPECT_LT(m.relationships[i - 1].id, m.relationships[i].id);
}

// The role sorts first and the requirement last, so type comes first. Names then compare by bytes:
// "B" (0x42) before "a" (0x61), and é's lead byte 0xC3 after every ASCII name. The two "a" names
// end in id order 2 then 3.
TEST(ArchimateOrder, TypeThenNameBytesThenId) {
  std::vector<Element> elements = {
      {"2", "a", ElementType::BusinessObject},  {"1", "B", ElementType::BusinessObject},
      {"9", "Z", ElementType::Requirement},      {"4", "ab", ElementType::BusinessObject},
      {"5", "\xc3\xa9", ElementType::BusinessObject}, {"3", "a", ElementType::BusinessObject},
      {"0", "zz", ElementType::BusinessRole},
  };
  std::stable_sort(elements.begin(), elements.end(), compare_archimate_elements);
  std::vector<std::string> ids;
  for (const Element& e : elements) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "9"}));
}

// Role R is assigned to process P. The single view has node N for R at 12,12, sized 160 by 80.
ArchimateModel hand_model() {
  ArchimateModel m;
  m.id = "M";
  m.name = "m";
  m.elements = {{"R", "role", ElementType::BusinessRole}, {"P", "proc", ElementType::BusinessProcess}};
  m.relationships = {{"X", "R", "P", ElementType::BusinessRole, RelationType::Assignment, ElementType::BusinessProcess}};
  m.views = {{"V", "Business Layer", {{"N", "R", 12, 12, 160, 80}}}};
  return m;
}

TEST(ArchimateWriter, ChecksAndTheirMessages) {
  ASSERT_TRUE(check_archimate_model(hand_model()));
  struct Case {
    // Captureless lambdas convert to this plain function pointer.
    void (*spoil)(ArchimateModel&);
    std::string message;
  } cases[] = {
      {[](ArchimateModel& m) { m.relationships[0].source = "Q"; }, "relationship X has source Q with no matching element"},
      {[](ArchimateModel& m) { m.relationships[0].target = "Q"; }, "relationship X has target Q with no matching element"},
      {[](ArchimateModel& m) { m.relationships[0].relation = RelationType::Access; },
       "relationship X is an illegal ArchiMate triple: BusinessRole --Access--> BusinessProcess"},
      {[](ArchimateModel& m) { m.elements[0].type = ElementType::BusinessService; },
       "relationship X source-kind disagrees with element R"},
      {[](ArchimateModel& m) { m.elements[1].type = ElementType::BusinessService; },
       "relationship X target-kind disagrees with element P"},
      {[](ArchimateModel& m) { m.views[0].nodes[0].element = "Q"; },
       "view V node N references element Q which does not exist"},
  };
  // Each case starts from a fresh model, so only its own spoiled field fails, and the exact
  // message is compared.
  for (const auto& c : cases) {
    ArchimateModel m = hand_model();
    c.spoil(m);
    ExportStatus s = check_archimate_model(m);
    ASSERT_FALSE(s) << c.message;
    EXPECT_EQ(s.error().message(), c.message);
  }
}

TEST(ArchimateWriter, EmptyGraphFileAndEscapes) {
  ArchimateModel m = ArchimateGraph().model();
  // An empty model writes no elements or relationships sections but still writes the view with its
  // name.
  std::string text = write_archimate(m, "<in-memory>", "T");
  EXPECT_EQ(text.find("<elements>"), std::string::npos);
  EXPECT_EQ(text.find("<relationships>"), std::string::npos);
  ASSERT_FALSE(m.views.empty());
  EXPECT_NE(text.find("      <view identifier=\"" + m.views[0].id + "\" xsi:type=\"Diagram\">\n"
                      "        <name xml:lang=\"en\">Business Layer</name>\n"
                      "      </view>\n"),
            std::string::npos)
      << text;
  // All five XML special characters in a name are escaped as entities.
  ArchimateModel odd = hand_model();
  odd.elements[0].name = "a&b<c>\"d'e";
  std::string written = write_archimate(odd, "r", "T");
  EXPECT_NE(written.find("<name xml:lang=\"en\">a&amp;b&lt;c&gt;&quot;d&apos;e</name>"), std::string::npos);
}

}  // namespace
}  // namespace mq::projection::archimate
