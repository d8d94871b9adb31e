/*
 * Tests the table-driven record layer: each struct gets a json_record overload returning a
 * function-local static Record that names its fields, how each may be absent, and options such as
 * refusing unknown keys, refusing the array form, the type name used in messages, a handler for
 * undeclared members, or counting overlong arrays. The same table serves from_text, whose errors
 * carry line and column, from_value on a parsed Value, whose errors carry none, and the writers.
 * Enums map through json_enum_names arrays, and a type can bypass tables with its own json_read on
 * a Source.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/json_record.h"

namespace recs {

enum class Decision { Allow, Deny, Escalate, NotApplicable, Reject };
// Names line up with enumerators by position, so NotApplicable is index 3, "not_applicable"; the
// reader takes a name as a bare string or as the sole key of a map whose value is null.
inline constexpr std::string_view kDecisionNames[] = {"allow", "deny", "escalate", "not_applicable", "reject"};
inline std::span<const std::string_view> json_enum_names(Decision) { return kDecisionNames; }

enum class Sign { Plus, Minus };
inline constexpr std::string_view kSignNames[] = {"plus", "minus"};
// With two names the unknown-variant message reads "expected `plus` or `minus`" instead of a "one
// of" list.
inline std::span<const std::string_view> json_enum_names(Sign) { return kSignNames; }

// n must be present; k falls back to 7 when absent, from the object or from the end of the array
// form.
struct Inner {
  uint64_t n = 0;
  int32_t k = 7;
};

// The table lists these seven fields in this order, which fixes the positions of the array form
// and the order of compact output.
struct Rec {
  std::string id;
  std::optional<std::string> owner;
  uint64_t count = 10;
  bool flag = false;
  std::vector<std::string> tags{"t"};
  Decision decision = Decision::Allow;
  std::optional<Inner> inner;
};

// The pointer argument only selects the overload; the Record is built on the first call and shared
// by every later read and write of Inner.
const mq::json::Record<Inner>& json_record(const Inner*) {
  namespace json = mq::json;
  static const json::Record<Inner> r("Inner", {json::required("n", &Inner::n), json::defaulted("k", &Inner::k)});
  return r;
}

const mq::json::Record<Rec>& json_record(const Rec*) {
  namespace json = mq::json;
  // decision is defaulted to Deny, which wins over the member initializer Allow, so a missing
  // decision reads as Deny. count and tags keep their initializers, 10 and {"t"}; owner and inner
  // take null or absence as empty.
  static const json::Record<Rec> r("Rec", {
                                              json::required("id", &Rec::id),
                                              json::optional("owner", &Rec::owner),
                                              json::defaulted("count", &Rec::count),
                                              json::required("flag", &Rec::flag),
                                              json::defaulted("tags", &Rec::tags),
                                              json::defaulted("decision", &Rec::decision, Decision::Deny),
                                              json::optional("inner", &Rec::inner),
                                          });
  return r;
}

// Every field is defaulted, so {} reads; the fields cover a raw Value, a list of records, a map, a
// list of enums, a double and a signed integer.
struct Holder {
  mq::json::Value data;
  std::vector<Inner> items;
  std::map<std::string, uint32_t> weights;
  std::vector<Sign> signs;
  double ratio = 0.5;
  int64_t delta = 0;
};

const mq::json::Record<Holder>& json_record(const Holder*) {
  namespace json = mq::json;
  static const json::Record<Holder> r("Holder", {
                                                    json::defaulted("data", &Holder::data),
                                                    json::defaulted("items", &Holder::items),
                                                    json::defaulted("weights", &Holder::weights),
                                                    json::defaulted("signs", &Holder::signs),
                                                    json::defaulted("ratio", &Holder::ratio),
                                                    json::defaulted("delta", &Holder::delta),
                                                });
  return r;
}

struct Strict2 {
  std::string a;
  std::optional<std::string> b;
};
const mq::json::Record<Strict2>& json_record(const Strict2*) {
  namespace json = mq::json;
  // deny_unknown makes an unknown key fail with the declared names; expected replaces "struct
  // Strict2" in type and length messages. The array form is allowed, and b, being
  // optional_defaulted, may be left off it.
  static const json::Record<Strict2> r(
      "Strict2", {json::required("a", &Strict2::a), json::optional_defaulted("b", &Strict2::b)},
      {.deny_unknown = true, .object_only = false, .expected = "struct variant Shape::Strict2"});
  return r;
}

struct Strict3 {
  std::string a, b, c;
};
const mq::json::Record<Strict3>& json_record(const Strict3*) {
  namespace json = mq::json;
  // object_only refuses the array form as an invalid type instead of checking its length; three
  // declared names give the "one of" list.
  static const json::Record<Strict3> r("Strict3",
                                       {json::defaulted("a", &Strict3::a), json::defaulted("b", &Strict3::b),
                                        json::defaulted("c", &Strict3::c)},
                                       {.deny_unknown = true, .object_only = true});
  return r;
}

// A record that keeps every member it does not declare.
struct Open {
  std::optional<std::string> id;
  std::map<std::string, mq::json::Value> rest;
};
// Reads the member's value whatever its kind; a failure is passed back unchanged, which stops the
// whole record. insert_or_assign makes a later repeat replace an earlier one, so {"b":1,"b":2}
// keeps 2 on the text path, as the parser's last-wins rule does on the value path.
mq::json::ReadStatus keep_member(std::string&& k, mq::json::Source& s, Open& o) {
  auto v = s.any();
  if (!v) return mq::unexpected(std::move(v).error());
  o.rest.insert_or_assign(std::move(k), std::move(*v));
  return {};
}
const mq::json::Record<Open>& json_record(const Open*) {
  namespace json = mq::json;
  // Only undeclared members reach keep_member through keep_rest; id keeps its own rules, the
  // duplicate check included.
  static const json::Record<Open> r("Open", {json::optional("id", &Open::id)},
                                    {.object_only = true, .rest = &json::keep_rest<Open, &keep_member>});
  return r;
}

// Counts every element of a long array, as the value path does.
struct Pair {
  std::string a;
  std::string b;
};
const mq::json::Record<Pair>& json_record(const Pair*) {
  namespace json = mq::json;
  // The reader keeps scanning past the second element to report the array's full length, where Rec
  // reports trailing characters at the first extra one.
  static const json::Record<Pair> r("Pair", {json::required("a", &Pair::a), json::required("b", &Pair::b)},
                                    {.count_long_arrays = true});
  return r;
}

// A type read by hand: a temperature given as a number.
struct Celsius {
  double degrees = 0;
};
// The label "a temperature" goes into the type error, as in "expected a temperature". The range
// check runs after the number is read, and s.error positions its message on the text path only.
mq::json::ReadStatus json_read(mq::json::Source& s, Celsius& c) {
  auto n = s.number("a temperature");
  if (!n) return mq::unexpected(std::move(n).error());
  if (n->to_f64() < -273.15) return mq::unexpected(s.error("below absolute zero"));
  c.degrees = n->to_f64();
  return {};
}

}  // namespace recs

namespace mq::json {
namespace {

using recs::Decision;
using recs::Holder;
using recs::Rec;

struct Case {
  std::string text;
  std::string message;
};

// nest(3) gives "[[[]]]".
std::string nest(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonRecordText, ReadsObjectAndArrayFormsWithDefaults) {
  // note is undeclared and skipped whatever it holds; owner null reads as empty, and each absent
  // defaulted field takes its default.
  auto r = from_text<Rec>(R"({"flag":true,"id":"a","note":{"x":[1,{"y":null}],"z":"\u00e9"},"owner":null})");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->id, "a");
  EXPECT_FALSE(r->owner.has_value());
  EXPECT_EQ(r->count, 10u);
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->tags, std::vector<std::string>{"t"});
  EXPECT_EQ(r->decision, Decision::Deny);
  EXPECT_FALSE(r->inner.has_value());

  // The array form is positional in table order: decision may be the map {"escalate":null} and
  // inner an array of its own, [5], whose absent k stays 7.
  r = from_text<Rec>(R"(["b","o",3,false,["x","y"],{"escalate":null},[5]])");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->owner, "o");
  EXPECT_EQ(r->count, 3u);
  EXPECT_EQ(r->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r->decision, Decision::Escalate);
  ASSERT_TRUE(r->inner.has_value());
  EXPECT_EQ(r->inner->n, 5u);
  EXPECT_EQ(r->inner->k, 7);

  // Defaulted fields may be left off the array form; optional ones are null.
  r = from_text<Rec>(R"(["c",null,1,true,[],"not_applicable",null])");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->decision, Decision::NotApplicable);
  EXPECT_TRUE(r->tags.empty());
}

TEST(JsonRecordText, MessagesWithPositions) {
  // A value's error points at its last byte: "id":5 fails at column 7, the 5. A repeated key is
  // reported before its value is read, column 14 in the first duplicate case; a missing field at
  // the object's closing brace, a length at the closing bracket. 1e16 is floating point though
  // whole, and an integer past 2^64 - 1 is already a double when the type check sees it.
  const Case cases[] = {
      {R"({"flag":true})", "missing field `id` at line 1 column 13"},
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":"a","id":"b","flag":true})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","owner":null,"owner":"x","flag":true})", "duplicate field `owner` at line 1 column 30"},
      {R"({"id":"a" , "id" : "b"})", "duplicate field `id` at line 1 column 17"},
      {R"({"id":5,"flag":true})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null,"flag":true})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","flag":true,"count":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 32"},
      {R"({"id":"a","flag":true,"count":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 33"},
      {R"({"id":"a","flag":true,"count":1e16})",
       "invalid type: floating point `1e16`, expected u64 at line 1 column 34"},
      {R"({"id":"a","flag":true,"count":null})", "invalid type: null, expected u64 at line 1 column 34"},
      {R"({"id":"a","flag":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 22"},
      {R"({"id":"a","flag":true,"tags":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 32"},
      {R"({"id":"a","flag":true,"tags":{}})", "invalid type: map, expected a sequence at line 1 column 29"},
      {R"({"id":"a","flag":true,"tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 31"},
      {R"({"id":"a","flag":true,"decision":"Allow"})",
       "unknown variant `Allow`, expected one of `allow`, `deny`, `escalate`, `not_applicable`, `reject` at line 1 "
       "column 40"},
      {R"({"id":"a","flag":true,"decision":{"Allow":null}})",
       "unknown variant `Allow`, expected one of `allow`, `deny`, `escalate`, `not_applicable`, `reject` at line 1 "
       "column 41"},
      {R"({"id":"a","flag":true,"decision":5})", "expected value at line 1 column 34"},
      {R"({"id":"a","flag":true,"decision":null})", "expected value at line 1 column 34"},
      {R"({"id":"a","flag":true,"decision":{"allow":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 43"},
      {R"({"id":"a","flag":true,"decision":{}})", "expected value at line 1 column 35"},
      {R"({"id":"a","flag":true,"decision":{"allow":null,"x":1}})", "expected value at line 1 column 46"},
      {R"({"id":"a","flag":true,"inner":{}})", "missing field `n` at line 1 column 32"},
      {R"({"id":"a","flag":true,"inner":{"n":1,"k":2147483648}})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 51"},
      {R"({"id":"a","flag":true,"inner":{"n":18446744073709551616}})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 55"},
      {R"({"id":"a",1:2})", "key must be a string at line 1 column 11"},
      {R"({"id":"a","x":[1,}, "flag":true})", "expected value at line 1 column 18"},
      {R"(["a"])", "invalid length 1, expected struct Rec with 7 elements at line 1 column 5"},
      {R"(["a",null,3,true])", "invalid length 6, expected struct Rec with 7 elements at line 1 column 17"},
      {R"(["a",null,3,true,[],"deny",null,1])", "trailing characters at line 1 column 33"},
      {R"(["a",null,3,true,[],"deny",null,])", "trailing comma at line 1 column 33"},
      {"5", "invalid type: integer `5`, expected struct Rec at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Rec at line 1 column 3"},
      {"null", "invalid type: null, expected struct Rec at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":"a","flag":true} x)", "trailing characters at line 1 column 24"},
      {R"({"id":"a","flag":true)", "EOF while parsing an object at line 1 column 21"},
      {"{\n  \"id\": \"a\",\n  \"flag\": 1\n}", "invalid type: integer `1`, expected a boolean at line 3 column 11"},
  };
  for (const auto& c : cases) {
    auto r = from_text<Rec>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(JsonRecordText, LongArraysCountedWhereTheRecordAsks) {
  // Pair's overlong arrays are counted to the end, across nested values, and reported at the
  // closing bracket; a syntax error in the tail still wins over the length message.
  const Case cases[] = {
      {R"(["x","y","z"])", "invalid length 3, expected fewer elements in array at line 1 column 13"},
      {R"(["x","y",[1,{"k":2}],null])", "invalid length 4, expected fewer elements in array at line 1 column 26"},
      {R"(["x","y",])", "trailing comma at line 1 column 10"},
      {R"(["x","y",1 2])", "expected `,` or `]` at line 1 column 12"},
      {R"(["x"])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto r = from_text<recs::Pair>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  auto ok = from_text<recs::Pair>(R"(["x", "y"])");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->b, "y");
  // The value path says the same without a position.
  auto held = from_value<recs::Pair>(*parse(R"(["x","y","z"])"));
  ASSERT_FALSE(held.has_value());
  EXPECT_EQ(held.error().message(), "invalid length 3, expected fewer elements in array");
}

TEST(JsonRecordText, NestingLimitCountsRecordsListsAndValues) {
  // The record is the first level; 126 more read, 127 more fail.
  auto ok = from_text<Holder>("{\"data\":" + nest(126) + "}");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  auto bad = from_text<Holder>("{\"data\":" + nest(127) + "}");
  ASSERT_FALSE(bad.has_value());
  // {"data": takes 8 bytes, so the 127th opening bracket is byte 8 + 127 = 135.
  EXPECT_EQ(bad.error().message(), "recursion limit exceeded at line 1 column 135");
  // Lists of records count too: record, list, record.
  auto items = from_text<Holder>(R"({"items":[{"n":1},[2,3]],"signs":["minus",{"plus":null}]})");
  ASSERT_TRUE(items.has_value()) << items.error().message();
  ASSERT_EQ(items->items.size(), 2u);
  // [2,3] reads an Inner positionally, so k takes 3; signs accepts a bare name and a single-key
  // map in one list.
  EXPECT_EQ(items->items[1].k, 3);
  EXPECT_EQ(items->signs, (std::vector<recs::Sign>{recs::Sign::Minus, recs::Sign::Plus}));
  // Unknown members are skipped but must be well-formed.
  auto skipped = from_text<Holder>(R"({"x":[1,2 3]})");
  ASSERT_FALSE(skipped.has_value());
  EXPECT_EQ(skipped.error().message(), "expected `,` or `]` at line 1 column 11");
}

TEST(JsonRecordText, MapsNumbersAndCustomReaders) {
  // The repeated map key keeps its last value, 3, and the integer 2 is accepted for a double.
  auto h = from_text<Holder>(R"({"weights":{"b":2,"a":1,"b":3},"ratio":2,"delta":-5})");
  ASSERT_TRUE(h.has_value()) << h.error().message();
  EXPECT_EQ(h->weights, (std::map<std::string, uint32_t>{{"a", 1}, {"b", 3}}));
  EXPECT_EQ(h->ratio, 2.0);
  EXPECT_EQ(h->delta, -5);
  // Range checks follow the target width: 4294967296 is one past u32 and 9223372036854775808 one
  // past i64.
  const Case cases[] = {
      {R"({"weights":[]})", "invalid type: sequence, expected a map at line 1 column 11"},
      {R"({"weights":{"a":4294967296}})", "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
      {R"({"ratio":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 12"},
      {R"({"delta":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {R"({"signs":["plus","zero"]})", "unknown variant `zero`, expected `plus` or `minus` at line 1 column 23"},
  };
  for (const auto& c : cases) {
    auto r = from_text<Holder>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  // A type with its own json_read reads inside a vector like any other element.
  auto t = from_text<std::vector<recs::Celsius>>("[12.5, -3]");
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ((*t)[1].degrees, -3.0);
  auto cold = from_text<std::vector<recs::Celsius>>("[1, -300]");
  // The custom error takes the position of the number just read, whose last byte is byte 8 of "[1,
  // -300".
  EXPECT_EQ(cold.error().message(), "below absolute zero at line 1 column 8");
  auto word = from_text<recs::Celsius>("true");
  EXPECT_EQ(word.error().message(), "invalid type: boolean `true`, expected a temperature at line 1 column 4");
}

TEST(JsonRecordText, UnknownFieldsWhereARecordRefusesThem) {
  // Strict2's expected text replaces the struct name in both type and length messages; two
  // declared names give the "`a` or `b`" form.
  const Case cases[] = {
      {R"({"a":"x","c":1})", "unknown field `c`, expected `a` or `b` at line 1 column 12"},
      {R"(1)", "invalid type: integer `1`, expected struct variant Shape::Strict2 at line 1 column 1"},
      {R"([])", "invalid length 0, expected struct variant Shape::Strict2 with 2 elements at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = from_text<recs::Strict2>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  auto one = from_text<recs::Strict2>(R"(["x"])");
  ASSERT_TRUE(one.has_value());
  EXPECT_FALSE(one->b.has_value());
  auto three = from_text<recs::Strict3>(R"({"d":1})");
  EXPECT_EQ(three.error().message(), "unknown field `d`, expected one of `a`, `b`, `c` at line 1 column 4");
  auto arr = from_text<recs::Strict3>("[]");
  // The form is refused before the opening bracket is consumed, so the column is 0.
  EXPECT_EQ(arr.error().message(), "invalid type: sequence, expected struct Strict3 at line 1 column 0");
}

TEST(JsonRecordValue, MessagesWithoutPosition) {
  // A parsed Value has already settled repeated keys and orders keys by byte, so messages lack
  // positions and some differ from the text path: a decision of the wrong kind says "expected
  // string or map", and a map with zero or two keys says "expected map with a single key".
  const Case cases[] = {
      {R"({"flag":true})", "missing field `id`"},
      {R"({"id":"a","flag":true,"count":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","flag":true,"count":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":5,"flag":true})", "invalid type: integer `5`, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct Rec with 7 elements"},
      {R"(["a",null,3,true,[],"deny",null,1])", "invalid length 8, expected fewer elements in array"},
      {R"({"id":"a","flag":true,"decision":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"id":"a","flag":true,"decision":{}})", "invalid value: map, expected map with a single key"},
      {R"({"id":"a","flag":true,"decision":{"allow":null,"deny":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"id":"a","flag":true,"decision":{"allow":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"id":"a","flag":true,"decision":"Allow"})",
       "unknown variant `Allow`, expected one of `allow`, `deny`, `escalate`, `not_applicable`, `reject`"},
      {"5", "invalid type: integer `5`, expected struct Rec"},
      {R"({"id":"a","flag":true,"inner":[]})", "invalid length 0, expected struct Inner with 2 elements"},
      // Keys are visited in byte order: "count" comes before "id".
      {R"({"id":1,"flag":true,"count":"x"})", "invalid type: string \"x\", expected u64"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    auto r = from_value<Rec>(*v);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  // A repeated key never reaches the record: the last one is read.
  auto v = parse(R"({"id":"a","id":"b","flag":true,"decision":{"reject":null},"note":{"x":1}})");
  auto r = from_value<Rec>(*v);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->id, "b");
  EXPECT_EQ(r->decision, Decision::Reject);
}

TEST(JsonRecord, EnumNames) {
  // enum_name indexes the same name arrays the reader uses.
  EXPECT_EQ(enum_name(Decision::NotApplicable), "not_applicable");
  EXPECT_EQ(enum_name(recs::Sign::Minus), "minus");
}

}  // namespace
}  // namespace mq::json

namespace mq::json {
namespace {

TEST(JsonRecordText, DamagedRecordsNeverCrash) {
  const std::string doc = R"({"id":"a","owner":"o","count":3,"flag":true,"tags":["x"],"decision":{"deny":null},)"
                          R"("inner":[5,6],"note":[{"k":1}]})";
  // Each strict prefix must fail, since only the last byte closes the outer object.
  for (size_t n = 0; n <= doc.size(); ++n) {
    auto r = from_text<recs::Rec>(doc.substr(0, n));
    EXPECT_EQ(r.has_value(), n == doc.size());
  }
  for (size_t i = 0; i < doc.size(); ++i) {
    // Each byte is replaced by each of eight structural characters; a copy may still read, but any
    // failure must carry a position.
    for (char c : {'"', '}', ']', ',', '1', 'n', '{', '['}) {
      std::string t = doc;
      t[i] = c;
      auto r = from_text<recs::Rec>(t);
      if (!r) EXPECT_TRUE(r.error().has_position) << t;
    }
  }
}

TEST(JsonRecordValue, CustomReadersAndListsOfRecords) {
  // Items mixes the object and array forms of Inner, and signs uses the map form.
  auto v = parse(R"({"items":[{"n":1},[2]],"signs":[{"minus":null}],"weights":{"z":1}})");
  auto h = from_value<recs::Holder>(*v);
  ASSERT_TRUE(h.has_value()) << h.error().message();
  ASSERT_EQ(h->items.size(), 2u);
  EXPECT_EQ(h->items[1].n, 2u);
  ASSERT_EQ(h->signs.size(), 1u);
  EXPECT_EQ(h->signs[0], recs::Sign::Minus);
  auto t = from_value<recs::Celsius>(*parse("-300"));
  EXPECT_EQ(t.error().message(), "below absolute zero");
  auto bad = from_value<recs::Holder>(*parse(R"({"items":[{"n":"1"}]})"));
  // The nested record's error names only the expected type, with no position or field path.
  EXPECT_EQ(bad.error().message(), "invalid type: string \"1\", expected u64");
}

}  // namespace
}  // namespace mq::json

namespace mq::json {
namespace {

TEST(JsonRecord, RestKeepsUndeclaredMembersOnBothPaths) {
  // z and both b members are undeclared, so rest holds z and b; the value path sees only the
  // parser's last b and agrees.
  const std::string text = R"({"z":{"k":[1]},"id":"a","b":1,"b":2})";
  auto t = from_text<recs::Open>(text);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->id, "a");
  EXPECT_EQ(t->rest.size(), 2u);
  EXPECT_EQ(t->rest.at("b"), Value(2));  // a later member replaces an earlier one
  auto v = from_value<recs::Open>(*parse(text));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->rest, t->rest);
  // Declared members keep their rules; a failing kept member stops reading.
  EXPECT_EQ(from_text<recs::Open>(R"({"id":"a","id":"b"})").error().message(),
            "duplicate field `id` at line 1 column 14");
  // The kept member's syntax error ends the read at byte 9, where a value was expected.
  EXPECT_EQ(from_text<recs::Open>(R"({"x":[1,}")").error().message(), "expected value at line 1 column 9");
  EXPECT_EQ(from_text<recs::Open>("[]").error().message(),
            "invalid type: sequence, expected struct Open at line 1 column 0");
}

TEST(JsonRecordWrite, OneTableWritesWhatItReads) {
  // extra is undeclared, so it is dropped and never written back.
  auto r = from_text<recs::Rec>(R"({"inner":{"k":-2,"n":5},"flag":true,"id":"x\"y","extra":[1],"owner":null})");
  ASSERT_TRUE(r) << r.error().message();
  // Declaration order, absent optional left out, defaults and lists written.
  EXPECT_EQ(to_compact_text(*r),
            R"({"id":"x\"y","count":10,"flag":true,"tags":["t"],"decision":"deny","inner":{"n":5,"k":-2}})");
  // Canonical: keys in byte order at every depth.
  EXPECT_EQ(to_canonical_text(*r),
            R"({"count":10,"decision":"deny","flag":true,"id":"x\"y","inner":{"k":-2,"n":5},"tags":["t"]})");
  // Reading the compact text back and writing it again gives the same text.
  auto back = from_text<recs::Rec>(to_compact_text(*r));
  ASSERT_TRUE(back);
  EXPECT_EQ(to_compact_text(*back), to_compact_text(*r));

  // data is a default Value, written as null; weights is a std::map, so it is written in key order
  // whatever the assignment order.
  recs::Holder h;
  h.weights = {{"b", 2}, {"a", 1}};
  h.signs = {recs::Sign::Minus};
  EXPECT_EQ(to_compact_text(h),
            R"({"data":null,"items":[],"weights":{"a":1,"b":2},"signs":["minus"],"ratio":0.5,"delta":0})");
}

}  // namespace
}  // namespace mq::json
