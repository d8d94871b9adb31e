/*
 * Checks the graph's validation of entity instances against their entity contracts. Each test
 * builds a graph, stores instances with `insert_unchecked` so that invalid data can be held, and
 * compares the complete ordered list of messages from `validate_entity_instances` with an expected
 * list. Further tests drive `EntityInstanceChecker` one instance at a time and `check_field_value`
 * one value at a time. The last test uses `TableProbes` to show that enum lookups do not grow with
 * the number of members.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/instance_validation.h"
#include "support/json_read.h"
#include "support/table_probes.h"

namespace mq {
namespace {

using K = FieldConstraint::Kind;

// Dereferences the parse result directly, so every JSON text in these tests is expected to parse.
json::Value js(const char* text) { return *json::parse(text); }
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Fields are required unless `optional` is true, and carry no constraints unless `cs` gives some.
FieldDeclaration field(std::string name, FieldType type, std::vector<FieldConstraint> cs = {}, bool optional = false) {
  return FieldDeclaration{std::move(name), std::move(cs), std::move(type), std::nullopt, optional};
}

// Success maps to an empty list, so a valid graph compares equal to `{}` and a failing one to its
// exact messages.
std::vector<std::string> messages_of(const Graph& g) {
  auto r = g.validate_entity_instances();
  return r ? std::vector<std::string>{} : r.error();
}

// A typed Product entity whose fields carry one constraint kind each, a
// typed Order referring to products by key, an untyped Tag referred to by
// name, and an enum.
struct Model {
  Graph g;
  Entity product{"Product", "shop"};
  Entity order{"Order", "shop"};
  Entity tag{"Tag", "shop"};
  // Three capital letters; `code` refers to it by id, and the messages name it as 'Sku'.
  Pattern sku = *Pattern::create("Sku", "shop", "^[A-Z]{3}$");
  // An id that is never added to the graph, so the `legacy` constraint points at a pattern that
  // does not exist.
  Uuid missing_pattern = concept_id("shop", "Gone");

  Model() {
    EXPECT_TRUE(g.add_entity(product));
    EXPECT_TRUE(g.add_entity(order));
    EXPECT_TRUE(g.add_entity(tag));
    EXPECT_TRUE(g.add_pattern(sku));
    // Member names are Red and Blue, and their wire values are red and blue; p4's "Red" is
    // rejected, so values are matched against wires.
    g.insert_unchecked(EnumContract{"shop.enum.Color", "Color", {{"Red", "red"}, {"Blue", "blue"}}});
    // Product is keyed by `code`, which Order's `item` field uses to refer to a product. Each
    // field carries one kind of constraint, so each message in the expected list can be traced to
    // one rule.
    g.insert_unchecked(EntityContract{
        "Product",
        "code",
        {
            field("code", FieldType::scalar(ScalarType::String),
                  {FieldConstraint::pattern_ref(sku.id()), FieldConstraint::count_bound(K::MaxLength, 3)}),
            field("price", FieldType::scalar(ScalarType::Decimal),
                  {FieldConstraint::decimal_bound(K::Min, dec("10")), FieldConstraint::decimal_bound(K::Max, dec("100"))}),
            field("rating", FieldType::scalar(ScalarType::Int),
                  {FieldConstraint::decimal_bound(K::ExclusiveMin, dec("0")),
                   FieldConstraint::decimal_bound(K::ExclusiveMax, dec("5"))}),
            field("title", FieldType::scalar(ScalarType::String), {FieldConstraint::count_bound(K::MinLength, 2)}),
            field("tags", FieldType::list(FieldType::entity_ref(tag.id)),
                  {FieldConstraint::count_bound(K::MinItems, 1), FieldConstraint::count_bound(K::MaxItems, 2)}, true),
            field("color", FieldType::enumeration("shop.enum.Color"), {}, true),
            field("weight", FieldType::quantity(concept_id("shop", "kg")), {}, true),
            field("since", FieldType::scalar(ScalarType::Timestamp), {}, true),
            field("ref", FieldType::scalar(ScalarType::Uuid), {}, true),
            field("legacy", FieldType::scalar(ScalarType::String), {FieldConstraint::pattern_ref(missing_pattern)}, true),
            field("active", FieldType::scalar(ScalarType::Bool), {}, true),
        },
        product.id});
    // Both fields are required; `item` names a Product by its key text.
    g.insert_unchecked(EntityContract{
        "Order", "number",
        {field("number", FieldType::scalar(ScalarType::Int)), field("item", FieldType::entity_ref(product.id))},
        order.id});
  }

  // Copies every member of the JSON object into an instance of `type` in namespace `ns`. Passing a
  // namespace without that entity produces the missing-entity case.
  void instance(const char* name, const char* type, const char* fields, const char* ns = "shop") {
    Instance i(name, type, ns);
    json::Value parsed = js(fields);
    for (auto& [k, v] : parsed.as_object()) i.set_field(k, v);
    g.insert_unchecked(std::move(i));
  }
};

// Messages follow instance insertion order. Within an instance, field messages follow contract
// field order, with a missing required field reported at its own position. Unknown fields come
// next, sorted (a before b although the text gives b first). A duplicate key is reported last, and
// it pairs the instance with the previous holder of that key: p5 pairs with p3, not p1.
TEST(InstanceValidation, CollectsEveryMessageInOrder) {
  Model m;
  // Tag has no contract, so tags are referred to by instance name. "red" resolves, and "blue"
  // (used by p4) does not.
  m.instance("red", "Tag", "{}");
  // Valid in every field, so it yields no messages; it becomes the first holder of key "ABC".
  m.instance("p1", "Product",
             R"({"code":"ABC","price":50,"rating":3,"title":"ok","tags":["red"],"color":"red",)"
             R"("weight":{"value":"5","unit":"kg"},"since":"2024-01-01T00:00:00Z",)"
             R"("ref":"07342664-9f2f-5afc-8222-ce5de9c154bf","active":true})");
  // Breaks nearly every constraint. `rating` 5 fails because 5 is not less than the exclusive
  // maximum 5, and `price` 9.5 is below 10.
  m.instance("p2", "Product",
             R"({"code":"abcd","price":9.5,"rating":5,"title":"x","tags":[],"legacy":"z","b":1,"a":2})");
  // The two-character title passes min_length 2. Three identical tags are not flagged as
  // duplicates; only their count of 3, above max_items 2, is reported.
  m.instance("p3", "Product", R"({"code":"ABC","price":101,"rating":0,"title":"\u00e9\u00e9","tags":["red","red","red"]})");
  // `code` 7 fails its string type and gets no pattern message. The numeric string "12" is not a
  // decimal. 5.0 passes the int type, but its exclusive_max message keeps the text "5.0".
  m.instance("p4", "Product", R"({"code":7,"price":"12","rating":5.0,"title":"ok","tags":["blue"],"color":"Red"})");
  // Non-string values fail their scalar types. The missing `title` is reported between `rating`
  // and `weight`, in contract order.
  m.instance("p5", "Product", R"({"code":"ABC","price":"cheap","rating":"5","weight":{"value":"five","unit":"kg"},)"
                              R"("since":"yesterday","ref":"nope","active":"yes"})");
  // Resolves to p1 through Product's key.
  m.instance("o1", "Order", R"({"number":1,"item":"ABC"})");
  // Dangles, and it also repeats o1's key 1, so it gets two messages.
  m.instance("o2", "Order", R"({"number":1,"item":"ZZZ"})");
  // Without `number` there is no key to compare, so only the missing field is reported.
  m.instance("o3", "Order", R"({"item":"ABC"})");
  // No Product exists in 'elsewhere'; only the missing entity is reported, and no field checks
  // follow.
  m.instance("stray", "Product", "{}", "elsewhere");

  const std::string p2 = "Entity instance 'p2' field ";
  const std::string p3 = "Entity instance 'p3' field ";
  const std::string p4 = "Entity instance 'p4' field ";
  const std::string p5 = "Entity instance 'p5' field ";
  const std::vector<std::string> expected = {
      p2 + "'code' violates its pattern constraint: value 'abcd' does not match pattern 'Sku'",
      p2 + "'code' violates its max_length constraint: length 4 is above 3",
      p2 + "'price' violates its min constraint: 9.5 is below 10",
      p2 + "'rating' violates its exclusive_max constraint: 5 is not less than 5",
      p2 + "'title' violates its min_length constraint: length 1 is below 2",
      p2 + "'tags' violates its min_items constraint: item count 0 is below 1",
      p2 + "'legacy' violates its pattern constraint: pattern " + m.missing_pattern.to_string() +
          " is missing from the graph",
      "Entity instance 'p2' has unknown field 'a' for typed entity 'Product'",
      "Entity instance 'p2' has unknown field 'b' for typed entity 'Product'",
      p3 + "'price' violates its max constraint: 101 is above 100",
      p3 + "'rating' violates its exclusive_min constraint: 0 is not greater than 0",
      p3 + "'tags' violates its max_items constraint: item count 3 is above 2",
      "Entity key field 'code' must be unique for entity 'Product': instances 'p1' and 'p3' both use \"ABC\"",
      p4 + "'code' does not satisfy its string type",
      p4 + "'price' does not satisfy its decimal type",  // a numeric string is not a decimal
      p4 + "'rating' violates its exclusive_max constraint: 5.0 is not less than 5",
      p4 + "'tags' list element 0 contains dangling typed reference \"blue\" to entity " + m.tag.id.to_string(),
      p4 + "'color' value 'Red' is not a member of enum 'Color'",
      p5 + "'price' does not satisfy its decimal type",
      p5 + "'rating' does not satisfy its int type",
      "Entity instance 'p5' is missing required field 'title' of entity 'Product'",
      p5 + "'weight' must have a decimal quantity value",
      p5 + "'since' does not satisfy its timestamp type",
      p5 + "'ref' does not satisfy its uuid type",
      p5 + "'active' does not satisfy its bool type",
      "Entity key field 'code' must be unique for entity 'Product': instances 'p3' and 'p5' both use \"ABC\"",
      "Entity instance 'o2' field 'item' contains dangling typed reference \"ZZZ\" to entity " +
          m.product.id.to_string(),
      "Entity key field 'number' must be unique for entity 'Order': instances 'o1' and 'o2' both use 1",
      "Entity instance 'o3' is missing required field 'number' of entity 'Order'",
      "Entity instance 'stray' references missing entity 'Product' in namespace 'elsewhere'",
  };
  // Compares the whole vector, so both the count and the order of the messages matter.
  EXPECT_EQ(messages_of(m.g), expected);
}

// Key values are told apart by kind as well as text: a string key is named
// only by that string, a number key only by an equal number, and a repeated
// key is reported with its JSON text.
TEST(InstanceValidation, KeysAreMatchedByKindAndText) {
  Graph g;
  Entity item("Item", "default"), box("Box", "default");
  ASSERT_TRUE(g.add_entity(item));
  ASSERT_TRUE(g.add_entity(box));
  // The key is a string field, yet non-string keys still take part in the duplicate check, as i2
  // and i5 show.
  g.insert_unchecked(EntityContract{"Item", "code", {field("code", FieldType::scalar(ScalarType::String))}, item.id});
  g.insert_unchecked(EntityContract{
      "Box", "id", {field("id", FieldType::scalar(ScalarType::String)), field("item", FieldType::entity_ref(item.id))},
      box.id});
  auto add = [&](const char* name, const char* type, const char* fields) {
    Instance i(name, type, "default");
    json::Value parsed = js(fields);
    for (auto& [k, v] : parsed.as_object()) i.set_field(k, v);
    g.insert_unchecked(std::move(i));
  };
  // "7" and 7 are distinct keys. i1 and i6 collide on "7", and i2 and i5 collide on 7. The text
  // a"b collides between i3 and i4 and is reported in its escaped JSON form.
  add("i1", "Item", R"({"code":"7"})");
  add("i2", "Item", R"({"code":7})");
  add("i3", "Item", R"({"code":"a\"b"})");
  add("i4", "Item", R"({"code":"a\"b"})");
  add("i5", "Item", R"({"code":7})");
  add("i6", "Item", R"({"code":"7"})");
  // b1 and b2 find i1 and i2 by matching kind, and b4 finds i3 by its escaped text. 7.5 equals no
  // number key, and "a" is not a complete key, so b3 and b5 dangle.
  add("b1", "Box", R"({"id":"b1","item":"7"})");
  add("b2", "Box", R"({"id":"b2","item":7})");
  add("b3", "Box", R"({"id":"b3","item":7.5})");
  add("b4", "Box", R"({"id":"b4","item":"a\"b"})");
  add("b5", "Box", R"({"id":"b5","item":"a"})");
  const std::string to_item = " to entity " + item.id.to_string();
  EXPECT_EQ(messages_of(g), (std::vector<std::string>{
                                "Entity instance 'i2' field 'code' does not satisfy its string type",
                                "Entity key field 'code' must be unique for entity 'Item': instances 'i3' and 'i4' both "
                                "use \"a\\\"b\"",
                                "Entity instance 'i5' field 'code' does not satisfy its string type",
                                "Entity key field 'code' must be unique for entity 'Item': instances 'i2' and 'i5' both "
                                "use 7",
                                "Entity key field 'code' must be unique for entity 'Item': instances 'i1' and 'i6' both "
                                "use \"7\"",
                                "Entity instance 'b3' field 'item' contains dangling typed reference 7.5" + to_item,
                                "Entity instance 'b5' field 'item' contains dangling typed reference \"a\"" + to_item,
                            }));
}

// Checked one at a time as they are added, instances can name instances
// added after the first lookup built the indexes; the last instance's
// messages are those of validating the whole graph.
TEST(InstanceValidation, CheckerSeesInstancesAddedAfterItsIndexes) {
  Graph g;
  Entity item("Item", "default"), box("Box", "default"), tag("Tag", "default");
  for (const Entity* e : {&item, &box, &tag}) ASSERT_TRUE(g.add_entity(*e));
  g.insert_unchecked(EntityContract{"Item", "code", {field("code", FieldType::scalar(ScalarType::String))}, item.id});
  g.insert_unchecked(EntityContract{"Box",
                                    "id",
                                    {field("id", FieldType::scalar(ScalarType::String)),
                                     field("item", FieldType::entity_ref(item.id)),
                                     field("tag", FieldType::entity_ref(tag.id))},
                                    box.id});
  // Built before any instance exists; the indexes are filled at its first lookup.
  EntityInstanceChecker checker(g);
  auto add = [&](const char* name, const char* type, const char* fields) -> std::vector<std::string> {
    Instance i(name, type, "default");
    json::Value parsed = js(fields);
    for (auto& [k, v] : parsed.as_object()) i.set_field(k, v);
    Uuid id = i.id;
    g.insert_unchecked(std::move(i));
    // `i` has been moved into the graph, so the stored copy is looked up by the id kept before the
    // move.
    const Instance* stored = g.get_entity_instance(id);
    if (!stored) {
      ADD_FAILURE() << name << " is not in the graph";
      return {"(not in the graph)"};
    }
    return checker.check(*stored);
  };
  using Messages = std::vector<std::string>;
  EXPECT_EQ(add("t1", "Tag", "{}"), Messages{});
  EXPECT_EQ(add("i1", "Item", R"({"code":"a"})"), Messages{});
  // The first lookups happen here, through `item` and `tag`.
  EXPECT_EQ(add("b1", "Box", R"({"id":"b1","item":"a","tag":"t1"})"), Messages{});
  // Added after the indexes exist; b2 must still resolve "b" and t2.
  EXPECT_EQ(add("i2", "Item", R"({"code":"b"})"), Messages{});
  EXPECT_EQ(add("t2", "Tag", "{}"), Messages{});
  EXPECT_EQ(add("b2", "Box", R"({"id":"b2","item":"b","tag":"t2"})"), Messages{});
  // Reuses b2's key, names an Item that does not exist, and names b1, a Box, through a field that
  // refers to Tags.
  auto last = add("b3", "Box", R"({"id":"b2","item":"c","tag":"b1"})");
  EXPECT_EQ(last, (Messages{
                      "Entity instance 'b3' field 'item' contains dangling typed reference \"c\" to entity " +
                          item.id.to_string(),
                      "Entity instance 'b3' field 'tag' contains dangling typed reference \"b1\" to entity " +
                          tag.id.to_string(),
                      "Entity key field 'id' must be unique for entity 'Box': instances 'b2' and 'b3' both use \"b2\"",
                  }));
  // Every earlier instance is valid, so whole-graph validation yields exactly b3's messages.
  EXPECT_EQ(messages_of(g), last);
}

// From 16k instances on, the checks look their index slots up ahead; the
// messages are the same.
TEST(InstanceValidation, LargeGraphsGiveTheSameMessages) {
  Graph g;
  Entity node("Node", "default");
  ASSERT_TRUE(g.add_entity(node));
  g.insert_unchecked(EntityContract{
      "Node", "code",
      {field("code", FieldType::scalar(ScalarType::String)), field("next", FieldType::entity_ref(node.id), {}, true)},
      node.id});
  // Above the 16k threshold described in the comment above.
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    Instance inst("n" + std::to_string(i), "Node", "default");
    // n5000 repeats the key of n4999, so no node has n5001's next; nor n7000's.
    inst.set_field("code", json::Value("c" + std::to_string(i == 5000 ? 4999 : i)));
    // Each node points at the code of the node before it. For n5001 that code is c5000, which no
    // node has, and for n7000 it is c20000, which is beyond the last code, c19999.
    if (i > 0) inst.set_field("next", json::Value("c" + std::to_string(i == 7000 ? n : i - 1)));
    g.insert_unchecked(std::move(inst));
  }
  // The duplicate is reported at n5000, before the dangling references of n5001 and n7000,
  // following instance order.
  EXPECT_EQ(messages_of(g),
            (std::vector<std::string>{
                "Entity key field 'code' must be unique for entity 'Node': instances 'n4999' and 'n5000' both use "
                "\"c4999\"",
                "Entity instance 'n5001' field 'next' contains dangling typed reference \"c5000\" to entity " +
                    node.id.to_string(),
                "Entity instance 'n7000' field 'next' contains dangling typed reference \"c20000\" to entity " +
                    node.id.to_string(),
            }));
}

// An entity without a contract accepts any fields; the only check is that the entity itself
// exists.
TEST(InstanceValidation, UntypedEntitiesOnlyNeedTheirEntity) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("Customer", "default")));
  Instance free("alice", "Customer", "default");
  free.set_field("anything", js(R"({"x":[1,2]})"));
  g.insert_unchecked(free);
  EXPECT_TRUE(g.validate_entity_instances());
  // No Ghost entity is added, so the one message names the entity and namespace.
  g.insert_unchecked(Instance("bob", "Ghost", "default"));
  EXPECT_EQ(messages_of(g), (std::vector<std::string>{
                                "Entity instance 'bob' references missing entity 'Ghost' in namespace 'default'"}));
}

TEST(InstanceValidation, ValueChecks) {
  Graph g;
  // A null `fragment` means the value must be accepted; otherwise it is the exact message
  // expected.
  struct Row { FieldType type; const char* value; const char* fragment; };
  // An int accepts an integral 5.0 but not a string or 5.5. The int64 range is enforced at both
  // ends: 2^63 fails, and -2^63 passes. A quantity is checked for an object shape, a decimal value
  // and a string unit. A list reports only its first bad element, index 1. A missing enum contract
  // is reported only for a string value, after the value passes the string wire check.
  const Row rows[] = {
      {FieldType::scalar(ScalarType::Int), "5.0", nullptr},
      {FieldType::scalar(ScalarType::Int), "\"5\"", "does not satisfy its int type"},
      {FieldType::scalar(ScalarType::Int), "5.5", "does not satisfy its int type"},
      {FieldType::scalar(ScalarType::Int), "9223372036854775808", "does not satisfy its int type"},
      {FieldType::scalar(ScalarType::Int), "-9223372036854775808", nullptr},
      {FieldType::scalar(ScalarType::Decimal), "\"5\"", "does not satisfy its decimal type"},
      {FieldType::scalar(ScalarType::String), "\"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\"", nullptr},
      {FieldType::quantity(Uuid{}), R"({"value":"5","unit":"kg"})", nullptr},
      {FieldType::quantity(Uuid{}), "5", "must be a quantity object"},
      {FieldType::quantity(Uuid{}), R"({"value":5,"unit":1})", "must have a string quantity unit"},
      {FieldType::list(FieldType::scalar(ScalarType::Int)), "[1,\"x\",\"y\"]",
       "list element 1 does not satisfy its int type"},
      {FieldType::list(FieldType::scalar(ScalarType::Int)), "{}", "must be a list"},
      {FieldType::enumeration("e.Missing"), "\"a\"", "references missing enum contract 'e.Missing'"},
      {FieldType::enumeration("e.Missing"), "1", "must be a string wire value of enum 'e.Missing'"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    auto out = check_field_value(g, r.type, js(r.value));
    if (r.fragment) {
      ASSERT_TRUE(out);
      EXPECT_EQ(*out, r.fragment);
    } else {
      // The stream operand is evaluated only when the expectation fails, which is when `out` holds
      // a message.
      EXPECT_FALSE(out) << *out;
    }
  }
  // three multi-byte characters satisfy max_length 3
  Graph typed;
  Entity e("Note", "default");
  ASSERT_TRUE(typed.add_entity(e));
  typed.insert_unchecked(EntityContract{
      "Note", "text",
      {field("text", FieldType::scalar(ScalarType::String), {FieldConstraint::count_bound(K::MaxLength, 3)})}, e.id});
  Instance n("n", "Note", "default");
  n.set_field("text", json::Value("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"));
  typed.insert_unchecked(n);
  EXPECT_TRUE(typed.validate_entity_instances());
}

// n instances holding one value of an enum of n members, one of them
// not a member: each value is looked up among the wires, which are filed
// once, not compared with every member (16 times the work at 4n).
TEST(InstanceValidation, EnumValuesAreLookedUpNotComparedWithEachMember) {
  // Every instance but t1 holds one of the last two wires, m(n-1) or m(n-2), so a member-by-member
  // scan would walk almost the whole enum for each value. t1 holds the member name "M1", which is
  // not a wire, and is the only failure.
  auto run = [](int n) {
    Graph g;
    Entity thing("Thing", "s");
    EXPECT_TRUE(g.add_entity(thing));
    std::vector<EnumMember> members;
    for (int i = 0; i < n; ++i) members.push_back({"M" + std::to_string(i), "m" + std::to_string(i)});
    g.insert_unchecked(EnumContract{"s.enum.E", "E", members});
    g.insert_unchecked(EntityContract{"Thing", "id",
                                      {field("id", FieldType::scalar(ScalarType::Int)),
                                       field("e", FieldType::enumeration("s.enum.E"))},
                                      thing.id});
    for (int i = 0; i < n; ++i) {
      Instance inst("t" + std::to_string(i), "Thing", "s");
      inst.set_field("id", json::Value(int64_t{i}));
      inst.set_field("e", json::Value(i == 1 ? std::string("M1") : "m" + std::to_string(n - 1 - i % 2)));
      // Each add, including t1's, is expected to succeed; the enum mismatch shows up only in the
      // validation below.
      EXPECT_TRUE(g.add_entity_instance(inst));
    }
    TableProbes probes;
    std::vector<std::string> messages;
    {
      // Only probes made while the tally is alive are counted, so building the graph is excluded.
      TableProbes::Tally tally(probes);
      messages = messages_of(g);
    }
    EXPECT_EQ(messages,
              std::vector<std::string>{"Entity instance 't1' field 'e' value 'M1' is not a member of enum 'E'"});
    return probes.probes;
  };
  // 1200 is four times 300. With lookups, probes grow about fourfold. Comparing each value with
  // each member would grow about sixteenfold, four times the values times four times the members,
  // so 4.5 times separates the two.
  const uint64_t small = run(300), large = run(1200);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, 4.5 * small) << small << " " << large;
}

}  // namespace
}  // namespace mq
