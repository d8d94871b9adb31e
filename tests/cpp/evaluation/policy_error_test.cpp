// The policy layer's error record: callers branch on the kind and read its
// fields; every kind has a text, and the texts are the layer's established
// messages.
#include "fixture.h"
#include "evaluation/reference/collections.h"
#include "evaluation/evaluate_policy.h"
#include "policy/policy_error.h"
#include "evaluation/runtime_value.h"

namespace mq {
namespace {

using namespace mq::test;
using Kind = PolicyError::Kind;

// Uses the shared evaluation fixture, whose graph the calls below evaluate against.
class PolicyErrors : public EvaluationFixture {};

// Each call is made to fail, and the test checks that the error's kind and the fields callers read
// carry the offending names.
TEST_F(PolicyErrors, CallersBranchOnTheKindAndReadTheFields) {
  auto collection = resolve_collection(v("widgets"), graph);
  ASSERT_FALSE(collection);
  EXPECT_EQ(collection.error().kind, Kind::UnknownCollection);
  EXPECT_EQ(collection.error().subject, "widgets");

  // A quantity in kg set against a plain 3 names the unit as its subject.
  auto unitless = compare_quantities(dec("5", "kg"), lit(json::Value(3)), graph, BinaryOp::GreaterThan);
  ASSERT_FALSE(unitless);
  EXPECT_EQ(unitless.error().kind, Kind::UnitVersusUnitless);
  EXPECT_EQ(unitless.error().subject, "kg");

  // Casting kg to L fails on dimension; the texts test below shows value and detail holding the
  // two dimensions, so they must be set and must differ.
  auto mismatch = resolve_runtime_value(Expression::cast(dec("5", "kg"), "L"), graph);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, Kind::CastDimensionMismatch);
  EXPECT_EQ(mismatch.error().subject, "kg");
  EXPECT_EQ(mismatch.error().target, "L");
  EXPECT_FALSE(mismatch.error().value.empty());
  EXPECT_NE(mismatch.error().value, mismatch.error().detail);

  // A Matches with an unknown pattern name reports that name as subject and the namespace
  // searched, default, as target.
  auto pattern = evaluate_policy(policy(bin(BinaryOp::Matches, text("ABC"), text("Nope"))), graph);
  ASSERT_FALSE(pattern);
  EXPECT_EQ(pattern.error().kind, Kind::PatternNotFound);
  EXPECT_EQ(pattern.error().subject, "Nope");
  EXPECT_EQ(pattern.error().target, "default");

  // An end bound before its start is rejected when the interval is built.
  auto reversed = Expression::checked_interval("2024-02-01T00:00:00Z", "2024-01-01T00:00:00Z");
  ASSERT_FALSE(reversed);
  EXPECT_EQ(reversed.error().kind, Kind::IntervalReversed);
  // An unreadable start bound names which bound failed, and its message wraps the parser's detail.
  auto bad_start = Expression::checked_interval("soon", "2024-01-01T00:00:00Z");
  ASSERT_FALSE(bad_start);
  EXPECT_EQ(bad_start.error().kind, Kind::InvalidIntervalBound);
  EXPECT_EQ(bad_start.error().subject, "start");
  EXPECT_EQ(bad_start.error().message(), "Invalid start timestamp: " + bad_start.error().detail);

  // Truncated JSON gives a message that is exactly the detail, with no added wording.
  auto json = Policy::from_json("{");
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind, Kind::InvalidJson);
  EXPECT_EQ(json.error().message(), json.error().detail);
}

TEST(PolicyErrorTexts, EveryKindHasAText) {
  // Walks every kind by number from 0 below kKindCount, which relies on kinds being numbered
  // contiguously from zero.
  for (size_t i = 0; i < PolicyError::kKindCount; ++i) {
    // Every field is filled, so any placeholder a kind's template uses is replaced; a leftover
    // {s}, {t}, {v} or {d} would mean a field that is never filled in.
    PolicyError e{.kind = static_cast<Kind>(i), .subject = "S", .target = "T", .value = "V", .detail = "D"};
    std::string text = e.message();
    EXPECT_FALSE(text.empty()) << i;
    for (const char* placeholder : {"{s}", "{t}", "{v}", "{d}"})
      EXPECT_EQ(text.find(placeholder), std::string::npos) << i << ": " << text;
  }
}

TEST(PolicyErrorTexts, KindsKeepTheirTexts) {
  struct Case {
    PolicyError error;
    const char* text;
  };
  // Each case sets only the fields its kind's text reads; the rest stay empty, and the whole
  // message must equal the fixed text.
  const Case cases[] = {
      {{.kind = Kind::UnknownCollection, .subject = "widgets"}, "Unknown collection: widgets"},
      {{.kind = Kind::OperandNotOfType, .subject = "Left", .target = "numeric"}, "Left operand is not numeric"},
      {{.kind = Kind::NestingTooDeep, .value = "256"}, "Expression nesting exceeds 256 levels"},
      {{.kind = Kind::PatternNotFound, .subject = "Code", .target = "shop"},
       "Pattern 'Code' not found in namespace 'shop'"},
      {{.kind = Kind::TimestampUnparsable, .subject = "right", .value = "x", .detail = "bad"},
       "Failed to parse right timestamp 'x': bad"},
      {{.kind = Kind::CastDimensionMismatch, .subject = "kg", .target = "L", .value = "Mass", .detail = "Volume"},
       "Cannot cast from 'kg' (Mass) to 'L' (Volume)"},
      {{.kind = Kind::ExpectedBooleanMember, .subject = "Warehouse.code", .value = "String(\"5\")"},
       "Expected boolean value for member 'Warehouse.code', but found String(\"5\")"},
      {{.kind = Kind::NotExpanded, .subject = "aggregation comprehension"},
       "Cannot evaluate non-expanded aggregation comprehension"},
      {{.kind = Kind::AggregationInBooleanContext},
       "Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)"},
      {{.kind = Kind::DuringNotImplemented},
       "'during' operator requires interval semantics which are not yet implemented. Use 'before' and 'after' for "
       "timestamp comparisons."},
      {{.kind = Kind::InvalidDecimal, .detail = "Invalid decimal"}, "Invalid decimal"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace mq
