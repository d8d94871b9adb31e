// The columns kept beside a graph: each shape in its own place under one
// kind and key, built once however many readers ask, and all forgotten
// when the graph changes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "graph/attribute_columns.h"
#include "graph/graph.h"

namespace mq {
namespace {

constexpr uint8_t kKind = 3;

// Builders that count their calls and leave a mark in the column.
struct Builds {
  int numbers = 0, texts = 0, keys = 0, quantities = 0, instants = 0;

  std::shared_ptr<const NumberColumn> number(const AttributeColumns& c) {
    return c.column<NumberColumn>(kKind, "k", [&] {
      ++numbers;
      NumberColumn column;
      column.values = {1.5};
      return column;
    });
  }
  std::shared_ptr<const TextColumn> text(const AttributeColumns& c) {
    return c.column<TextColumn>(kKind, "k", [&] {
      ++texts;
      TextColumn column;
      column.values = {TextColumn::Text("t")};
      return column;
    });
  }
  std::shared_ptr<const KeyColumn> key(const AttributeColumns& c) {
    return c.column<KeyColumn>(kKind, "k", [&] {
      ++keys;
      KeyColumn column;
      column.keys = {7, 8};
      return column;
    });
  }
  std::shared_ptr<const AttributeQuantityColumn> quantity(const AttributeColumns& c) {
    return c.column<AttributeQuantityColumn>(kKind, "k", [&] {
      ++quantities;
      AttributeQuantityColumn column;
      column.unit_names = {"m"};
      return column;
    });
  }
  std::shared_ptr<const InstantColumn> instant(const AttributeColumns& c) {
    return c.column<InstantColumn>(kKind, "k", [&] {
      ++instants;
      InstantColumn column;
      column.stamped = {1, 0, 1};
      return column;
    });
  }
  void ask_all(const AttributeColumns& c) {
    ASSERT_EQ(number(c)->values, std::vector<double>{1.5});
    ASSERT_EQ(text(c)->values.at(0).view(), "t");
    ASSERT_EQ(key(c)->keys, (std::vector<uint32_t>{7, 8}));
    ASSERT_EQ(quantity(c)->unit_names, std::vector<std::string>{"m"});
    ASSERT_EQ(instant(c)->stamped, (std::vector<uint8_t>{1, 0, 1}));
  }
  std::vector<int> counts() const { return {numbers, texts, keys, quantities, instants}; }
};

TEST(AttributeColumns, ShapesUnderOneKindAndKeyAreKeptApartAndBuiltOnce) {
  AttributeColumns columns;
  Builds b;
  b.ask_all(columns);
  EXPECT_EQ(b.counts(), (std::vector<int>{1, 1, 1, 1, 1}));
  // A second ask, in another order, returns the columns already built.
  auto key = b.key(columns);
  auto number = b.number(columns);
  b.ask_all(columns);
  EXPECT_EQ(b.counts(), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(b.key(columns), key);
  EXPECT_EQ(b.number(columns), number);
  // Another kind or key is another column.
  int other = 0;
  auto elsewhere = columns.column<KeyColumn>(kKind + 1, "k", [&] { return ++other, KeyColumn{}; });
  auto other_key = columns.column<KeyColumn>(kKind, "j", [&] { return ++other, KeyColumn{}; });
  EXPECT_EQ(other, 2);
  EXPECT_NE(elsewhere, key);
  EXPECT_NE(other_key, key);
}

TEST(AttributeColumns, DropForgetsEveryShapeOnce) {
  AttributeColumns columns;
  Builds b;
  EXPECT_EQ(columns.generation(), 0u);
  columns.drop();  // nothing kept: nothing to forget
  EXPECT_EQ(columns.generation(), 0u);
  b.ask_all(columns);
  auto quantity = b.quantity(columns);
  columns.drop();
  EXPECT_EQ(columns.generation(), 1u);
  EXPECT_EQ(quantity->unit_names, std::vector<std::string>{"m"});  // a holder keeps its column
  b.ask_all(columns);
  EXPECT_EQ(b.counts(), (std::vector<int>{2, 2, 2, 2, 2}));
  EXPECT_NE(b.quantity(columns), quantity);
}

TEST(AttributeColumns, AChangeToTheGraphDropsEveryShape) {
  Graph g;
  Builds b;
  b.ask_all(g.attribute_columns());
  const uint64_t before = g.attribute_columns().generation();
  Entity a{"A", "default"};
  ASSERT_TRUE(g.add_entity(a));
  EXPECT_EQ(g.attribute_columns().generation(), before + 1);
  b.ask_all(g.attribute_columns());
  EXPECT_EQ(b.counts(), (std::vector<int>{2, 2, 2, 2, 2}));
}

TEST(AttributeColumns, CopiesAndMovesStartWithNoColumns) {
  AttributeColumns columns;
  Builds b;
  b.ask_all(columns);
  AttributeColumns copy(columns);
  b.ask_all(copy);
  EXPECT_EQ(b.counts(), (std::vector<int>{2, 2, 2, 2, 2}));
  b.ask_all(columns);  // the original keeps its own
  EXPECT_EQ(b.counts(), (std::vector<int>{2, 2, 2, 2, 2}));
  AttributeColumns moved(std::move(columns));
  b.ask_all(columns);  // the moved-from forgot its columns
  b.ask_all(moved);
  EXPECT_EQ(b.counts(), (std::vector<int>{4, 4, 4, 4, 4}));
}

TEST(AttributeColumns, ConcurrentReadersWaitForOneBuild) {
  AttributeColumns columns;
  std::atomic<int> builds{0};
  std::atomic<bool> go{false};
  std::vector<std::shared_ptr<const KeyColumn>> seen(8);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < seen.size(); ++i)
    readers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = columns.column<KeyColumn>(kKind, "k", [&] {
        ++builds;
        std::this_thread::yield();
        return KeyColumn{};
      });
    });
  go.store(true);
  for (auto& r : readers) r.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
}

}  // namespace
}  // namespace mq
