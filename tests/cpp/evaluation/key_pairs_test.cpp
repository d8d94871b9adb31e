// A second key test on one keyed walk (`e.k = f.k OR e.j = f.j`, `!=` and
// NOT), decided by its member's key numbers, against the same decision with
// the test expanded on each class's record as the expansion folds two
// literals: the same outcome, count and kept records for every value of
// every kind, and no part expanded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/key_index.h"
#include "evaluation/key_pairs.h"
#include "evaluation/keyed_shape.h"
#include "evaluation/keyed_walk.h"
#include "evaluation/operator_truth.h"
#include "fixture.h"
#include "graph/graph.h"
#include "support/json_write.h"

namespace mq {
namespace {

using namespace mq::test;

// The second key of every kind: numbers equal across kinds, texts and
// bools that spell them, null, absent (none), containers equal by content.
std::vector<std::optional<json::Value>> second_keys() {
  // Entries 11 and 12 differ as integers but land on the same double, 2^53, and entries 0 and 13
  // repeat a text, so equal j values fall under different spellings and kinds.
  return {json::Value("J1"), json::Value(1),          json::Value(1.0),   json::Value("1"),
          json::Value(true), json::Value(),           std::nullopt,       json::Value(json::Array{json::Value(1)}),
          json::Value(0),    json::Value(-0.0),       json::Value(json::Array{json::Value(1.0)}),
          json::Value(9007199254740993LL), json::Value(9007199254740992.0), json::Value("J1"), json::Value(2)};
}

Graph pairs_graph(bool descending) {
  Graph g;
  const auto keys = second_keys();
  for (size_t n = 0; n < keys.size(); ++n) {
    // With descending set, records are added in reverse while each keeps the name E<i> of its
    // place in second_keys(), so both decisions are checked under either filing order.
    const size_t i = descending ? keys.size() - 1 - n : n;
    Entity e("E" + std::to_string(i), "default");
    // Places where i % 5 == 4 (4, 9, 14) get no k at all; the rest get K0 to K2 by i % 3, for
    // example i = 7 gives K1.
    if (i % 5 != 4) e.set_attribute("k", json::Value("K" + std::to_string(i % 3)));
    // The one absent entry (index 6) leaves the record with no j attribute, rather than a null j.
    if (keys[i]) e.set_attribute("j", *keys[i]);
    EXPECT_TRUE(g.add_entity(e));
  }
  return g;
}

// An entity's j, null where it has none.
json::Value j_of(const RecordRef& r) {
  // Every record here is an Entity, since pairs_graph adds nothing else, so the cast holds.
  const AttributeMap& attributes = static_cast<const Entity*>(r.record)->attributes;
  const auto it = attributes.find("j");
  // A missing j reads as null, so this reader cannot tell index 5 (null) from index 6 (absent).
  return it == attributes.end() ? json::Value() : it->second;
}

Conjunct literal_conjunct_of(json::Value literal) {
  Conjunct c;
  c.value = literal.is_null() ? TriState::Unknown : literal.as_bool() ? TriState::True : TriState::False;
  c.literal = std::move(literal);
  return c;
}

TEST(KeyPairs, SecondKeyDecidedByNumbersAsByExpansion) {
  const std::vector<std::pair<const char*, Expression>> conditions = [] {
    std::vector<std::pair<const char*, Expression>> out;
    // Each condition pairs a key test on k with a part that reads j on both e and f; "not or" also
    // puts f before e in its comparison.
    out.emplace_back("or", bin(BinaryOp::Or, eq(mem("e", "k"), mem("f", "k")), eq(mem("e", "j"), mem("f", "j"))));
    out.emplace_back("and unequal", bin(BinaryOp::And, eq(mem("e", "k"), mem("f", "k")),
                                        bin(BinaryOp::NotEqual, mem("e", "j"), mem("f", "j"))));
    out.emplace_back("not or", Expression::unary(UnaryOp::Not, bin(BinaryOp::Or, bin(BinaryOp::NotEqual, mem("e", "k"), mem("f", "k")),
                                                    eq(mem("f", "j"), mem("e", "j")))));
    return out;
  }();
  const LiteralTruth truth = [](const json::Value& value) -> PolicyExpected<TriState> {
    if (value.is_null()) return TriState::Unknown;
    return value.as_bool() ? TriState::True : TriState::False;
  };
  const auto keys = second_keys();
  for (const bool descending : {false, true}) {
    const Graph g = pairs_graph(descending);
    for (const auto& [label, condition] : conditions) {
      const Expression collection = v("entities");
      const auto shape = KeyedShape::of(collection, "e", condition, {"f"});
      ASSERT_TRUE(shape) << label;
      ASSERT_TRUE(parts_on_both_are_key_tests(*shape)) << label;
      ASSERT_FALSE(shape->both.empty()) << label;
      const KeyIndex index = KeyIndex::build(g, shape->collection, "k");
      const KeyIndex j_index = KeyIndex::build(g, shape->collection, "j");
      // Adds no item conjuncts and clears the both-side reads, so each record's only read is its
      // j, added after this.
      auto no_item_parts = [](const RecordRef&, std::vector<Conjunct>&, KeyedRecords::BothReads& both) {
        both.clear();
      };
      // The reference: each class's records read alike by their own j.
      auto read_j = [&](const RecordRef& r, KeyedRecords::BothReads& both) {
        const json::Value value = j_of(r);
        // The read class is null, number or other, so that numeric ties such as 1 and 1.0 can be
        // told apart from text such as "1".
        both.add_text(json::to_compact(value), value.is_null()     ? KeyedRecords::kNullRead
                                               : value.is_number() ? KeyedRecords::kNumberRead
                                                                   : KeyedRecords::kOtherRead);
      };
      // The only difference between the two builds: by_numbers gets the j index and may decide the
      // j part from key numbers, while expanded gets none and must expand that part on each
      // record.
      KeyedRecords by_numbers = KeyedRecords::build(
          index, *shape,
          [&](const RecordRef& r, std::vector<Conjunct>& out, KeyedRecords::BothReads& both) {
            no_item_parts(r, out, both);
            read_j(r, both);
          },
          {&j_index});
      KeyedRecords expanded = KeyedRecords::build(
          index, *shape,
          [&](const RecordRef& r, std::vector<Conjunct>& out, KeyedRecords::BothReads& both) {
            no_item_parts(r, out, both);
            read_j(r, both);
          },
          {nullptr});
      for (size_t fv = 0; fv < keys.size(); ++fv) {
        const json::Value f_j = keys[fv] ? *keys[fv] : json::Value();
        // f.k runs over K0 to K3 by fv % 4, and K3 is no record's key (for example fv = 3), so a
        // value whose key meets no class is also covered.
        const json::Value f_k("K" + std::to_string(fv % 4));
        const auto* compare = shape->both[0]->as<expr::Binary>();
        ASSERT_TRUE(compare);
        size_t expansions = 0;
        // The reference expansion counts its calls and folds the comparison's operator over the
        // record's j and f's j into one literal conjunct.
        const KeyedRecords::BothParts both = [&](const RecordRef& r, std::vector<Conjunct>& out) {
          ++expansions;
          auto folded = fold_literals_or_null(compare->op, j_of(r), f_j);
          ASSERT_TRUE(folded);
          out.push_back(literal_conjunct_of(std::move(*folded)));
        };
        for (const Quantifier quantifier : {Quantifier::Exists, Quantifier::ForAll, Quantifier::ExistsUnique}) {
          std::vector<RecordRef> kept_numbers, kept_expanded;
          expansions = 0;
          const std::vector<json::Value> part_values{f_j};
          const std::vector<Conjunct> outer;
          auto request = [&](std::vector<RecordRef>& kept) {
            return KeyedRecords::Request{.quantifier = quantifier,
                                         .shape = *shape,
                                         .value = f_k,
                                         .outer = outer,
                                         .both = both,
                                         .part_values = part_values,
                                         .truth = truth,
                                         .asked = KeyedRecords::KeepRecords{kept}};
          };
          const auto got = by_numbers.decide(request(kept_numbers)).outcome;
          EXPECT_EQ(expansions, 0u) << label << " " << fv;
          // The expanded decision is the reference; its count, true literals, value and kept
          // records must all match.
          const auto want = expanded.decide(request(kept_expanded)).outcome;
          EXPECT_EQ(got.count, want.count) << label << " " << fv;
          EXPECT_EQ(got.true_literals, want.true_literals) << label << " " << fv;
          ASSERT_TRUE(got.value && want.value);
          EXPECT_EQ(*got.value, *want.value) << label << " " << fv;
          ASSERT_EQ(kept_numbers.size(), kept_expanded.size()) << label << " " << fv;
          // Kept records are compared place by place, so both decisions must keep them in the same
          // order.
          for (size_t i = 0; i < kept_numbers.size(); ++i)
            EXPECT_EQ(kept_numbers[i].record, kept_expanded[i].record) << label << " " << fv;
        }
      }
    }
  }
}

}  // namespace
}  // namespace mq
