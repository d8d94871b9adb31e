#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "projection/protobuf/export.h"
#include "projection/protobuf/imports.h"
#include "projection/protobuf/naming.h"
#include "projection/protobuf/render.h"
#include "units/unit_registry.h"

namespace mq::projection::protobuf {
namespace {

TEST(ProtoNaming, EveryNamingExample) {
  struct Row { std::string in; const char* rule; std::string out; };
  const std::vector<Row> rows = {
      {"orderId", "field", "order_id"},       {"XMLParser", "field", "xmlparser"},
      {"created_at", "field", "created_at"},  {"v2Api", "field", "v2_api"},
      {"Order Item", "field", "order_item"},  {"", "field", ""},
      {"___", "field", ""},                   {"ÀBC", "field", "àbc"},
      {"aÉ", "field", "a_é"},                 {"a-_-b", "field", "a_b"},
      {"OrderLine", "snake", "order_line"},   {"IDCode", "snake", "idcode"},
      {"Order Line", "snake", "order__line"}, {"isOpen", "snake", "is_open"},
      {"___", "snake", ""},                   {"2fa", "snake", "2fa"},
      {"order item", "type", "OrderItem"},    {"order_item", "type", "OrderItem"},
      {"3d model", "type", "Qel3dModel"},     {"message", "type", "QelMessage"},
      {"Int32", "type", "QelInt32"},          {"!!!", "type", "QelUnnamed"},
      {"Café", "type", "Caf"},                {"MESSAGE", "type", "QelMESSAGE"},
      {"2fa", "type", "Qel2fa"},              {"Éclair", "type", "Qelclair"},
      {"日本", "type", "Qel"},                {"order line", "type", "OrderLine"},
      {"ß", "cap", "SS"},                     {"éa", "cap", "Éa"},
      {"abc", "cap", "Abc"},                  {"", "cap", ""},
  };
  for (const Row& r : rows) {
    const std::string rule = r.rule;
    const std::string got = rule == "field"   ? proto_field_name(r.in)
                            : rule == "snake" ? to_snake_case(r.in)
                            : rule == "type"  ? proto_type_name(r.in)
                                              : capitalize_first(r.in);
    EXPECT_EQ(got, r.out) << rule << " of " << r.in;
  }
}

TEST(ProtoNaming, ScalarForJsonValue) {
  EXPECT_EQ(render_proto_type(scalar_for_json_value(true)), "bool");
  EXPECT_EQ(render_proto_type(scalar_for_json_value(-3)), "int64");
  EXPECT_EQ(render_proto_type(scalar_for_json_value(json::Value(18446744073709551615ull))), "int64");
  EXPECT_EQ(render_proto_type(scalar_for_json_value(1.5)), "double");
  for (const json::Value& v : {json::Value(nullptr), json::Value("x"), json::Value(json::Array{}),
                               json::Value(json::Object{})}) {
    EXPECT_EQ(render_proto_type(scalar_for_json_value(v)), "string");
  }
}

ProtoField field(std::string name, ProtoFieldType type, uint32_t number) {
  ProtoField f;
  f.name = std::move(name);
  f.type = std::move(type);
  f.number = number;
  return f;
}

TEST(ProtoRender, MessagesEnumsAndTypes) {
  EXPECT_EQ(render_proto_message(ProtoMessage::make("X")), "message X {\n}\n");

  ProtoMessage m = ProtoMessage::make("Outer");
  m.comments = {"top"};
  m.reserved_numbers = {2, 15};
  m.reserved_names = {"old", "gone"};
  ProtoEnum e{"E", {{"E_UNSPECIFIED", 0}, {"E_NEG", -1}}, {"an enum"}};
  m.enums.push_back(e);
  ProtoMessage inner = ProtoMessage::make("M");
  inner.fields.push_back(field("x", ProtoFieldType::scalar(ProtoScalar::Int32), 1));
  m.nested.push_back(inner);
  ProtoField tags = field("tags", ProtoFieldType::scalar(ProtoScalar::String), 4);
  tags.optional = tags.repeated = true;
  tags.comments = {"a", "b"};
  m.fields.push_back(tags);
  m.fields.push_back(field("orders", ProtoFieldType::map(ProtoFieldType::scalar(ProtoScalar::String),
                                                         ProtoFieldType::named("Order")),
                           5));
  EXPECT_EQ(render_proto_message(m),
            "// top\n"
            "message Outer {\n"
            "  reserved 2, 15;\n"
            "  reserved \"old\", \"gone\";\n"
            "  // an enum\n"
            "  enum E {\n"
            "    E_UNSPECIFIED = 0;\n"
            "    E_NEG = -1;\n"
            "  }\n"
            "  message M {\n"
            "    int32 x = 1;\n"
            "  }\n"
            "  optional repeated string tags = 4; // a; b\n"
            "  map<string, Order> orders = 5;\n"
            "}\n");
}

TEST(ProtoImports, WellKnownTypesOnceAndSorted) {
  ProtoFile file;
  file.imports = {"z/last.proto", "a/first.proto"};
  ProtoMessage m = ProtoMessage::make("A");
  m.fields.push_back(field("t1", ProtoFieldType::message("google.protobuf.Timestamp"), 1));
  m.fields.push_back(field("t2", ProtoFieldType::message("google.protobuf.Timestamp"), 2));
  m.fields.push_back(field("local", ProtoFieldType::message("Timestamp"), 3));
  m.fields.push_back(field("named", ProtoFieldType::named("google.protobuf.Any"), 4));
  m.fields.push_back(field("map", ProtoFieldType::map(ProtoFieldType::scalar(ProtoScalar::String),
                                                      ProtoFieldType::message("google.protobuf.Empty")),
                           5));
  ProtoMessage nested = ProtoMessage::make("N");
  nested.fields.push_back(field("v", ProtoFieldType::message("google.protobuf.Value"), 1));
  nested.fields.push_back(field("l", ProtoFieldType::message("google.protobuf.ListValue"), 2));
  m.nested.push_back(nested);
  file.messages.push_back(m);
  add_well_known_imports(file);
  EXPECT_EQ(file.imports, (std::vector<std::string>{"a/first.proto", "google/protobuf/struct.proto",
                                                    "google/protobuf/timestamp.proto", "z/last.proto"}));
  add_well_known_imports(file);
  EXPECT_EQ(file.imports.size(), 4u);
}

class ProtoExport : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("SOURCE_DATE_EPOCH"); }
  void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }
};

TEST_F(ProtoExport, OrderLineExampleAndHeader) {
  Graph g;
  Entity e("Order Line", "default");
  e.set_attribute("isOpen", true);
  ASSERT_TRUE(g.add_entity(e));
  EXPECT_EQ(*export_protobuf(g, {"com.example.model"}),
            "// Generated by QEL Projection Framework\n"
            "// Projection: \n"
            "// Source Namespace: \n"
            "// Generated At: \n"
            "// DO NOT EDIT - This file is auto-generated\n\n"
            "syntax = \"proto3\";\n\n"
            "package com.example.model;\n"
            "\n"
            "// QEL Entity: Order Line\n"
            "// Namespace: default\n"
            "message OrderLine {\n"
            "  string id = 1; // Unique identifier\n"
            "  string name = 2; // Entity name\n"
            "  optional bool is_open = 3;\n"
            "}\n");
}

TEST_F(ProtoExport, GeneratedAtFromSourceDateEpoch) {
  Graph g;
  struct Row { const char* value; std::string line; };
  const std::vector<Row> rows = {
      {"0", "1970-01-01T00:00:00+00:00"}, {"+5", "1970-01-01T00:00:05+00:00"}, {" 0", ""},
      {"1e3", ""}, {"9223372036854775808", ""}, {"", ""},
      {"253402300799", "9999-12-31T23:59:59+00:00"}, {"253402300800", ""}, {"-62167219201", ""},
  };
  for (const Row& r : rows) {
    setenv("SOURCE_DATE_EPOCH", r.value, 1);
    EXPECT_EQ(proto_generated_at(), r.line) << r.value;
  }
}

TEST_F(ProtoExport, GovernanceAndServices) {
  Graph g;
  Entity warehouse("Warehouse", "default"), factory("Factory", "default"), shop("Shop", "default");
  Resource steel("Steel", unit_for_symbol("kg"), "default");
  for (const Entity& e : {warehouse, factory, shop}) ASSERT_TRUE(g.add_entity(e));
  ASSERT_TRUE(g.add_resource(steel));
  Flow bidi(steel.id, warehouse.id, factory.id, *Decimal::parse("1"));
  bidi.set_attribute("streaming", "BIDI");
  Flow server(steel.id, shop.id, warehouse.id, *Decimal::parse("1"));
  server.set_attribute("streaming", "server_streaming");
  Flow client(steel.id, factory.id, warehouse.id, *Decimal::parse("1"));
  client.set_attribute("streaming", "clientstreaming");
  Flow numeric(steel.id, shop.id, factory.id, *Decimal::parse("1"));
  numeric.set_attribute("streaming", 3);
  for (const Flow& f : {bidi, server, client, numeric}) ASSERT_TRUE(g.add_flow(f));

  const std::string text = *export_protobuf(g, {"p", "", "demo", true, true});
  EXPECT_NE(text.find("// Projection: demo\n"), std::string::npos);
  // Messages in name order, governance and responses included.
  std::vector<std::string> messages;
  for (size_t at = text.find("\nmessage "); at != std::string::npos; at = text.find("\nmessage ", at + 1)) {
    messages.push_back(text.substr(at + 9, text.find(' ', at + 9) - at - 9));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Factory", "MetricEvent", "PolicyViolation", "Shop", "Steel",
                                                "SteelResponse", "Warehouse"}));
  EXPECT_NE(text.find("// gRPC service for Factory\nservice FactoryService {\n"
                      "  rpc ProcessSteel(stream Steel) returns (stream SteelResponse);\n"
                      "  rpc ProcessSteel_2(Steel) returns (SteelResponse);\n}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("service WarehouseService {\n"
                      "  rpc ProcessSteel(Steel) returns (stream SteelResponse);\n"
                      "  rpc ProcessSteel_2(stream Steel) returns (SteelResponse);\n}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("// Response message for ProcessSteel\nmessage SteelResponse {\n  bool success = 1;\n"
                      "  optional string message = 2;\n}\n"),
            std::string::npos);
  EXPECT_NE(text.find("// Represents a metric measurement event\nmessage MetricEvent {\n"
                      "  string metric_name = 1; // Name of the metric\n  double value = 2; // Measured value\n"
                      "  optional string unit = 3; // Unit of measurement\n"
                      "  string timestamp = 4; // When the measurement was taken\n}\n"),
            std::string::npos);
}

TEST_F(ProtoExport, NamesAreUniqueInTheirScope) {
  Graph g;
  Entity steel_entity("Steel", "default"), violation("Policy Violation", "default"), factory("Factory", "default");
  steel_entity.set_attribute("name", "x");
  steel_entity.set_attribute("café", 1);
  steel_entity.set_attribute("2fa", true);
  steel_entity.set_attribute("___", json::Array{});
  steel_entity.set_attribute("foo2", 1);
  steel_entity.set_attribute("Foo_2", 1);
  Resource steel("Steel", unit_for_symbol("kg"), "default");
  Entity hacked("X\nmessage Evil {}", "default");
  for (const Entity& e : {steel_entity, violation, factory, hacked}) ASSERT_TRUE(g.add_entity(e));
  ASSERT_TRUE(g.add_resource(steel));
  Flow a(steel.id, steel_entity.id, factory.id, *Decimal::parse("1"));
  Flow b(steel.id, violation.id, factory.id, *Decimal::parse("2"));
  ASSERT_TRUE(g.add_flow(a));
  ASSERT_TRUE(g.add_flow(b));

  const ProtoFile file = build_proto_file(g, {"p", "", "", true, true});
  std::vector<std::string> names;
  for (const ProtoMessage& m : file.messages) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Factory", "MetricEvent", "PolicyViolation", "PolicyViolation_2",
                                             "Steel", "SteelResponse", "Steel_2", "XMessageEvil"}));
  ASSERT_EQ(file.messages.size(), 8u);
  const ProtoMessage& steel_message = file.messages[4];
  std::vector<std::string> fields;
  for (const ProtoField& f : steel_message.fields) fields.push_back(f.name);
  // Keys in byte order: "2fa", "Foo_2", "___", "café", "foo2", "name".
  EXPECT_EQ(fields, (std::vector<std::string>{"id", "name", "_2fa", "foo_2", "field", "caf", "foo2_2", "name_2"}));
  ASSERT_EQ(file.services.size(), 1u);
  ASSERT_EQ(file.services[0].rpcs.size(), 1u);  // the repeat is dropped
  EXPECT_EQ(file.services[0].rpcs[0].request_type, "Steel_2");
  EXPECT_EQ(file.services[0].rpcs[0].response_type, "SteelResponse");
  EXPECT_EQ(file.services[0].rpcs[0].name, "ProcessSteel");

  const std::string text = *export_protobuf(
      g, {"p", "ns\nmessage Evil {}", std::string("pr\r\nmessage Evil2 {}\0", 21), false, false});
  EXPECT_NE(text.find("// Projection: pr  message Evil2 {} \n"), std::string::npos);
  EXPECT_EQ(text.find("\nmessage Evil"), std::string::npos) << text;
  EXPECT_NE(text.find("// Source Namespace: ns message Evil {}\n"), std::string::npos);
}

TEST_F(ProtoExport, NamesPythonModulesTakeAreRespelled) {
  // DESCRIPTOR is the _pb2 module's file descriptor; None no generated
  // module can write as a message's name.
  Graph g;
  Entity descriptor("DESCRIPTOR", "default"), none("none", "default"), shop("Shop", "default");
  Resource none_resource("None", unit_for_symbol("kg"), "default");
  for (const Entity& e : {descriptor, none, shop}) ASSERT_TRUE(g.add_entity(e));
  ASSERT_TRUE(g.add_resource(none_resource));
  ASSERT_TRUE(g.add_flow(Flow(none_resource.id, descriptor.id, shop.id, *Decimal::parse("1"))));
  const ProtoFile file = build_proto_file(g, {"p", "", "", false, true});
  std::vector<std::string> names;
  for (const ProtoMessage& m : file.messages)
    names.push_back(m.name + " / " + (m.comments.empty() ? "(none)" : m.comments[0]));
  EXPECT_EQ(names, (std::vector<std::string>{"DESCRIPTOR_2 / QEL Entity: DESCRIPTOR",
                                             "NoneResponse / Response message for ProcessNone",
                                             "None_2 / QEL Entity: none", "None_3 / QEL Resource: None",
                                             "Shop / QEL Entity: Shop"}));
  ASSERT_EQ(file.services.size(), 1u);
  ASSERT_FALSE(file.services[0].rpcs.empty());
  EXPECT_EQ(file.services[0].rpcs[0].request_type, "None_3");
  // Names that only resemble them stay as they are.
  Graph plain;
  for (const char* name : {"Descriptor", "NONE", "Nones", "DESCRIPTOR2"})
    ASSERT_TRUE(plain.add_entity(Entity(name, "default")));
  names.clear();
  for (const ProtoMessage& m : build_proto_file(plain, {"p", "", "", false, false}).messages) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"DESCRIPTOR2", "Descriptor", "NONE", "Nones"}));
}

TEST_F(ProtoExport, MessageAndServiceNamesDifferBeyondCase) {
  // The _pb2 module binds "_" + each name in upper case as well.
  Graph g;
  Entity order("Order", "default"), upper("ORDER", "default"), lower("oRDER", "default"), shop("Shop", "default"),
      shop_upper("SHOP", "default");
  for (const Entity& e : {order, upper, lower, shop, shop_upper}) ASSERT_TRUE(g.add_entity(e));
  Resource steel("Steel", unit_for_symbol("kg"), "default"), steel_upper("STEEL", unit_for_symbol("kg"), "default");
  ASSERT_TRUE(g.add_resource(steel));
  ASSERT_TRUE(g.add_resource(steel_upper));
  ASSERT_TRUE(g.add_flow(Flow(steel.id, order.id, shop.id, *Decimal::parse("1"))));
  ASSERT_TRUE(g.add_flow(Flow(steel_upper.id, order.id, shop_upper.id, *Decimal::parse("1"))));
  const ProtoFile file = build_proto_file(g, {"p", "", "", false, true});
  std::vector<std::string> names;
  for (const ProtoMessage& m : file.messages) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ORDER_2", "ORDER_3", "Order", "SHOP_2", "STEELResponse", "STEEL_2",
                                             "Shop", "Steel", "SteelResponse_2"}));
  ASSERT_EQ(file.services.size(), 2u);
  EXPECT_EQ(file.services[0].name, "SHOPService");
  EXPECT_EQ(file.services[1].name, "ShopService_2");
  ASSERT_FALSE(file.services[1].rpcs.empty());
  EXPECT_EQ(file.services[1].rpcs[0].response_type, "SteelResponse_2");
}

TEST_F(ProtoExport, RpcsNeedTheirResourceMessage) {
  // The flow is in the filtered namespace, its resource is not: no rpc may
  // name a message the file does not define.
  Graph g;
  Entity a("A", "sales"), b("B", "sales");
  Resource steel("Steel", unit_for_symbol("kg"), "stock");
  ASSERT_TRUE(g.add_entity(a));
  ASSERT_TRUE(g.add_entity(b));
  ASSERT_TRUE(g.add_resource(steel));
  Flow f(steel.id, a.id, b.id, *Decimal::parse("1"));
  f.ns = "sales";
  ASSERT_TRUE(g.add_flow(f));
  EXPECT_TRUE(build_proto_file(g, {"p", "sales", "", false, true}).services.empty());
  EXPECT_EQ(build_proto_file(g, {"p", "", "", false, true}).services.size(), 1u);
}

TEST_F(ProtoExport, NamespaceFilterKeepsGovernance) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("A", "default")));
  const std::string text = *export_protobuf(g, {"p", "other", "", true, false});
  EXPECT_NE(text.find("// Source Namespace: other\n"), std::string::npos);
  EXPECT_EQ(text.find("message A "), std::string::npos);
  EXPECT_NE(text.find("package p;\n\n// Represents a policy violation event\nmessage PolicyViolation {"),
            std::string::npos);
  Graph empty;
  // The empty package is no package statement.
  const std::string empty_text = *export_protobuf(empty, {""});
  EXPECT_TRUE(empty_text.ends_with("auto-generated\n\nsyntax = \"proto3\";\n")) << empty_text;
  const std::string unpackaged = *export_protobuf(g, {"", "other", "", true, false});
  EXPECT_NE(unpackaged.find("syntax = \"proto3\";\n\n// Represents a policy violation event\n"), std::string::npos);
}

TEST_F(ProtoExport, PackageIsADottedIdentifierOrRefused) {
  Graph g;
  ASSERT_TRUE(g.add_entity(Entity("A", "default")));
  for (const char* ok : {"p", "com.example.model", "_a._b1", "A_1.b2.C"}) {
    auto text = export_protobuf(g, {ok});
    ASSERT_TRUE(text) << ok;
    EXPECT_NE(text->find(std::string("\npackage ") + ok + ";\n"), std::string::npos) << ok;
  }
  for (const char* refused : {"acme; option java_package = \"evil\"; //", "a-b", "caf\xC3\xA9", "1a", "a.1b", ".a",
                              "a.", "a..b", "a b", "a\nmessage X {}", " a"}) {
    auto text = export_protobuf(g, {refused});
    ASSERT_FALSE(text) << refused;
    EXPECT_TRUE(text.error().message().starts_with("package must be a dotted identifier")) << text.error().message();
  }
  // protoc's limit on the package's length.
  const std::string longest = std::string(255, 'a') + "." + std::string(255, 'b');
  ASSERT_TRUE(export_protobuf(g, {longest}));
  for (const std::string& refused : {longest + "c", std::string(600, 'a')}) {
    auto text = export_protobuf(g, {refused});
    ASSERT_FALSE(text) << refused.size();
    EXPECT_EQ(text.error().message(), "package must be at most 511 characters long");
  }
}

}  // namespace
}  // namespace mq::projection::protobuf
