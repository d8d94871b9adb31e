#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "graph/attribute_columns.h"
#include "evaluation/columns_together.h"
#include "evaluation/records.h"
#include "evaluation/text_columns.h"

namespace mq {
namespace {

// Records whose attributes mix kinds across records: numbers at the
// integer edges, texts short, long, multibyte and with NULs, objects,
// absent members, and a text member with more distinct values than are
// coded.
Graph mixed_graph(size_t records) {
  Graph graph;
  const std::vector<json::Value> odd = {json::Value(uint64_t{1} << 53), json::Value((uint64_t{1} << 53) + 1),
                                        json::Value(-(int64_t{1} << 53) - 1), json::Value(2.5),
                                        json::Value("text"), json::Value(std::string("a\0b", 3)),
                                        json::Value("caf\u00e9 au lait, long enough"), json::Value(),
                                        json::Value(json::Object{{"n", 1}}), json::Value(true)};
  for (size_t i = 0; i < records; ++i) {
    Entity e("E" + std::to_string(i), "default");
    if (i % 7 != 3) e.set_attribute("a", odd[(i * 3) % odd.size()]);
    if (i % 5 != 1) e.set_attribute("b", json::Value(static_cast<int64_t>(i % 11) - 5));
    e.set_attribute("c", odd[(i * 7) % odd.size()]);
    e.set_attribute("d", json::Value("d" + std::to_string(i)));  // each its own
    for (int k = 0; k < static_cast<int>(i % 6); ++k) e.set_attribute("z" + std::to_string(k), json::Value(k));
    EXPECT_TRUE(graph.add_entity(e));
  }
  return graph;
}

void expect_same(const NumberColumn& a, const NumberColumn& b, const std::string& key) {
  ASSERT_EQ(a.values.size(), b.values.size()) << key;
  for (size_t i = 0; i < a.values.size(); ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(a.values[i]), std::bit_cast<uint64_t>(b.values[i])) << key << " " << i;
    EXPECT_EQ(a.is_number[i], b.is_number[i]) << key << " " << i;
  }
  EXPECT_EQ(a.all_integers, b.all_integers) << key;
}

void expect_same(const TextColumn& a, const TextColumn& b, const std::string& key) {
  ASSERT_EQ(a.values.size(), b.values.size()) << key;
  for (size_t i = 0; i < a.values.size(); ++i) {
    EXPECT_EQ(a.values[i].is_text(), b.values[i].is_text()) << key << " " << i;
    if (a.values[i].is_text()) EXPECT_EQ(a.values[i].view(), b.values[i].view()) << key << " " << i;
  }
  EXPECT_EQ(a.codes, b.codes) << key;
  ASSERT_EQ(a.distinct.size(), b.distinct.size()) << key;
  for (size_t i = 0; i < a.distinct.size(); ++i) EXPECT_EQ(a.distinct[i].view(), b.distinct[i].view()) << key;
}

// Columns made together in one walk are the columns each builder makes
// alone, and are the ones later readers get; members that are no
// attribute, keys asked twice and columns kept already are left alone.
// A member no record holds (any member of no records) has its column
// built for each reader and never kept.
TEST(ColumnsTogether, EqualTheColumnsBuiltAlone) {
  for (size_t records : {size_t{0}, size_t{1}, size_t{9}, size_t{240}}) {
    Graph together = mixed_graph(records), alone = mixed_graph(records);
    RecordReader reader(together), alone_reader(alone);
    auto kept = member_text_column(reader, RecordKind::Entity, "c");
    build_attribute_columns(reader, RecordKind::Entity, {"a", "b", "missing", "name", "a"},
                            {"a", "c", "d", "name", "missing"});
    const AttributeColumns& columns = together.attribute_columns();
    const auto held = [&](std::string_view key) { return records > 0 && key != "missing"; };
    EXPECT_EQ(columns.kept<TextColumn>(static_cast<uint8_t>(RecordKind::Entity), "c"), held("c") ? kept : nullptr);
    EXPECT_FALSE(columns.kept<TextColumn>(static_cast<uint8_t>(RecordKind::Entity), "name"));
    EXPECT_FALSE(columns.kept<NumberColumn>(static_cast<uint8_t>(RecordKind::Entity), "name"));
    for (const char* key : {"a", "b", "missing"}) {
      auto made = columns.kept<NumberColumn>(static_cast<uint8_t>(RecordKind::Entity), key);
      ASSERT_EQ(made != nullptr, held(key)) << key;
      auto read = attribute_number_column(reader, RecordKind::Entity, key);
      if (made) EXPECT_EQ(read, made) << key;
      expect_same(*read, *attribute_number_column(alone_reader, RecordKind::Entity, key), key);
    }
    for (const char* key : {"a", "d", "missing"}) {
      auto made = columns.kept<TextColumn>(static_cast<uint8_t>(RecordKind::Entity), key);
      ASSERT_EQ(made != nullptr, held(key)) << key;
      auto read = member_text_column(reader, RecordKind::Entity, key);
      if (made) EXPECT_EQ(read, made) << key;
      expect_same(*read, *member_text_column(alone_reader, RecordKind::Entity, key), key);
    }
  }
}

// One column missing is left to its own builder; a change to the graph
// drops what was made together, and the next walk sees the new records.
TEST(ColumnsTogether, OneColumnAloneAndChangesDropThem) {
  Graph graph = mixed_graph(20);
  RecordReader reader(graph);
  const auto kind = static_cast<uint8_t>(RecordKind::Entity);
  build_attribute_columns(reader, RecordKind::Entity, {"b"}, {});
  EXPECT_FALSE(graph.attribute_columns().kept<NumberColumn>(kind, "b"));
  build_attribute_columns(reader, RecordKind::Entity, {"b"}, {"c"});
  auto b = graph.attribute_columns().kept<NumberColumn>(kind, "b");
  ASSERT_TRUE(b);
  ASSERT_EQ(b->values.size(), 20u);
  Entity late("Late", "default");
  late.set_attribute("b", json::Value(uint64_t{1} << 60));
  late.set_attribute("c", json::Value("late"));
  ASSERT_TRUE(graph.add_entity(late));
  EXPECT_FALSE(graph.attribute_columns().kept<NumberColumn>(kind, "b"));
  build_attribute_columns(reader, RecordKind::Entity, {"b"}, {"c"});
  auto fresh = graph.attribute_columns().kept<NumberColumn>(kind, "b");
  ASSERT_TRUE(fresh);
  ASSERT_EQ(fresh->values.size(), 21u);
  EXPECT_EQ(fresh->is_number[20], 1);
  EXPECT_FALSE(fresh->all_integers);
  auto late_texts = graph.attribute_columns().kept<TextColumn>(kind, "c");
  ASSERT_TRUE(late_texts);
  EXPECT_EQ(late_texts->at(20).view(), "late");
}

}  // namespace
}  // namespace mq
