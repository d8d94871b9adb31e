// The columns kept beside a graph: each shape in its own place under one
// kind and key, built once however many readers ask, all forgotten when
// the graph changes; none kept for a member no record holds, and all of
// them together within a bound, the oldest dropped first.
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

// A graph whose records hold every member, as large as the test says.
struct Owner final : ColumnOwner {
  bool holds = true;
  size_t size = size_t{1} << 20;
  size_t least = 0;       // what it says of its size without walking
  mutable int asked = 0;  // the times the store asked for the size
  bool holds_member(std::string_view) const override { return holds; }
  size_t bytes() const override { return ++asked, size; }
  size_t least_bytes() const override { return least; }
};

// A store as a graph's readers use it, over `owner`.
struct Columns {
  const ColumnStore& store;
  const ColumnOwner& owner;
  template <class Column, class Build>
  std::shared_ptr<const Column> column(uint8_t kind, std::string_view key, Build&& build) const {
    return store.template column<Column>(owner, kind, key, build);
  }
};

// Builders that count their calls and leave a mark in the column: each
// column shows a record's value.
struct Builds {
  int numbers = 0, texts = 0, keys = 0, quantities = 0, instants = 0;

  template <class C>
  std::shared_ptr<const NumberColumn> number(const C& c) {
    return c.template column<NumberColumn>(kKind, "k", [&] {
      ++numbers;
      NumberColumn column;
      column.values = {1.5};
      column.is_number = {1};
      return column;
    });
  }
  template <class C>
  std::shared_ptr<const TextColumn> text(const C& c) {
    return c.template column<TextColumn>(kKind, "k", [&] {
      ++texts;
      TextColumn column;
      column.values = {TextColumn::Text("t")};
      return column;
    });
  }
  template <class C>
  std::shared_ptr<const KeyColumn> key(const C& c) {
    return c.template column<KeyColumn>(kKind, "k", [&] {
      ++keys;
      KeyColumn column;
      column.keys = {7, 8};
      column.distinct = 9;
      return column;
    });
  }
  template <class C>
  std::shared_ptr<const AttributeQuantityColumn> quantity(const C& c) {
    return c.template column<AttributeQuantityColumn>(kKind, "k", [&] {
      ++quantities;
      AttributeQuantityColumn column;
      column.unit_names = {"m"};
      column.units = {0};
      return column;
    });
  }
  template <class C>
  std::shared_ptr<const InstantColumn> instant(const C& c) {
    return c.template column<InstantColumn>(kKind, "k", [&] {
      ++instants;
      InstantColumn column;
      column.stamped = {1, 0, 1};
      return column;
    });
  }
  template <class C>
  void ask_all(const C& c) {
    ASSERT_EQ(number(c)->values, std::vector<double>{1.5});
    ASSERT_EQ(text(c)->values.at(0).view(), "t");
    ASSERT_EQ(key(c)->keys, (std::vector<uint32_t>{7, 8}));
    ASSERT_EQ(quantity(c)->unit_names, std::vector<std::string>{"m"});
    ASSERT_EQ(instant(c)->stamped, (std::vector<uint8_t>{1, 0, 1}));
  }
  std::vector<int> counts() const { return {numbers, texts, keys, quantities, instants}; }
};

TEST(AttributeColumns, ShapesUnderOneKindAndKeyAreKeptApartAndBuiltOnce) {
  ColumnStore store;
  Owner owner;
  Columns columns{store, owner};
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
  ColumnStore store;
  Owner owner;
  Columns columns{store, owner};
  Builds b;
  EXPECT_EQ(store.generation(), 0u);
  store.drop();  // nothing kept: nothing to forget
  EXPECT_EQ(store.generation(), 0u);
  b.ask_all(columns);
  auto quantity = b.quantity(columns);
  store.drop();
  EXPECT_EQ(store.generation(), 1u);
  EXPECT_EQ(store.count(), 0u);
  EXPECT_EQ(store.bytes(), 0u);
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
  ColumnStore store;
  Owner owner;
  Builds b;
  b.ask_all(Columns{store, owner});
  ColumnStore copy(store);
  b.ask_all(Columns{copy, owner});
  EXPECT_EQ(b.counts(), (std::vector<int>{2, 2, 2, 2, 2}));
  b.ask_all(Columns{store, owner});  // the original keeps its own
  EXPECT_EQ(b.counts(), (std::vector<int>{2, 2, 2, 2, 2}));
  ColumnStore moved(std::move(store));
  b.ask_all(Columns{store, owner});  // the moved-from forgot its columns
  b.ask_all(Columns{moved, owner});
  EXPECT_EQ(b.counts(), (std::vector<int>{4, 4, 4, 4, 4}));
}

TEST(AttributeColumns, ConcurrentReadersWaitForOneBuild) {
  ColumnStore store;
  Owner owner;
  std::atomic<int> builds{0};
  std::atomic<bool> go{false};
  std::vector<std::shared_ptr<const KeyColumn>> seen(8);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < seen.size(); ++i)
    readers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = store.column<KeyColumn>(owner, kKind, "k", [&] {
        ++builds;
        std::this_thread::yield();
        KeyColumn column;
        column.keys = {0, 1};
        column.distinct = 2;
        return column;
      });
    });
  go.store(true);
  for (auto& r : readers) r.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
}

// A column of a member no record holds reads every record as absent. It
// is built for the reader that asks and never kept; the same shape showing
// a value is kept though no record holds an attribute of that name (a
// record's own field), and so is one showing none of a member some record
// holds.
TEST(AttributeColumns, NoColumnIsKeptForAMemberNoRecordHolds) {
  // Each shape as a member no record holds makes it, then with a value.
  NumberColumn no_number{{0.0, 0.0}, {0, 0}}, number{{0.0, 2.0}, {0, 1}};
  TextColumn no_text, text;
  no_text.values.resize(2);
  text.values = {TextColumn::Text(), TextColumn::Text("t")};
  KeyColumn no_key, key;
  no_key.keys = {0, 0};
  no_key.distinct = 1;
  no_key.regular = false;
  key.keys = {0, 0};
  key.distinct = 1;  // every record's member the same text
  ContentKeyColumn no_content{{0, 0}, 1}, content{{0, 1}, 2};
  AttributeQuantityColumn no_quantity, quantity, plain_number;
  no_quantity.units = {AttributeQuantityColumn::kNotHeld, AttributeQuantityColumn::kNotHeld};
  no_quantity.plain_numbers = {0, 0};
  quantity = no_quantity;
  quantity.units[1] = 0;
  plain_number = no_quantity;
  plain_number.plain_numbers[1] = 1;
  InstantColumn no_instant{{{}, {}}, {0, 0}}, instant{{{}, {}}, {0, 1}};
  RoleNameSet no_roles, roles;
  roles.lowered.emplace("clerk", true);

  auto kept_after_build = [](const auto& column, bool holds) {
    using Column = std::decay_t<decltype(column)>;
    ColumnStore store;
    Owner owner;
    owner.holds = holds;
    int builds = 0;
    for (int i = 0; i < 2; ++i) store.column<Column>(owner, kKind, "m", [&] { return ++builds, column; });
    EXPECT_EQ(builds == 1, store.count() == 1);
    EXPECT_EQ(store.kept<Column>(kKind, "m") != nullptr, store.count() == 1);
    // keep() follows the same rule.
    ColumnStore kept;
    Column copy = column;
    kept.keep(owner, kKind, "m", std::move(copy));
    EXPECT_EQ(kept.count(), store.count());
    return store.count() == 1;
  };
  const std::vector<std::pair<const char*, std::pair<bool, bool>>> cases = {
      {"number", {kept_after_build(no_number, false), kept_after_build(number, false)}},
      {"text", {kept_after_build(no_text, false), kept_after_build(text, false)}},
      {"key", {kept_after_build(no_key, false), kept_after_build(key, false)}},
      {"content", {kept_after_build(no_content, false), kept_after_build(content, false)}},
      {"quantity", {kept_after_build(no_quantity, false), kept_after_build(quantity, false)}},
      {"plain number", {kept_after_build(no_quantity, false), kept_after_build(plain_number, false)}},
      {"instant", {kept_after_build(no_instant, false), kept_after_build(instant, false)}},
      {"roles", {kept_after_build(no_roles, false), kept_after_build(roles, false)}},
  };
  for (const auto& [shape, kept] : cases) {
    EXPECT_FALSE(kept.first) << shape;
    EXPECT_TRUE(kept.second) << shape;
  }
  // A member some record holds keeps its column whatever it shows.
  EXPECT_TRUE(kept_after_build(no_number, true));
  EXPECT_TRUE(kept_after_build(no_key, true));
  EXPECT_TRUE(kept_after_build(no_roles, true));
}

// Columns kept one after another, each of 1000 numbers: all of them
// together never take more than the bound, the oldest go first, a column
// larger than the bound alone is handed out but not kept, and the graph's
// size is asked once after each change.
TEST(AttributeColumns, KeptColumnsStayWithinTheBoundOldestFirst) {
  ColumnStore store;
  Owner owner;
  owner.size = 20000;
  const size_t bound = ColumnStore::kOwnerMultiple * owner.size;
  auto numbers = [](size_t n) {
    NumberColumn column;
    column.values.assign(n, 1.0);
    column.is_number.assign(n, 1);
    return column;
  };
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    keys.push_back("m" + std::to_string(i));
    store.column<NumberColumn>(owner, kKind, keys.back(), [&] { return numbers(1000); });
    EXPECT_LE(store.bytes(), bound) << i;
    ASSERT_TRUE(store.kept<NumberColumn>(kKind, keys.back())) << i;  // the newest stays
  }
  // The kept ones are the newest, in one unbroken run up to the last.
  const size_t kept = store.count();
  EXPECT_GT(kept, 1u);
  EXPECT_LT(kept, 10u);
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(store.kept<NumberColumn>(kKind, keys[i]) != nullptr, i + kept >= keys.size()) << i;
  EXPECT_EQ(owner.asked, 1);
  // Too large to keep: handed out, and what was kept stays.
  auto large = store.column<NumberColumn>(owner, kKind, "large", [&] { return numbers(bound); });
  EXPECT_EQ(large->values.size(), bound);
  EXPECT_FALSE(store.kept<NumberColumn>(kKind, "large"));
  EXPECT_EQ(store.count(), kept);
  // A change forgets the size asked; the next keep asks again.
  store.drop();
  owner.size = 10 * owner.size;
  for (const std::string& key : keys) store.column<NumberColumn>(owner, kKind, key, [&] { return numbers(1000); });
  EXPECT_EQ(owner.asked, 2);
  EXPECT_GT(store.count(), 9 * kept);
  EXPECT_LE(store.bytes(), ColumnStore::kOwnerMultiple * owner.size);
}

// The graph's size may cost a walk: columns that fit under what it says
// without walking are kept without asking, and past that the store keeps
// exactly what it keeps when it asks from the start.
TEST(AttributeColumns, TheSizeIsAskedOnlyPastWhatTheOwnerKnowsCheaply) {
  auto numbers = [](size_t n) {
    NumberColumn column;
    column.values.assign(n, 1.0);
    column.is_number.assign(n, 1);
    return column;
  };
  for (const size_t least : {size_t{0}, size_t{5000}, size_t{20000}}) {
    ColumnStore store, asking;
    Owner owner, plain;
    owner.size = plain.size = 20000;
    owner.least = least;
    size_t one = 0;  // the bytes one column takes
    for (size_t i = 0; i < 60; ++i) {
      const std::string key = "m" + std::to_string(i);
      store.column<NumberColumn>(owner, kKind, key, [&] { return numbers(1000); });
      asking.column<NumberColumn>(plain, kKind, key, [&] { return numbers(1000); });
      ASSERT_EQ(store.count(), asking.count()) << least << " " << i;
      ASSERT_EQ(store.bytes(), asking.bytes()) << least << " " << i;
      if (i == 0) one = asking.bytes();
      // Asked once, when the columns would first pass what the owner knows
      // cheaply.
      EXPECT_EQ(owner.asked, (i + 1) * one > ColumnStore::kOwnerMultiple * least ? 1 : 0) << least << " " << i;
    }
  }
}

}  // namespace
}  // namespace mq
