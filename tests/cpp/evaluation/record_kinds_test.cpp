/*
 * Checks the table of record kinds against a graph that holds one record of each kind. Each row's
 * collection name, item name and ordered members must match a hand-written case, and the reader
 * must build and read every member as the case expects. The fixture also sets every reserved name
 * as an attribute, with the value "shadow", so comparing items catches a member read from the
 * attributes. A second test ties each member's declared type to what the in-place readers return
 * and to whether a text column exists. A third checks that collection variable names, including
 * the "entity_instances:Name" filter form, select their kind and item name, and that near-miss
 * names select nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "evaluation/reference/aggregate.h"
#include "evaluation/reference/collections.h"
#include "evaluation/record_kinds.h"
#include "evaluation/records.h"
#include "evaluation/text_columns.h"
#include "graph/graph.h"
#include "policy/expr_builders.h"
#include "support/json_write.h"
#include "units/unit_registry.h"

namespace mq {
namespace {

// Every reserved member name of any kind: each record below also carries
// an attribute of each of these names, so a member a row lists wrongly, or
// fails to list, shows up in the item.
const char* const kReservedNames[] = {"id",        "name",         "namespace",   "from_entity", "to_entity",
                                      "resource",  "quantity",     "entity",      "roles",       "unit",
                                      "predicate", "subject_role", "object_role", "via"};

// Calls set once for each reserved name with the text "shadow", then once with "extra" set to 7, a
// name no kind lists as a member. Because the setter is passed in, the same list fills attributes
// on records, fields on the entity instance, and the expected item in Case::item.
template <class Set>
void shadow_every_name(Set set) {
  for (const char* name : kReservedNames) set(name, json::Value("shadow"));
  set("extra", json::Value(7));
}

// A graph of one record of each kind, whose members all differ from one
// another: a member read from the wrong place gives a different value.
class RecordKinds : public ::testing::Test {
 protected:
  // Only From, Steel, the flow, the stock instance and the order are shadowed. To, the roles and
  // the relation carry no extra values. Each insert is asserted, so a failed add stops the test
  // before the cases describe records that are not in the graph.
  void SetUp() override {
    Entity from("From", "north");
    Entity to("To", "south");
    Role admin("Admin", "default"), op("Operator", "default");
    // The unit registry must know "kg", because the lookup result is dereferenced without a check.
    Resource steel("Steel", *lookup_unit("kg"), "metals");
    shadow_every_name([&](const char* k, json::Value v) { from.set_attribute(k, std::move(v)); });
    shadow_every_name([&](const char* k, json::Value v) { steel.set_attribute(k, std::move(v)); });
    ASSERT_TRUE(graph.add_entity(from));
    ASSERT_TRUE(graph.add_entity(to));
    ASSERT_TRUE(graph.add_entity(Entity("Order", "sales")));
    ASSERT_TRUE(graph.add_role(admin));
    ASSERT_TRUE(graph.add_role(op));
    // This binding is what gives From's item the roles array ["Admin"], which lists the role by
    // name rather than by id.
    ASSERT_TRUE(graph.bind_role(from.id, admin.id));
    ASSERT_TRUE(graph.add_resource(steel));

    // The quantity 2.5 must come back in the flow's item as the number 2.5, not as decimal text.
    Flow flow(steel.id, from.id, to.id, *Decimal::parse("2.5"));
    shadow_every_name([&](const char* k, json::Value v) { flow.set_attribute(k, std::move(v)); });
    ASSERT_TRUE(graph.add_flow(flow));
    ResourceInstance stock(steel.id, to.id, "default");
    shadow_every_name([&](const char* k, json::Value v) { stock.set_attribute(k, std::move(v)); });
    ASSERT_TRUE(graph.add_instance(stock));
    // The relation refers to its roles and its flow by id. Its item spells the roles by name
    // ("Admin", "Operator") but spells via as the flow's id string.
    Relation supplies("Supplies", "default", admin.id, "supplies", op.id, flow.id);
    ASSERT_TRUE(graph.add_relation(supplies));
    // The instance belongs to the Order entity added above. Its item names that entity as "Order"
    // rather than by id.
    Instance order("order1", "Order", "sales");
    shadow_every_name([&](const char* k, json::Value v) { order.set_field(k, std::move(v)); });
    ASSERT_TRUE(graph.add_entity_instance(order));

    using M = std::vector<std::pair<std::string, json::Value>>;
    // Each case holds a kind, its collection variable, its implicit item name, and its member
    // name/value pairs in the order the row lists them. The entity case describes From because
    // record() takes position 0 and From was added first. The resource's unit member is the unit's
    // whole JSON, not the text "kg".
    cases = {
        {RecordKind::Flow, "flows", "flow",
         M{{"id", flow.id.to_string()},
           {"from_entity", from.id.to_string()},
           {"to_entity", to.id.to_string()},
           {"resource", steel.id.to_string()},
           {"quantity", 2.5}}},
        {RecordKind::Entity, "entities", "entity",
         M{{"id", from.id.to_string()},
           {"name", "From"},
           {"namespace", "north"},
           {"roles", json::Array{json::Value("Admin")}}}},
        {RecordKind::EntityInstance, "entity_instances", "entity_instance",
         M{{"id", order.id.to_string()}, {"name", "order1"}, {"entity", "Order"}, {"namespace", "sales"}}},
        {RecordKind::Relation, "relations", "relation",
         M{{"id", supplies.id.to_string()},
           {"name", "Supplies"},
           {"predicate", "supplies"},
           {"subject_role", "Admin"},
           {"object_role", "Operator"},
           {"via", flow.id.to_string()}}},
        {RecordKind::Resource, "resources", "resource",
         M{{"id", steel.id.to_string()},
           {"name", "Steel"},
           {"namespace", "metals"},
           {"unit", lookup_unit("kg")->to_json()}}},
        {RecordKind::ResourceInstance, "instances", "instance",
         M{{"id", stock.id.to_string()}, {"entity", to.id.to_string()}, {"resource", steel.id.to_string()}}},
    };
  }

  // Expected description of one row, together with the values the first record of that kind must
  // read as.
  struct Case {
    RecordKind kind;
    std::string collection, item_name;
    std::vector<std::pair<std::string, json::Value>> members;  // in the order an item is filled

    // The item: the members, then the shadowing attributes no member holds
    // (relations carry none).
    json::Value item() const {
      // Members go in before the shadows, so a reserved name keeps its member value. This matches
      // a reader in which a member hides an attribute of the same name.
      json::Object out;
      for (const auto& [name, value] : members) out.emplace(name, value);
      // The relation was given no attributes, so its item has neither shadows nor "extra".
      if (kind == RecordKind::Relation) return out;
      shadow_every_name([&](const char* k, json::Value v) { out.emplace(k, std::move(v)); });
      return out;
    }
  };

  // The record a case describes: the first of its kind (the first entity
  // is From).
  RecordRef record(const Case& c) const { return record_at(graph, c.kind, 0); }

  // Filled once per test by SetUp; records are read back by kind and position.
  Graph graph;
  std::vector<Case> cases;
};

// Checks each row's names and member order, the whole item, and each member read by name.
TEST_F(RecordKinds, EveryRowBuildsAndReadsTheMembersItLists) {
  // The table must have exactly one row per case, so a kind added without a case fails here.
  ASSERT_EQ(record_kind_rows().size(), cases.size());
  RecordReader reader(graph);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collection);
    const RecordKindRow& row = record_kind_row(c.kind);
    EXPECT_EQ(row.kind, c.kind);
    EXPECT_EQ(row.collection, c.collection);
    EXPECT_EQ(row.item_name, c.item_name);
    std::vector<std::string> listed, expected;
    for (const RecordMember& m : row.members) listed.emplace_back(m.name);
    for (const auto& member : c.members) expected.push_back(member.first);
    EXPECT_EQ(listed, expected);

    const json::Value item = c.item();
    const RecordRef r = record(c);
    // Compares compact text, so the whole item, shadows included, must match the expected item.
    EXPECT_EQ(json::to_compact(reader.whole(r)), json::to_compact(item));

    // Each member through the name lookup and the in-place readers, and the
    // names that are attributes (or nothing, for relations).
    std::vector<std::string> keys = expected;
    // "extra" is an attribute on every shadowed kind; "missing" is held nowhere and must read as
    // null.
    keys.insert(keys.end(), {"extra", "missing"});
    for (const std::string& key : keys) {
      const json::Value* in_item = item.find(key);
      // record_field maps a key to where the reader looks for it. The read must equal the item's
      // value, or null when the item lacks the key.
      EXPECT_EQ(reader.member(r, record_field(c.kind, key), key), in_item ? *in_item : json::Value()) << key;
    }
    // For a relation, a name the row does not list maps to Absent, because relations have no
    // attributes. For every other kind it maps to Attribute.
    const RecordField unlisted = c.kind == RecordKind::Relation ? RecordField::Absent : RecordField::Attribute;
    EXPECT_EQ(record_field(c.kind, "extra"), unlisted);
  }
}

// A member's type in the table is what the in-place readers make of it:
// an identifier they spell, a text they read as it is (which a text column
// then covers), or another value. An attribute may be a text.
TEST_F(RecordKinds, EveryMembersTypeIsHowTheReadersReadIt) {
  // Checks that each member's declared type matches what the in-place readers return for it.
  RecordReader reader(graph);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collection);
    const json::Value item = c.item();
    const RecordRef r = record(c);
    for (const RecordMember& m : record_kind_row(c.kind).members) {
      const std::string key(m.name);
      // Looking a member up by name and by field must both return the row's own entry, so names
      // and fields are each unique within a row.
      EXPECT_EQ(record_member(c.kind, m.name), &m) << key;
      EXPECT_EQ(record_member(c.kind, m.field), &m) << key;
      const json::Value* in_item = item.find(m.name);
      ASSERT_TRUE(in_item) << key;
      const Uuid* id = reader.uuid(r, m.field);
      // uuid returns a pointer exactly for Identifier members, and that id must spell as the
      // item's string.
      EXPECT_EQ(id != nullptr, m.type() == MemberType::Identifier) << key;
      if (id) EXPECT_EQ(json::Value(id->to_string()), *in_item) << key;
      EXPECT_EQ(has_text_column(c.kind, m.name), m.type() == MemberType::Text) << key;
      if (m.type() == MemberType::Text) {
        // 36 chars hold a UUID's hyphenated spelling, the longest text the reader may write into
        // the buffer.
        char buffer[36];
        std::string_view text;
        ASSERT_TRUE(reader.text(r, m.field, m.name, buffer, text)) << key;
        EXPECT_EQ(json::Value(std::string(text)), *in_item) << key;
      }
    }
    // Attributes and absent names have no member entry. Every kind except relations still has a
    // text column for an attribute such as "extra".
    EXPECT_EQ(record_member(c.kind, "extra"), nullptr);
    EXPECT_EQ(record_member(c.kind, RecordField::Attribute), nullptr);
    EXPECT_EQ(record_member(c.kind, RecordField::Absent), nullptr);
    EXPECT_EQ(has_text_column(c.kind, "extra"), c.kind != RecordKind::Relation);
  }
}

// Checks that each collection name selects its kind, its item name and its records.
TEST_F(RecordKinds, EveryRowsNamesSelectItsKind) {
  struct Name {
    std::string collection;
    RecordKind kind;
    std::string item_name;
    size_t items;
  };
  std::vector<Name> names;
  // Each case's collection is expected to resolve to all records of its kind, in graph order.
  for (const Case& c : cases) names.push_back({c.collection, c.kind, c.item_name, record_count(graph, c.kind)});
  // The filter after the colon matches entity names case-sensitively: "Order" finds the one
  // instance and "order" finds none.
  names.push_back({"entity_instances:Order", RecordKind::EntityInstance, "entity_instance", 1});
  names.push_back({"entity_instances:order", RecordKind::EntityInstance, "entity_instance", 0});
  for (const Name& n : names) {
    SCOPED_TRACE(n.collection);
    const Expression collection = Expression::variable(n.collection);
    auto records = RecordCollection::of(collection);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->kind, n.kind);
    EXPECT_EQ(implicit_item_name(collection), n.item_name);
    auto items = resolve_collection(collection, graph);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), n.items);
    // The first resolved item must be the same value the reader builds for record 0 of that kind.
    if (n.items) EXPECT_EQ(items->front(), RecordReader(graph).whole(record_at(graph, n.kind, 0)));
  }
  // Capitalised, singular and unrelated names are not collections. They fall back to the generic
  // item name.
  for (const char* other : {"Flows", "flow", "entity_instance", "roles", "item"}) {
    const Expression collection = Expression::variable(other);
    EXPECT_FALSE(RecordCollection::of(collection)) << other;
    EXPECT_EQ(implicit_item_name(collection), kValueItemName) << other;
  }
}

}  // namespace
}  // namespace mq
