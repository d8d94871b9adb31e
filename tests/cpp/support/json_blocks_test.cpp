// Containers of a parsed document carved from its blocks behave as heap
// containers do: they grow, shrink, move and outlive the document, on any
// thread, and a block goes back exactly when its last container does.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/json_blocks.h"
#include "support/json_read.h"
#include "support/json_value.h"
#include "support/json_write.h"

namespace mq::json {
namespace {

// A document of like records, large enough to be read into blocks.
std::string records_text(int count) {
  std::string s = "{\"schema\":\"v1\",\"records\":[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ',';
    const std::string n = std::to_string(i);
    s += "{\"id\":\"rec-" + n + "\",\"name\":\"Record number " + n + " with a name too long to be kept inline\",";
    s += "\"tags\":[\"alpha\",\"t" + n + "\"],\"meta\":{\"zone\":\"eu\",\"ratio\":0." + n + ",\"Owner\":null}}";
  }
  return s + "]}";
}

Value parsed(const std::string& text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << v.error().message();
  return std::move(*v);
}

std::string with_control_in_last_name(std::string text) {
  text[text.rfind(" with a name")] = '\x01';
  return text;
}

Array& records_of(Value& doc) { return doc.as_object().at("records").as_array(); }

TEST(JsonBlocks, ContainersKeptAfterTheDocumentGrowShrinkAndFreeTheirBlock) {
  const size_t before = container_blocks_alive();
  const std::string text = records_text(3000);
  Value doc = parsed(text);
  EXPECT_GT(container_blocks_alive(), before);
  const Value heap_copy = doc;  // copied outside any scope: heap storage

  // Moved out, copied, then the document freed.
  Array records = std::move(records_of(doc));
  ASSERT_EQ(records.size(), 3000u);
  Value first = records.front();
  Object meta = std::move(records[7].as_object().at("meta").as_object());
  Array tags = records[9].as_object().at("tags").as_array();
  Array carved_tags = std::move(records[11].as_object().at("tags").as_array());
  doc = Value();
  EXPECT_GT(container_blocks_alive(), before);

  // Grown past its carved room, shrunk, inserted into: the old storage goes
  // back to its block, the new comes from the heap.
  Array& grown = records[5].as_object().at("tags").as_array();
  for (int i = 0; i < 100; ++i) grown.push_back(i);
  grown.erase(grown.begin() + 2, grown.end() - 1);
  grown.shrink_to_fit();
  EXPECT_EQ(to_compact(Value(grown)), "[\"alpha\",\"t5\",99]");
  meta.insert_or_assign("added", Value("x"));
  meta.erase("zone");
  EXPECT_EQ(to_compact(Value(meta)), "{\"Owner\":null,\"added\":\"x\",\"ratio\":0.7}");
  EXPECT_EQ(to_compact(Value(tags)), "[\"alpha\",\"t9\"]");
  EXPECT_TRUE(first == heap_copy.as_object().at("records").as_array().front());

  // The rest still reads as the document did.
  const Array& original = heap_copy.as_object().at("records").as_array();
  ASSERT_EQ(records.size(), original.size());
  size_t same = 0;
  for (size_t i = 0; i < records.size(); ++i) same += records[i] == original[i];
  EXPECT_EQ(same, records.size() - 3);

  records = Array();
  meta = Object();
  tags = Array();
  first = Value();
  EXPECT_GT(container_blocks_alive(), before);  // the moved tags still hold theirs
  EXPECT_EQ(to_compact(Value(carved_tags)), "[\"alpha\",\"t11\"]");
  carved_tags = Array();
  EXPECT_EQ(container_blocks_alive(), before);
}

// A small document, often one of many kept, holds no block.
TEST(JsonBlocks, SmallDocumentsAndEmptyScopesTakeNoBlock) {
  const size_t before = container_blocks_alive();
  Value small = parsed("{\"a\":[1,2,{\"b\":[]}],\"c\":{}}");
  { ContainerBlockScope nothing_carved(4096); }
  EXPECT_EQ(container_blocks_alive(), before);
  EXPECT_EQ(to_compact(small), "{\"a\":[1,2,{\"b\":[]}],\"c\":{}}");
}

// An array too large to carve takes a heap block of its own: kept alone, it
// keeps no block alive, and it still grows and frees as any other.
TEST(JsonBlocks, LargeArraysTakeHeapBlocksOfTheirOwn) {
  const size_t before = container_blocks_alive();
  std::string text = "[0";
  for (int i = 1; i < 20000; ++i) text += "," + std::to_string(i);
  text += "]";
  Value big = parsed(text);
  EXPECT_EQ(container_blocks_alive(), before);
  Array& items = big.as_array();
  ASSERT_EQ(items.size(), 20000u);
  items.push_back(Value("last"));
  EXPECT_EQ(items[19999].as_u64(), 19999u);
  EXPECT_EQ(items.back().as_string(), "last");
}

// Documents read on one thread are freed, copied and changed on others
// while the first thread reads more; every block goes back once.
TEST(JsonBlocks, DocumentsFreedOnOtherThreads) {
  const size_t before = container_blocks_alive();
  const std::string text = records_text(400);
  const std::string expected = to_compact(parsed(text));
  for (int round = 0; round < 10; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      Value doc = parsed(text);
      threads.emplace_back([owned = std::move(doc), &expected, t]() mutable {
        Array& records = records_of(owned);
        Array half(std::make_move_iterator(records.begin() + t * 50), std::make_move_iterator(records.end()));
        records.resize(static_cast<size_t>(t) * 50);
        for (Value& r : half) records.push_back(std::move(r));
        EXPECT_EQ(to_compact(owned), expected);
        owned = Value();
      });
    }
    Value more = parsed(text);  // read while the others free theirs
    for (auto& th : threads) th.join();
    EXPECT_EQ(to_compact(more), expected);
  }
  EXPECT_EQ(container_blocks_alive(), before);
}

// A read inside another scope carves from its own, and containers from both
// are freed in any order.
TEST(JsonBlocks, ReadInsideAnotherScope) {
  const size_t before = container_blocks_alive();
  const std::string text = records_text(200);
  std::vector<Value> kept;
  {
    ContainerBlockScope outer(4096);
    kept.emplace_back(Array{Value(1), Value(Array{Value("a")})});
    kept.push_back(parsed(text));
    kept.emplace_back(Array{Value(2)});  // the outer scope carves again
    kept[0].as_array().push_back(kept[1]);
  }
  for (size_t i : {2u, 1u}) kept[i] = Value();
  EXPECT_GT(container_blocks_alive(), before);
  EXPECT_TRUE(kept[0].as_array()[2] == parsed(text));
  kept.clear();
  EXPECT_EQ(container_blocks_alive(), before);
}

// A read that fails half way frees what it had built; its message is the
// one a small document with the same fault gets.
TEST(JsonBlocks, ReadsFailingHalfWayFreeEveryBlock) {
  const size_t before = container_blocks_alive();
  const std::string text = records_text(500);
  struct Case {
    std::string big;
    std::string small;
  };
  const std::string small = records_text(1);
  const Case cases[] = {
      {text.substr(0, text.size() - 3), small.substr(0, small.size() - 3)},
      {text + "x", small + "x"},
      {text.substr(0, text.size() - 2) + ",]}", small.substr(0, small.size() - 2) + ",]}"},
      {with_control_in_last_name(text), with_control_in_last_name(small)},
  };
  for (const Case& c : cases) {
    auto big = parse(c.big);
    auto little = parse(c.small);
    ASSERT_FALSE(big.has_value());
    ASSERT_FALSE(little.has_value());
    EXPECT_EQ(big.error().text, little.error().text);
    EXPECT_EQ(big.error().line, little.error().line);
    EXPECT_EQ(container_blocks_alive(), before);
  }
}

// Arrays nested a million deep, carved, are freed without recursion, with
// their scope open or closed.
TEST(JsonBlocks, MillionDeepCarvedValuesFreeWithoutRecursion) {
  const size_t before = container_blocks_alive();
  for (bool free_inside : {true, false}) {
    Value deep;
    {
      ContainerBlockScope scope(4096);
      for (int i = 0; i < 1'000'000; ++i) {
        Object o;
        o.emplace("k", std::move(deep));
        Array a;
        a.push_back(Value(std::move(o)));
        deep = Value(std::move(a));
      }
      if (free_inside) deep = Value();
    }
    EXPECT_EQ(container_blocks_alive() > before, !free_inside);
    deep = Value();
    EXPECT_EQ(container_blocks_alive(), before);
  }
}

}  // namespace
}  // namespace mq::json
