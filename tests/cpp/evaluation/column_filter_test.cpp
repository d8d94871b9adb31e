#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "graph/attribute_columns.h"
#include "evaluation/column_filter.h"
#include "evaluation/key_column.h"
#include "evaluation/operator_truth.h"
#include "evaluation/records.h"
#include "evaluation/text_columns.h"

namespace mq {
namespace {

using Text = TextColumn::Text;

// Texts around the 12 bytes held whole, with bytes a C string would stop at.
TEST(ColumnText, HoldsEveryTextWholeOrByAddress) {
  const std::string zero_inside("ab\0cd", 5);
  const std::string long_text(40, 'x');
  for (std::string_view t : {std::string_view(""), std::string_view("a"), std::string_view("abcd"),
                             std::string_view("abcdefghijkl"), std::string_view("abcdefghijklm"),
                             std::string_view(zero_inside), std::string_view(long_text)}) {
    const Text held(t);
    EXPECT_TRUE(held.is_text()) << t;
    EXPECT_EQ(held.view(), t);
    EXPECT_EQ(held.view().size() > Text::kInline, held.view().data() == t.data()) << "a long text is a view: " << t;
  }
  EXPECT_FALSE(Text().is_text());
}

TEST(ColumnText, EqualityAndPrefixesAreTheTexts) {
  const std::string a13 = "abcdefghijklm", b13 = "abcdefghijklX", a40(40, 'x'), b40 = std::string(39, 'x') + "y";
  const std::vector<std::string> texts = {"", "a", "b", "ab", "abcd", "abce", "abcdefg", "abcdefghi", "abcdefgX",
                                          "abcdefghijkl", "abcdefghijkX", a13, b13, a40, b40, std::string("a\0", 2)};
  for (const std::string& l : texts)
    for (const std::string& r : texts) {
      const std::string copy = r;  // another address: equality reads the bytes
      EXPECT_EQ(Text(l) == Text(copy), l == r) << l << " / " << r;
    }
  for (const std::string& t : texts)
    for (const std::string& prefix : texts) {
      if (prefix.size() > Text::kInline) continue;
      const std::string copy = t;
      EXPECT_EQ(Text(copy).starts_with(Text(prefix)), std::string_view(t).starts_with(prefix)) << t << " / " << prefix;
    }
  EXPECT_FALSE(Text().starts_with(Text("")));
  EXPECT_FALSE(Text() == Text());
  EXPECT_FALSE(Text() == Text(""));
  EXPECT_FALSE(Text("") == Text());
}

// Entities over several blocks whose members hold numbers and texts, with
// other values (and none) at a few positions.
class ColumnFilterTest : public ::testing::Test {
 protected:
  static constexpr size_t kEntities = 2 * ColumnFilter::kBlock + 77;

  void SetUp() override {
    const char* labels[] = {"north", "south", "Depot-12345678901", "", "zz top"};
    for (size_t i = 0; i < kEntities; ++i) {
      Entity e("E" + std::to_string(i) + (i % 3 ? "" : "-long-enough-name"), i % 7 ? "default" : "other");
      e.set_attribute("level", json::Value(static_cast<int64_t>(i % 10)));
      if (i % 89 != 3) e.set_attribute("label", json::Value(labels[i % 5]));
      if (i % 97 == 5) e.set_attribute("level", json::Value("7"));
      if (i == ColumnFilter::kBlock) e.set_attribute("label", json::Value(3));
      if (i % 101 == 0) e.set_attribute("level", json::Value(2.5));
      ASSERT_TRUE(graph.add_entity(e));
    }
  }

  static ColumnTest leaf(ColumnTest::Kind kind, BinaryOp op, const char* key, bool member_left) {
    ColumnTest t{kind};
    t.op = op;
    t.key = key;
    t.member_left = member_left;
    return t;
  }
  static ColumnTest number(BinaryOp op, const char* key, double literal, bool member_left = true) {
    ColumnTest t = leaf(ColumnTest::Kind::Number, op, key, member_left);
    t.number = literal;
    return t;
  }
  static ColumnTest text(BinaryOp op, const char* key, const char* literal, bool member_left = true) {
    ColumnTest t = leaf(ColumnTest::Kind::Text, op, key, member_left);
    t.text = literal;
    return t;
  }
  static ColumnTest logic(ColumnTest::Kind kind, int left, int right = -1) {
    ColumnTest t{kind};
    t.left = left;
    t.right = right;
    return t;
  }

  // The answer for one record, read from the record itself.
  uint8_t answer(const std::vector<ColumnTest>& tests, int node, const RecordRef& r) const {
    const ColumnTest& t = tests[static_cast<size_t>(node)];
    const RecordField field = record_field(r.kind, t.key);
    switch (t.kind) {
      case ColumnTest::Kind::Constant: return t.truth;
      case ColumnTest::Kind::Number: {
        double d;
        if (!reader.number(r, field, t.key, d)) return ColumnFilter::kUndecided;
        return t.member_left ? compares(t.op, d, t.number) : compares(t.op, t.number, d);
      }
      case ColumnTest::Kind::Text: {
        char buffer[36];
        std::string_view s;
        if (!reader.text(r, field, t.key, buffer, s)) return ColumnFilter::kUndecided;
        const std::string_view l = t.member_left ? s : std::string_view(t.text);
        const std::string_view rt = t.member_left ? std::string_view(t.text) : s;
        if (t.op == BinaryOp::Equal) return l == rt;
        if (t.op == BinaryOp::NotEqual) return l != rt;
        return text_test(t.op, l, rt);
      }
      case ColumnTest::Kind::Not: {
        const uint8_t a = answer(tests, t.left, r);
        return a == ColumnFilter::kUndecided ? a : !a;
      }
      default: {
        const uint8_t a = answer(tests, t.left, r), b = answer(tests, t.right, r);
        if (a == ColumnFilter::kUndecided || b == ColumnFilter::kUndecided) return ColumnFilter::kUndecided;
        return t.kind == ColumnTest::Kind::And ? (a && b) : (a || b);
      }
    }
  }

  Graph graph;
  RecordReader reader{graph};
};

// Every record's answer, block by block, is the one reading the record
// gives: numbers and texts on either side of each test, And, Or and Not, and
// records whose member is absent or of another type left undecided.
TEST_F(ColumnFilterTest, AnswersAreThoseOfReadingEachRecord) {
  using K = ColumnTest::Kind;
  const std::vector<std::pair<const char*, std::vector<ColumnTest>>> filters = {
      {"level > 4", {number(BinaryOp::GreaterThan, "level", 4)}},
      {"4 > level", {number(BinaryOp::GreaterThan, "level", 4, false)}},
      {"level = 2.5", {number(BinaryOp::Equal, "level", 2.5)}},
      {"level <= 3", {number(BinaryOp::LessThanOrEqual, "level", 3)}},
      {"level != 0", {number(BinaryOp::NotEqual, "level", 0)}},
      {"label = north", {text(BinaryOp::Equal, "label", "north")}},
      {"long label != ...", {text(BinaryOp::NotEqual, "label", "Depot-12345678901")}},
      {"label CONTAINS z", {text(BinaryOp::Contains, "label", "z")}},
      {"label STARTSWITH Depot-1234567", {text(BinaryOp::StartsWith, "label", "Depot-1234567")}},
      {"label ENDSWITH 01", {text(BinaryOp::EndsWith, "label", "01")}},
      {"\"zz top!\" CONTAINS label", {text(BinaryOp::Contains, "label", "zz top!", false)}},
      {"\"north pole\" STARTSWITH label", {text(BinaryOp::StartsWith, "label", "north pole", false)}},
      {"name ENDSWITH name", {text(BinaryOp::EndsWith, "name", "-long-enough-name")}},
      {"namespace = other", {text(BinaryOp::Equal, "namespace", "other")}},
      {"NOT (level > 4 AND label = north) OR namespace = other",
       {number(BinaryOp::GreaterThan, "level", 4), text(BinaryOp::Equal, "label", "north"), logic(K::And, 0, 1),
        logic(K::Not, 2), text(BinaryOp::Equal, "namespace", "other"), logic(K::Or, 3, 4)}},
      {"true AND level < 9", {ColumnTest{K::Constant, true}, number(BinaryOp::LessThan, "level", 9),
                              logic(K::And, 0, 1)}},
  };
  for (const auto& [name, tests] : filters) {
    const int root = static_cast<int>(tests.size()) - 1;
    auto filter = ColumnFilter::make(tests, root, reader, RecordKind::Entity);
    ASSERT_TRUE(filter) << name;
    ASSERT_EQ(filter->size(), kEntities);
    size_t seen = 0;
    filter->each_block([&](size_t start, size_t len, const uint8_t* answers) {
      EXPECT_EQ(start, seen) << name;
      for (size_t i = 0; i < len; ++i) {
        const RecordRef r = record_at(graph, RecordKind::Entity, start + i);
        EXPECT_EQ(answers[i], answer(tests, root, r)) << name << " at " << start + i;
      }
      seen += len;
      return true;
    });
    EXPECT_EQ(seen, kEntities) << name;
  }
}

// A filter given other literals answers from them, for members read by
// code (few distinct texts) and texts read one by one alike.
TEST_F(ColumnFilterTest, OtherLiteralsAreAnsweredAnew) {
  ASSERT_FALSE(member_text_column(reader, RecordKind::Entity, "label")->codes.empty());
  ASSERT_TRUE(member_text_column(reader, RecordKind::Entity, "name")->codes.empty());
  const std::vector<ColumnTest> first = {text(BinaryOp::Equal, "label", "north"),
                                         text(BinaryOp::StartsWith, "name", "E1"),
                                         logic(ColumnTest::Kind::Or, 0, 1)};
  auto filter = ColumnFilter::make(first, 2, reader, RecordKind::Entity);
  ASSERT_TRUE(filter);
  for (const auto& [label, name] : std::vector<std::pair<const char*, const char*>>{
           {"south", "E2"}, {"", "E99"}, {"zz top", "nothing"}, {"north", "E1"}}) {
    std::vector<ColumnTest> tests = first;
    tests[0].text = label;
    tests[1].text = name;
    const std::vector<ColumnTest> expected = tests;
    ASSERT_TRUE(filter->retest(tests, 2));
    filter->each_block([&](size_t start, size_t len, const uint8_t* answers) {
      for (size_t i = 0; i < len; ++i)
        EXPECT_EQ(answers[i], answer(expected, 2, record_at(graph, RecordKind::Entity, start + i)))
            << label << " / " << name << " at " << start + i;
      return true;
    });
  }
}

// Members no column holds: identifiers, roles, a relation's attributes.
TEST_F(ColumnFilterTest, MembersWithoutAColumnMakeNoFilter) {
  EXPECT_FALSE(ColumnFilter::make({text(BinaryOp::Equal, "id", "x")}, 0, reader, RecordKind::Entity));
  EXPECT_FALSE(ColumnFilter::make({text(BinaryOp::Equal, "roles", "x")}, 0, reader, RecordKind::Entity));
  EXPECT_FALSE(ColumnFilter::make({number(BinaryOp::Equal, "name", 1)}, 0, reader, RecordKind::Entity));
  EXPECT_FALSE(ColumnFilter::make({number(BinaryOp::Equal, "level", 1)}, 0, reader, RecordKind::Relation));
  EXPECT_FALSE(ColumnFilter::make({text(BinaryOp::Equal, "to_entity", "x")}, 0, reader, RecordKind::Flow));
  EXPECT_TRUE(ColumnFilter::make({number(BinaryOp::Equal, "quantity", 1)}, 0, reader, RecordKind::Flow));
  EXPECT_TRUE(ColumnFilter::make({text(BinaryOp::Equal, "predicate", "x")}, 0, reader, RecordKind::Relation));
}

// A number column tells the integers a sum adds without a decimal from
// every other number: floating-point numbers, even whole ones, and integers
// beyond 2^53 are read as decimals.
TEST(NumberColumn, MarksExactIntegers) {
  Graph graph;
  const std::vector<std::pair<json::Value, uint8_t>> cases = {
      {json::Value(uint64_t{1} << 53), NumberColumn::kInteger},
      {json::Value((uint64_t{1} << 53) + 1), 1},
      {json::Value(-(int64_t{1} << 53)), NumberColumn::kInteger},
      {json::Value(-(int64_t{1} << 53) - 1), 1},
      {json::Value(0), NumberColumn::kInteger},
      {json::Value(5.0), 1},
      {json::Value("5"), 0},
      {json::Value(), 0},
      {json::Value(uint64_t{18446744073709551615ULL}), 1},
      {json::Value(std::numeric_limits<int64_t>::min()), 1},
      {json::Value(1e300), 1},
      {json::Value(-0.0), 1},
      {json::Value(true), 0},
      {json::Value(json::Object{{"n", 1}}), 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Entity e("E" + std::to_string(i), "default");
    e.set_attribute("n", cases[i].first);
    ASSERT_TRUE(graph.add_entity(e));
  }
  ASSERT_TRUE(graph.add_entity(Entity("Bare", "default")));  // no attribute at all
  RecordReader reader(graph);
  auto column = attribute_number_column(reader, RecordKind::Entity, "n");
  ASSERT_EQ(column->values.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(column->is_number[i], cases[i].second) << i;
  // Each value is what the record path reads, bit for bit; no number reads 0.
  for (size_t i = 0; i <= cases.size(); ++i) {
    double read = 0;
    const bool is_number =
        reader.number(record_at(graph, RecordKind::Entity, i), RecordField::Attribute, "n", read);
    EXPECT_EQ(column->is_number[i] != 0, is_number) << i;
    EXPECT_EQ(std::bit_cast<uint64_t>(column->values[i]), std::bit_cast<uint64_t>(is_number ? read : 0.0)) << i;
  }
  EXPECT_FALSE(column->all_integers);

  Graph whole;
  for (int64_t n : {int64_t{0}, int64_t{-3}, int64_t{1} << 53, -(int64_t{1} << 53)}) {
    Entity e("W" + std::to_string(n), "default");
    e.set_attribute("n", json::Value(n));
    ASSERT_TRUE(whole.add_entity(e));
  }
  EXPECT_TRUE(attribute_number_column(RecordReader(whole), RecordKind::Entity, "n")->all_integers);
  ASSERT_TRUE(whole.add_entity(Entity("Bare", "default")));
  EXPECT_FALSE(attribute_number_column(RecordReader(whole), RecordKind::Entity, "n")->all_integers);
}

// The text column is kept with the number columns and built once; a change
// to the graph drops it and the next reader sees the new records.
TEST(TextColumns, BuiltOnceAndDroppedOnChange) {
  Graph graph;
  ASSERT_TRUE(graph.add_entity(Entity("A", "default")));
  RecordReader reader(graph);
  auto first = member_text_column(reader, RecordKind::Entity, "name");
  EXPECT_EQ(member_text_column(reader, RecordKind::Entity, "name"), first);
  EXPECT_EQ(first->at(0).view(), "A");
  ASSERT_TRUE(graph.add_entity(Entity("B", "default")));
  auto second = member_text_column(reader, RecordKind::Entity, "name");
  EXPECT_NE(second, first);
  EXPECT_EQ(second->at(0).view(), "A");
  EXPECT_EQ(second->at(1).view(), "B");
}

// A column of names reads the names the graph keeps, coded when few are
// distinct: names held whole and longer ones, in a graph copied from one
// since gone, and in one that removed a record.
TEST(TextColumns, NamesAreTheRecordsNames) {
  auto name_of = [](size_t i, size_t distinct) {
    const size_t k = i % distinct;
    return k % 2 ? "N" + std::to_string(k) : "A name longer than twelve bytes " + std::to_string(k);
  };
  for (size_t distinct : {size_t{3}, size_t{2000}}) {
    Graph copy;
    {
      Graph original;
      for (size_t i = 0; i < 2000; ++i)
        ASSERT_TRUE(original.add_entity(Entity(name_of(i, distinct), "ns" + std::to_string(i))));
      for (size_t i = 0; i < 2000; ++i)
        ASSERT_TRUE(original.add_entity_instance(Instance(name_of(i, 2000), "N1", "ns1")));
      copy = original;
    }
    ASSERT_TRUE(copy.remove_entity_instance(copy.entity_instances().at(7).first));
    RecordReader reader(copy);
    auto names = member_text_column(reader, RecordKind::Entity, "name");
    EXPECT_EQ(names->codes.empty(), distinct > 3) << distinct;
    for (size_t i = 0; i < 2000; ++i) EXPECT_EQ(names->at(i).view(), name_of(i, distinct)) << i;
    auto instances = member_text_column(reader, RecordKind::EntityInstance, "name");
    for (size_t i = 0; i < copy.entity_instances().size(); ++i)
      EXPECT_EQ(instances->at(i).view(), copy.entity_instances().at(i).second.name) << i;
  }
}

// A member's texts are coded, in order of first appearance, only while
// they are few against the records: a text too long to hold and a value
// that is no text take code 0.
TEST(TextColumns, CodesFewTextsInOrderOfFirstAppearance) {
  Graph graph;
  const char* zones[] = {"west", "east", "east", "north"};
  for (size_t i = 0; i < 40; ++i) {
    Entity e("E" + std::to_string(i), "default");
    if (i == 7) e.set_attribute("zone", json::Value(7));
    else if (i != 9) e.set_attribute("zone", json::Value(zones[i % 4]));
    ASSERT_TRUE(graph.add_entity(e));
  }
  RecordReader reader(graph);
  auto zone = member_text_column(reader, RecordKind::Entity, "zone");
  ASSERT_EQ(zone->distinct.size(), 3u);
  EXPECT_EQ(zone->distinct[0].view(), "west");
  EXPECT_EQ(zone->distinct[1].view(), "east");
  EXPECT_EQ(zone->distinct[2].view(), "north");
  ASSERT_EQ(zone->codes.size(), 40u);
  for (size_t i = 0; i < 40; ++i) {
    const uint16_t expected = i == 7 || i == 9 ? 0 : std::array<uint16_t, 4>{1, 2, 2, 3}[i % 4];
    EXPECT_EQ(zone->codes[i], expected) << i;
  }
  // Forty names, each its own: no codes.
  EXPECT_TRUE(member_text_column(reader, RecordKind::Entity, "name")->codes.empty());
}


// Texts that differ only in their last byte, their length, a NUL or a byte
// of a multibyte character, at every length around the ones a text key
// reads in words (0-3, 4-7, 8-16, past 16), in scattered order: the text
// column codes them, and the key column numbers them, equal exactly when
// the texts are.
TEST(TextColumns, TextsAtWordEdgesKeyAsTheirBytes) {
  std::vector<std::string> kinds;
  for (size_t length = 0; length <= 20; ++length) {
    std::string base(length, 'a');
    kinds.push_back(base);
    if (length == 0) continue;
    std::string last = base, nul = base, wide = base;
    last.back() = 'b';
    nul[length / 2] = '\0';
    kinds.push_back(last);
    kinds.push_back(nul);
    if (length >= 2) kinds.push_back(wide.replace(length - 2, 2, "\u00e9"));  // two bytes of one character
  }
  kinds.push_back("Site1");
  kinds.push_back("Site19");
  kinds.push_back("Site9");
  std::vector<std::string> texts;
  for (size_t i = 0; i < 8 * kinds.size(); ++i) texts.push_back(kinds[(i * 37) % kinds.size()]);
  Graph graph;
  for (size_t i = 0; i < texts.size(); ++i) {
    Entity e("E" + std::to_string(i), "default");
    e.set_attribute("t", json::Value(texts[i]));
    ASSERT_TRUE(graph.add_entity(e));
  }
  RecordReader reader(graph);
  auto column = member_text_column(reader, RecordKind::Entity, "t");
  ASSERT_EQ(column->codes.size(), texts.size());
  auto keys = record_keys(reader, RecordKind::Entity, "t");
  ASSERT_TRUE(keys->regular);
  ASSERT_EQ(keys->keys.size(), texts.size());
  EXPECT_EQ(keys->distinct, kinds.size());
  EXPECT_EQ(column->distinct.size(), kinds.size());
  std::map<std::string, std::pair<uint16_t, uint32_t>> seen;
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NE(column->codes[i], 0) << i;
    ASSERT_LE(column->codes[i], column->distinct.size()) << i;
    EXPECT_EQ(column->distinct[column->codes[i] - 1].view(), texts[i]) << i;
    auto [it, inserted] = seen.try_emplace(texts[i], column->codes[i], keys->keys[i]);
    EXPECT_EQ(it->second, std::make_pair(column->codes[i], keys->keys[i])) << i;
  }
  std::set<uint32_t> numbers;
  for (const auto& [text, codes] : seen) numbers.insert(codes.second);
  EXPECT_EQ(numbers.size(), seen.size());
}

}  // namespace
}  // namespace mq

namespace mq {
namespace {

class EdgeTexts : public ColumnFilterTest {
 protected:
  void SetUp() override {}
};

// CONTAINS, STARTSWITH and ENDSWITH of texts at the edges of the 12 bytes
// held in an entry (11, 12 and 13 bytes, needles at the last place, across
// the 12th byte), multibyte UTF-8, bytes a C string stops at, empty texts
// and needles, needles longer than every text, and members that are no
// text, in 511, 512 and 513 records in shuffled order: each record's answer
// is the one reading the record gives, for a coded member (few texts), an
// uncoded one and the record's name.
TEST_F(EdgeTexts, TextTestsAreThoseOfReadingEachRecord) {
  using namespace std::string_literals;
  const std::vector<std::string> edges = {
      "", "z", "zz", "Depot1", "Depot12345", "abcdefghijk", "abcdefghijkz", "abcdefghijkzz", "zzabcdefghijk",
      "abcdefghijzz", "Z\xc3\xbcrich", "na\xc3\xafve caf\xc3\xa9", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad", "a\0zz"s, "zz\0"s, "\0"s,
      "a text well past twelve bytes that ends in zz", "zz opens a text well past twelve bytes"};
  const std::vector<std::string> needles = {
      "", "z", "zz", "zzz", "D", "Depot1", "k", "kz", "jkz", "abcdefghijkz", "abcdefghijkzz", "\xc3\xbc", "\xc3",
      "\xa9", "\xe2\x82\xac\xe2\x82\xac", "caf\xc3\xa9", "\0"s, "a\0"s, "\0zz"s, "twelve bytes", "ends in zz",
      "a needle much longer than any text held in the twelve bytes and longer than all the others"};
  std::mt19937 rng(5);
  for (size_t n : {ColumnFilter::kBlock - 1, ColumnFilter::kBlock, ColumnFilter::kBlock + 1}) {
    graph = Graph();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
      const std::string& edge = edges[i % edges.size()];
      Entity e(i % 4 == 0 ? edge + std::to_string(i) : std::to_string(i) + edge, "default");
      if (i % 13 == 7) e.set_attribute("few", json::Value(static_cast<int64_t>(i)));
      else if (i % 17 != 2) e.set_attribute("few", json::Value(edge));
      if (i % 11 == 4) e.set_attribute("many", json::Value(true));
      else if (i % 19 != 1) e.set_attribute("many", json::Value(i % 2 ? edge + std::to_string(i) : std::to_string(i) + edge));
      ASSERT_TRUE(graph.add_entity(e));
    }
    ASSERT_FALSE(member_text_column(reader, RecordKind::Entity, "few")->codes.empty());
    ASSERT_TRUE(member_text_column(reader, RecordKind::Entity, "many")->codes.empty());
    for (const char* key : {"few", "many", "name"})
      for (BinaryOp op : {BinaryOp::Contains, BinaryOp::StartsWith, BinaryOp::EndsWith})
        for (const std::string& needle : needles)
          for (bool member_left : {true, false}) {
            std::vector<ColumnTest> tests = {leaf(ColumnTest::Kind::Text, op, key, member_left)};
            tests[0].text = needle;
            auto filter = ColumnFilter::make(tests, 0, reader, RecordKind::Entity);
            ASSERT_TRUE(filter);
            filter->each_block([&](size_t start, size_t len, const uint8_t* answers) {
              for (size_t i = 0; i < len; ++i) {
                const RecordRef r = record_at(graph, RecordKind::Entity, start + i);
                EXPECT_EQ(answers[i], answer(tests, 0, r))
                    << n << " records, " << key << " op " << static_cast<int>(op) << " \"" << needle << "\" at "
                    << start + i << (member_left ? "" : " (literal left)");
              }
              return true;
            });
          }
  }
}

}  // namespace
}  // namespace mq
