#include <bit>

#include "fixture.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/join_answer.h"
#include "evaluation/key_index.h"
#include "evaluation/reference/evaluate.h"
#include "evaluation/reference/expand.h"
#include "support/json_write.h"
#include "evaluation/window_column.h"

namespace mq {
namespace {

using namespace mq::test;

class KeyIndexes : public EvaluationFixture {};

std::string text_of(const Uuid& id) {
  char buffer[36];
  id.write_text(buffer);
  return std::string(buffer, 36);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A member counts the records it equals whether asked by identifier or by
// text; only an identifier's own text equals it.
TEST_F(KeyIndexes, CountsRecordsByIdentifierOrText) {
  auto by_target = KeyIndex::build(graph, {RecordKind::Flow, std::nullopt}, "to_entity");
    EXPECT_EQ(by_target.size(), 3u);
  EXPECT_EQ(by_target.count(warehouse_id), 2u);
  EXPECT_EQ(by_target.count(text_of(warehouse_id)), 2u);
  EXPECT_EQ(by_target.count(factory_id), 1u);
  EXPECT_EQ(by_target.count(upper(text_of(warehouse_id))), 0u);
  EXPECT_EQ(by_target.count("Warehouse"), 0u);
  EXPECT_EQ(by_target.count(steel_id), 0u);

  auto by_name = KeyIndex::build(graph, {RecordKind::Entity, std::nullopt}, "name");
    EXPECT_EQ(by_name.size(), 4u);
  EXPECT_EQ(by_name.count("Warehouse"), 1u);
  EXPECT_EQ(by_name.count("warehouse"), 0u);
  EXPECT_EQ(by_name.count(warehouse_id), 0u);

  auto orders = KeyIndex::build(graph, {RecordKind::EntityInstance, std::string("Order")}, "name");
    EXPECT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders.count("item1"), 0u);
  EXPECT_EQ(orders.count("order2"), 1u);
}

// A member that some record lacks, or holds null, is counted apart (an
// equality with it folds to null); arrays and objects are found by
// content, numbers inside them by kind, and compared only with each other.
TEST_F(KeyIndexes, NullsAndContainersHaveTheirOwnPlaces) {
  auto codes = KeyIndex::build(graph, {RecordKind::Entity, std::nullopt}, "code");  // one entity has it
  EXPECT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes.nulls(), 3u);
  auto missing = KeyIndex::build(graph, {RecordKind::Relation, std::nullopt}, "missing");
  EXPECT_EQ(missing.nulls(), missing.size());
  auto none = KeyIndex::build(graph, {RecordKind::EntityInstance, std::string("Nope")}, "total");
  EXPECT_EQ(none.size(), 0u);

  json::Array one, one_double, zero, negative_zero;
  one.push_back(json::Value(1));
  one_double.push_back(json::Value(1.0));
  zero.push_back(json::Value(0.0));
  negative_zero.push_back(json::Value(-0.0));
  json::Object keyed;
  keyed.insert_or_assign("k", json::Value(one));
  Graph g;
  int i = 0;
  for (json::Value v : {json::Value(one), json::Value(one), json::Value(one_double), json::Value(keyed),
                        json::Value(nullptr), json::Value(negative_zero), json::Value(1)}) {
    Entity e("E" + std::to_string(i++), "default");
    e.set_attribute("k", v);
    ASSERT_TRUE(g.add_entity(e));
  }
  ASSERT_TRUE(g.add_entity(Entity("Bare", "default")));
  auto index = KeyIndex::build(g, {RecordKind::Entity, std::nullopt}, "k");
  EXPECT_EQ(index.size(), 8u);
  EXPECT_EQ(index.nulls(), 2u);
  uint64_t compared = 0;
  EXPECT_EQ(index.count_container(json::Value(one), compared), 2u);
  EXPECT_EQ(index.count_container(json::Value(one_double), compared), 1u);
  EXPECT_EQ(index.count_container(json::Value(keyed), compared), 1u);
  EXPECT_EQ(index.count_container(json::Value(zero), compared), 1u);  // -0.0 equals 0.0 inside an array too
  EXPECT_EQ(index.count_container(json::Value(json::Array()), compared), 0u);
  EXPECT_LE(compared, 4u);  // each lookup compares with the contents sharing its hash only
  EXPECT_EQ(index.count(JoinKey{.kind = JoinKey::Kind::Number, .bits = std::bit_cast<uint64_t>(1.0)}), 1u);
}

// Each record has one key number, equal contents one key whatever records
// hold them; a value finds its key, and what the test meets on each record
// (null where either side is null) is counted by outcome.
TEST_F(KeyIndexes, NumbersEachDistinctKeyOnceInWalkOrder) {
  json::Array one, one_double;
  one.push_back(json::Value(1));
  one_double.push_back(json::Value(1.0));
  json::Object keyed;
  keyed.insert_or_assign("k", json::Value(one));
  Graph g;
  int i = 0;
  for (json::Value v : {json::Value(one), json::Value("a"), json::Value(one_double), json::Value(nullptr),
                        json::Value(keyed), json::Value(1), json::Value(one), json::Value(keyed), json::Value("a"),
                        json::Value(1.0), json::Value("1"), json::Value(true)}) {
    Entity e("E" + std::to_string(i++), "default");
    e.set_attribute("k", v);
    ASSERT_TRUE(g.add_entity(e));
  }
  auto index = KeyIndex::build(g, {RecordKind::Entity, std::nullopt}, "k");
  ASSERT_EQ(index.size(), 12u);
  std::vector<uint32_t> keys;
  for (size_t r = 0; r < index.size(); ++r) keys.push_back(index.key_of(r));
  // 1 and 1.0 are one key, as equality compares them; inside an array they
  // are apart, as JSON content compares them; "1" and true are apart.
  const uint32_t null = KeyIndex::kNull;
  EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1, 2, null, 3, 4, 0, 3, 1, 4, 5, 6}));
  EXPECT_EQ(index.distinct(), 7u);
  EXPECT_EQ(index.count_of(0), 2u);
  EXPECT_EQ(index.nulls(), 1u);

  uint64_t compared = 0;
  EXPECT_EQ(index.find(json::Value(one_double), compared).key, 2u);
  EXPECT_EQ(index.find(json::Value(1.0), compared).key, 4u);
  EXPECT_EQ(index.find(json::Value("b"), compared).key, KeyValue::kNoKey);
  EXPECT_TRUE(index.find(json::Value(), compared).null);
  EXPECT_EQ(index.outcomes(index.find(json::Value(one), compared)), (KeyCounts{2, 9, 1}));
  EXPECT_EQ(index.outcomes(index.find(json::Value("b"), compared)), (KeyCounts{0, 11, 1}));
  EXPECT_EQ(index.outcomes(index.find(json::Value(), compared)), (KeyCounts{0, 0, 12}));
  EXPECT_EQ(KeyIndex::outcome(0, index.find(json::Value(one), compared)), KeyOutcome::Holds);
  EXPECT_EQ(KeyIndex::outcome(1, index.find(json::Value(one), compared)), KeyOutcome::Fails);
  EXPECT_EQ(KeyIndex::outcome(null, index.find(json::Value(one), compared)), KeyOutcome::Null);
}

// Numbers are counted as doubles compare (10 and 10.0 alike), apart from
// texts that spell them; bools apart from both; an identifier member
// equals no number.
TEST_F(KeyIndexes, CountsNumbersAndBoolsApartFromTexts) {
  auto by_quantity = KeyIndex::build(graph, {RecordKind::Flow, std::nullopt}, "quantity");
    auto number = [](double d) { return JoinKey{.kind = JoinKey::Kind::Number, .bits = std::bit_cast<uint64_t>(d)}; };
  EXPECT_EQ(by_quantity.count(number(10.0)), 1u);
  EXPECT_EQ(by_quantity.count(number(3.0)), 1u);
  EXPECT_EQ(by_quantity.count(number(3.5)), 0u);
  EXPECT_EQ(by_quantity.count(JoinKey{.kind = JoinKey::Kind::Text, .text = "10"}), 0u);
  EXPECT_EQ(by_quantity.count(JoinKey{.kind = JoinKey::Kind::Bool, .bits = 1}), 0u);

  Entity flag("Flag", "default");
  flag.set_attribute("level", json::Value(true));
  Entity zero("Zero", "default");
  zero.set_attribute("level", json::Value(-0.0));
  Entity five("Five", "default");
  five.set_attribute("level", json::Value("5"));
  Graph g;
  for (Entity e : {flag, zero, five}) ASSERT_TRUE(g.add_entity(e));
  auto by_level = KeyIndex::build(g, {RecordKind::Entity, std::nullopt}, "level");
    EXPECT_EQ(by_level.count(JoinKey{.kind = JoinKey::Kind::Bool, .bits = 1}), 1u);
  EXPECT_EQ(by_level.count(JoinKey{.kind = JoinKey::Kind::Bool, .bits = 0}), 0u);
  EXPECT_EQ(by_level.count(number(0.0)), 1u);
  EXPECT_EQ(by_level.count(number(5.0)), 0u);
  EXPECT_EQ(by_level.count("5"), 1u);

  auto by_id = KeyIndex::build(graph, {RecordKind::Entity, std::nullopt}, "id");
    EXPECT_EQ(by_id.count(number(0.0)), 0u);
  EXPECT_EQ(by_id.count(JoinKey{.kind = JoinKey::Kind::Bool, .bits = 0}), 0u);
}

TEST(KeyedJoins, AnEqualityOfAnInnerAndAnOuterMemberBesidePartsOnTheInnerItem) {
  auto outer = [](Expression inner_condition, const char* inner_variable = "e") {
    return forall("f", "flows", exists(inner_variable, "entities", std::move(inner_condition)));
  };
  auto test = [] { return eq(mem("e", "id"), mem("f", "to_entity")); };
  struct Case {
    Expression expression;
    bool joins;
    const char* inner_key;
    const char* outer_key;
    bool equal;
    bool keyed = false;  // beside parts the key engine decides
  };
  Case cases[] = {
      {outer(eq(mem("e", "id"), mem("f", "to_entity"))), true, "id", "to_entity", true},
      {outer(eq(mem("f", "to_entity"), mem("e", "id"))), true, "id", "to_entity", true},
      {outer(bin(BinaryOp::NotEqual, mem("e", "name"), mem("f", "lane"))), true, "name", "lane", false},
      {outer(eq(mem("e", "id"), mem("e", "id"))), false, "", "", true},
      {outer(eq(mem("f", "id"), mem("f", "to_entity"))), false, "", "", true},
      {outer(eq(mem("e", "id"), mem("f", "to_entity")), "f"), false, "", "", true},
      {outer(gt(mem("e", "level"), mem("f", "quantity"))), false, "", "", true},
      // A literal that leaves the test's truth as it is, on either side, is
      // no part; one that decides it is a part reading no binding.
      {outer(bin(BinaryOp::And, test(), truth(true))), true, "id", "to_entity", true},
      {outer(bin(BinaryOp::Or, truth(false), test())), true, "id", "to_entity", true},
      {outer(bin(BinaryOp::And, test(), truth(false))), true, "id", "to_entity", true, true},
      {outer(bin(BinaryOp::Or, truth(true), test())), true, "id", "to_entity", true, true},
      // Beside a part on the inner item; not beside one reading the outer
      // item, alone or with the inner one.
      {outer(bin(BinaryOp::And, test(), gt(mem("e", "level"), lit(json::Value(0))))), true, "id", "to_entity", true,
       true},
      {outer(bin(BinaryOp::And, test(), gt(mem("f", "quantity"), lit(json::Value(0))))), false, "", "", true},
      {outer(bin(BinaryOp::And, test(), gt(mem("e", "level"), mem("f", "quantity")))), false, "", "", true},
      {forall("f", "flows", exists("e", "nowhere", eq(mem("e", "id"), mem("f", "to_entity")))), false, "", "", true},
      {forall("f", "flows", eq(mem("f", "id"), mem("f", "to_entity"))), false, "", "", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto join = KeyedJoin::of(*c.expression.as<expr::Quantifier>());
    ASSERT_EQ(join.has_value(), c.joins) << i;
    if (!join) continue;
    EXPECT_EQ(join->shape.key.inner_key, c.inner_key) << i;
    EXPECT_EQ(join->outer_key(), c.outer_key) << i;
    EXPECT_EQ(join->shape.key.equal, c.equal) << i;
    EXPECT_EQ(!join->shape.bare(), c.keyed) << i;
    EXPECT_EQ(join->shape.collection.kind, RecordKind::Entity) << i;
  }
}

class KeyTestExpansions : public EvaluationFixture {};

// What a key test is taken to expand to on a record, held to the
// expansion itself of the test between two literals the record and the
// value would give (one key, two keys, a null on either side), under up
// to three NOTs: whether it is a literal, the literal true, and its truth
// in each logic.
TEST_F(KeyTestExpansions, AsTheExpansionMakesTheTestOfTwoLiterals) {
  const Policy p = policy(truth(true));
  struct Sides {
    KeyOutcome outcome;
    json::Value item, value;
  };
  const Sides sides[] = {{KeyOutcome::Holds, json::Value("a"), json::Value("a")},
                         {KeyOutcome::Holds, json::Value(1), json::Value(1.0)},
                         {KeyOutcome::Fails, json::Value("a"), json::Value("b")},
                         {KeyOutcome::Fails, json::Value("1"), json::Value(1)},
                         {KeyOutcome::Null, json::Value(), json::Value("a")},
                         {KeyOutcome::Null, json::Value("a"), json::Value()},
                         {KeyOutcome::Null, json::Value(), json::Value()}};
  for (const Sides& s : sides) {
    for (const bool equal : {true, false}) {
      for (unsigned negations = 0; negations < 4; ++negations) {
        Expression e = bin(equal ? BinaryOp::Equal : BinaryOp::NotEqual, lit(s.item), lit(s.value));
        for (unsigned i = 0; i < negations; ++i) e = Expression::unary(UnaryOp::Not, std::move(e));
        auto expanded = expand_expression(e, graph);
        ASSERT_TRUE(expanded.has_value());
        const KeyTestExpansion test = key_test_expansion(s.outcome, equal, negations);
        const auto* literal = expanded->as<expr::Literal>();
        const std::string at = json::to_compact(s.item) + (equal ? " = " : " != ") + json::to_compact(s.value) +
                               " under " + std::to_string(negations);
        EXPECT_EQ(test.is_literal(), literal != nullptr) << at;
        if (literal) EXPECT_TRUE(literal->value == test.literal()) << at;
        EXPECT_EQ(test.literal_true(), literal && literal->value.is_bool() && literal->value.as_bool()) << at;
        auto three = evaluate_three_valued(p, *expanded, graph);
        ASSERT_TRUE(three.has_value()) << at;
        EXPECT_EQ(*three, test.holds() ? TriState::True : test.fails() ? TriState::False : TriState::Unknown) << at;
        auto two = evaluate_two_valued(p, *expanded, graph);
        EXPECT_EQ(two.has_value(), !test.null()) << at;
        // A chain of one such item answers as the join says of one record.
        KeyCounts counts{};
        counts[static_cast<size_t>(s.outcome)] = 1;
        for (const Quantifier quantifier : {Quantifier::Exists, Quantifier::ForAll, Quantifier::ExistsUnique}) {
          const JoinAnswer answer = join_answer(quantifier, equal, negations, counts);
          if (quantifier == Quantifier::ExistsUnique) {
            EXPECT_EQ(answer.literal_true, test.literal_true()) << at;
            continue;
          }
          auto chained = answer.evaluated(true);
          ASSERT_TRUE(chained.has_value()) << at;
          EXPECT_EQ(*chained, *three) << at;
          EXPECT_EQ(answer.evaluated(false).has_value(), two.has_value()) << at;
        }
      }
    }
  }
}

class InstantColumns : public EvaluationFixture {};

// Each flow's stamp is read once; the column is the window's own reading
// of the stamps, and a change to the graph gives a fresh column.
TEST_F(InstantColumns, StampsAsTheWindowReadsThemDroppedOnChange) {
  RecordReader reader(graph);
  auto column = record_instants(reader, RecordKind::Flow);
  ASSERT_EQ(column->stamped.size(), 3u);
  const DateTime hour_ago = *parse_rfc3339("2024-06-01T11:00:00Z");
  EXPECT_TRUE(column->inside(0, hour_ago));
  EXPECT_FALSE(column->inside(1, hour_ago));
  EXPECT_FALSE(column->inside(2, hour_ago));  // no stamp
  EXPECT_TRUE(column->inside(1, *parse_rfc3339("2024-06-01T10:00:00Z")));  // the window includes its start
  EXPECT_EQ(record_instants(reader, RecordKind::Flow), column);

  Flow late(steel_id, factory_id, warehouse_id, *Decimal::parse("1"));
  late.set_attribute("timestamp", json::Value(3));  // no text: outside every window
  late.set_attribute("created_at", json::Value("2024-06-01T11:59:00Z"));
  Flow created(steel_id, factory_id, warehouse_id, *Decimal::parse("1"));
  created.set_attribute("created_at", json::Value("2024-06-01T13:59:00+02:00"));
  Flow garbled(steel_id, factory_id, warehouse_id, *Decimal::parse("1"));
  garbled.set_attribute("timestamp", json::Value("yesterday"));
  ASSERT_TRUE(graph.add_flow(late));
  ASSERT_TRUE(graph.add_flow(created));
  ASSERT_TRUE(graph.add_flow(garbled));
  auto fresh = record_instants(reader, RecordKind::Flow);
  ASSERT_EQ(fresh->stamped.size(), 6u);
  EXPECT_EQ(column->stamped.size(), 3u);  // a walk holding the old column keeps it whole
  EXPECT_FALSE(fresh->inside(3, hour_ago));
  EXPECT_TRUE(fresh->inside(4, hour_ago));
  EXPECT_FALSE(fresh->inside(5, hour_ago));
}

}  // namespace
}  // namespace mq
