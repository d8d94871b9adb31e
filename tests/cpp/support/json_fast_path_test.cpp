// The reader scans strings eight bytes at a time and builds objects from a
// collected member list; the writer escapes eight bytes at a time. These
// tables put every special byte at every offset around those word
// boundaries, and compare whole generated documents with a plain rebuild.
// Short decimals skip the general conversion, the canonical writer hands
// out pieces, and a value may be assigned one of its own members: each has
// a check against the plain way below.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/json_read.h"
#include "support/json_write.h"

namespace mq::json {
namespace {

// The escaping rule, a byte at a time.
std::string reference_quote(std::string_view s) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

struct Piece {
  const char* name;
  std::string text;     // as it appears inside the JSON string
  std::string decoded;  // what it reads as
};

// Text of `before` plain bytes, the piece, `after` plain bytes.
std::string around(size_t before, std::string_view piece, size_t after) {
  std::string s;
  for (size_t i = 0; i < before; ++i) s += static_cast<char>('a' + i % 26);
  s += piece;
  for (size_t i = 0; i < after; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

TEST(JsonFastPath, StringPiecesAtEveryOffsetReadBack) {
  const Piece pieces[] = {
      {"escape", "\\n", "\n"},
      {"quote escape", "\\\"", "\""},
      {"unicode escape", "\\u00e9\\ud83d\\ude00", "\xc3\xa9\xf0\x9f\x98\x80"},
      {"two-byte", "\xc3\xa9", "\xc3\xa9"},
      {"three-byte", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four-byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"DEL and solidus", "\x7f/", "\x7f/"},
      {"nothing", "", ""},
  };
  for (const auto& p : pieces) {
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {0, 1, 7, 8, 9}) {
        std::string text = "\"" + around(before, p.text, after) + "\"";
        auto v = parse(text);
        ASSERT_TRUE(v.has_value()) << p.name << " " << before << "/" << after << ": " << v.error().message();
        EXPECT_EQ(v->as_string(), around(before, p.decoded, after)) << p.name << " " << before << "/" << after;
      }
    }
  }
}

TEST(JsonFastPath, StringFaultsAtEveryOffsetKeepTheirPositions) {
  struct Fault {
    const char* piece;
    const char* message;
    bool at_end;  // positioned after the closing quote, else just after the piece
  };
  const Fault faults[] = {
      {"\xff", "invalid unicode code point", true},
      {"\xc3", "invalid unicode code point", true},
      {"\xe2\x82", "invalid unicode code point", true},
      {"\xc0\xaf", "invalid unicode code point", true},
      {"\xed\xa0\x80", "invalid unicode code point", true},
      {"\xf4\x90\x80\x80", "invalid unicode code point", true},
      {"\x80", "invalid unicode code point", true},
      {"\x01", "control character (\\u0000-\\u001F) found while parsing a string", false},
      {"\x1f", "control character (\\u0000-\\u001F) found while parsing a string", false},
      {"\\x", "invalid escape", false},
  };
  for (const auto& f : faults) {
    const std::string piece = f.piece;
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {0, 3, 8, 12}) {
        std::string body = around(before, piece, after);
        std::string text = "\"" + body + "\"";
        auto v = parse(text);
        ASSERT_FALSE(v.has_value()) << text;
        uint64_t column = f.at_end ? text.size() : 1 + before + piece.size();
        EXPECT_EQ(v.error().message(), std::string(f.message) + " at line 1 column " + std::to_string(column))
            << before << "/" << after << " " << f.message;
      }
      // Cut short: no closing quote.
      std::string open = "\"" + around(before, "", 0);
      auto v = parse(open);
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().message(), "EOF while parsing a string at line 1 column " + std::to_string(open.size()));
    }
  }
  // Invalid UTF-8 is reported at the string's end only when the string ends;
  // a later fault in the same string is reported instead.
  EXPECT_EQ(parse("\"ab\xff" "cdefghij\x01\"").error().message(),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13");
  EXPECT_EQ(parse("\"ab\xff" "cdefghij\\q\"").error().message(), "invalid escape at line 1 column 14");
  EXPECT_EQ(parse("[\"ab\xff" "cdefghij\\n\", 1]").error().message(),
            "invalid unicode code point at line 1 column 16");
}

TEST(JsonFastPath, WriterEscapesEveryByteAtEveryOffset) {
  for (int c = 0; c < 256; ++c) {
    for (size_t before = 0; before <= 17; ++before) {
      std::string s = around(before, std::string(1, static_cast<char>(c)), before % 9);
      std::string out;
      write_string(out, s);
      ASSERT_EQ(out, reference_quote(s)) << c << " at " << before;
    }
  }
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += static_cast<char>((i * 37) % 256);
  std::string out;
  write_string(out, mixed);
  EXPECT_EQ(out, reference_quote(mixed));
  EXPECT_EQ(to_compact(Value(mixed)), reference_quote(mixed));
}

TEST(JsonFastPath, ObjectsTakeTheLastOfRepeatedKeysInAnyOrder) {
  // Members in the order given; the expected object is built one member at a time.
  const std::vector<std::vector<std::pair<std::string, int>>> cases = {
      {},
      {{"a", 1}},
      {{"a", 1}, {"b", 2}, {"c", 3}},
      {{"c", 1}, {"b", 2}, {"a", 3}},
      {{"a", 1}, {"a", 2}},
      {{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}, {"b", 5}},
      {{"ab", 1}, {"a", 2}, {"B", 3}, {"", 4}, {"b", 5}, {"", 6}},
      {{"\xc3\xa9", 1}, {"z", 2}, {"\x7f", 3}, {"\xc3\xa9", 4}},
  };
  auto check = [](const std::vector<std::pair<std::string, int>>& members) {
    std::string text = "{";
    Object want;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i) text += ',';
      write_string(text, members[i].first);
      text += ':' + std::to_string(members[i].second);
      want.insert_or_assign(members[i].first, Value(members[i].second));
    }
    text += '}';
    auto v = parse(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(*v, Value(want)) << text;
  };
  for (const auto& c : cases) check(c);
  // Large objects, shuffled, with repeats.
  for (uint32_t n : {31u, 32u, 33u, 200u, 5000u}) {
    std::vector<std::pair<std::string, int>> members;
    uint64_t state = n;
    for (uint32_t i = 0; i < n; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      members.emplace_back("k" + std::to_string((state >> 33) % (n / 2 + 1)), static_cast<int>(i));
    }
    check(members);
  }
}

// Random values, written compactly and prettily, read back equal.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  Value value(int depth) {
    uint64_t r = next() % (depth > 5 ? 7 : 9);
    switch (r) {
      case 0: return Value();
      case 1: return Value(next() % 2 == 0);
      case 2: return Value(next() >> (next() % 64));
      case 3: return Value(-static_cast<int64_t>(next() >> (1 + next() % 63)) - 1);
      case 4: return Value(static_cast<double>(static_cast<int64_t>(next())) / static_cast<double>(1 + next() % 100000));
      case 5:
      case 6: return Value(text());
      case 7: {
        Array a;
        for (uint64_t i = next() % 12; i > 0; --i) a.push_back(value(depth + 1));
        return Value(std::move(a));
      }
      default: {
        Object o;
        for (uint64_t i = next() % 12; i > 0; --i) o.insert_or_assign(text(), value(depth + 1));
        return Value(std::move(o));
      }
    }
  }

 private:
  uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 11;
  }
  std::string text() {
    static const char* const kPieces[] = {"a", "Z", "_", " ", "0", "\"", "\\", "\n", "\x01", "/", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x7f"};
    std::string s;
    for (uint64_t i = next() % 24; i > 0; --i) s += kPieces[next() % std::size(kPieces)];
    return s;
  }
  uint64_t state_;
};

TEST(JsonFastPath, GeneratedDocumentsReadBackEqual) {
  Generator g(7);
  for (int i = 0; i < 300; ++i) {
    Value v = g.value(0);
    for (const std::string& text : {to_compact(v), to_pretty(v)}) {
      auto back = parse(text);
      ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message();
      ASSERT_EQ(*back, v) << text;
      EXPECT_EQ(to_compact(*back), to_compact(v));
    }
  }
}

// Values read one by one through the pull reader, as hand-written readers
// do, each come out whole and alone.
TEST(JsonFastPath, PullReaderValuesInSequence) {
  Reader r(R"([{"b":1,"a":[2,{"d":3,"c":4}]}, [5,{"f":6,"e":7}], {"g":[]}, 8])");
  ASSERT_EQ(r.peek(), '[');
  r.eat();
  ASSERT_TRUE(r.enter().has_value());
  std::vector<std::string> got;
  bool first = true;
  for (;;) {
    ASSERT_LE(got.size(), 4u) << "more elements than the text holds";
    auto more = r.next_element(first);
    ASSERT_TRUE(more.has_value());
    if (!*more) break;
    auto v = r.value();
    ASSERT_TRUE(v.has_value()) << v.error().message();
    got.push_back(to_compact(*v));
  }
  r.leave();
  ASSERT_TRUE(r.end_array().has_value());
  ASSERT_TRUE(r.end().has_value());
  EXPECT_EQ(got, (std::vector<std::string>{R"({"a":[2,{"c":4,"d":3}],"b":1})", R"([5,{"e":7,"f":6}])",
                                            R"({"g":[]})", "8"}));
}

// Decimal texts read as the double nearest to them: the short ones take an
// exact shortcut, the others the general conversion; both must agree with
// the general conversion bit for bit (the sign of zero included).
TEST(JsonFastPath, DecimalTextReadsAsTheNearestDouble) {
  std::vector<std::string> texts = {"0.0",       "-0.0",   "0e5",        "-0e-5",  "1e22",   "1e23",   "-1e-22",
                                    "1e-23",     "0.1",    "0.3",        "2.5e-3", "1.5E22", "8.5e-22",
                                    "123456789012345.6",   "123456789012345e-22", "999999999999999e22",
                                    "0.000000000000000000001234", "9007199254740993.0", "1234.56", "0.5"};
  uint64_t state = 99;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (int i = 0; i < 10000; ++i) {
    std::string t = next() % 2 ? "-" : "";
    const uint64_t whole = next() % 4 == 0 ? 0 : next() % 100000000;
    t += std::to_string(whole);
    t += '.';
    for (uint64_t k = 1 + next() % 18; k > 0; --k) t += static_cast<char>('0' + next() % 10);
    if (next() % 2) t += "e" + std::to_string(static_cast<int64_t>(next() % 60) - 30);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    auto v = parse(t);
    ASSERT_TRUE(v.has_value()) << t;
    ASSERT_EQ(v->kind(), Kind::F64) << t;
    double want = 0;
    std::from_chars(t.data(), t.data() + t.size(), want);
    EXPECT_EQ(std::bit_cast<uint64_t>(v->as_f64()), std::bit_cast<uint64_t>(want)) << t;
  }
}

// The canonical text handed out in pieces joins to the compact text,
// wherever the piece boundaries fall: inside long strings, between a
// member and its comma, at closing brackets of nested and empty containers.
TEST(JsonFastPath, CanonicalPiecesJoinToTheCompactText) {
  Generator g(11);
  Array items;
  for (int i = 0; i < 10000; ++i) {
    items.push_back(g.value(1));
    if (i % 2500 == 7) items.push_back(Value(std::string(70000 + i, 'x')));
    if (i % 97 == 3) items.push_back(Value(Array{Value(Array{}), Value(Object{})}));
  }
  const Value doc(Object{{"items", Value(std::move(items))}, {"tail", Value(Array{Value(1)})}});
  struct Joined {
    std::string text;
    size_t pieces = 0;
  } joined;
  canonical_json_chunks(
      doc,
      [](void* ctx, std::string_view piece) {
        auto* out = static_cast<Joined*>(ctx);
        EXPECT_FALSE(piece.empty());
        out->text.append(piece);
        ++out->pieces;
      },
      &joined);
  const std::string compact = to_compact(doc);
  EXPECT_GT(joined.pieces, 3u);
  EXPECT_EQ(joined.text, compact);
  auto back = parse(compact);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, doc);
}

// A value assigned one of its own members keeps that member whole, of
// every kind; an accessor of another kind throws.
TEST(JsonFastPath, AssignedFromItsOwnMember) {
  const std::vector<Value> members = {Value(), Value(true), Value(7), Value(-7), Value(2.5),
                                      Value(std::string(40, 's')), Value(Array{Value(1), Value("a")}),
                                      Value(Object{{"k", Value(Array{Value(2)})}})};
  for (const Value& m : members) {
    Value in_array(Array{Value("before"), m, Value(3)});
    in_array = std::move(in_array.as_array()[1]);
    EXPECT_EQ(in_array, m) << to_compact(m);
    Value in_object(Object{{"a", Value(1)}, {"m", m}});
    in_object = std::move(in_object.as_object()["m"]);
    EXPECT_EQ(in_object, m) << to_compact(m);
    Value copy_from_member(Array{m});
    copy_from_member = copy_from_member.as_array()[0];
    EXPECT_EQ(copy_from_member, m) << to_compact(m);
  }
  EXPECT_THROW((void)Value(1).as_string(), std::bad_variant_access);
  EXPECT_THROW((void)Value("x").as_u64(), std::bad_variant_access);
  EXPECT_THROW((void)Value(-1).as_u64(), std::bad_variant_access);
  EXPECT_THROW((void)Value(Array{}).as_object(), std::bad_variant_access);
  EXPECT_EQ(Value(-0.0), Value(0.0));
  EXPECT_FALSE(Value(1) == Value(1.0));
}

}  // namespace
}  // namespace mq::json

namespace mq::json {
namespace {

// Objects read after one of the same shape put their members straight at
// their sorted places; whatever changes between neighbours (a key missing,
// added, replaced, moved, repeated or escaped) must read as the object does
// on its own. Each case is a list of neighbours at one depth.
TEST(JsonFastPath, NeighbourObjectsReadAsTheyDoAlone) {
  const std::vector<std::vector<std::string>> cases = {
      {R"({"id":1,"name":"a","score":2.5})", R"({"id":2,"name":"b","score":3.5})", R"({"id":3,"name":"c"})",
       R"({"id":4,"name":"d","score":1,"extra":true})", R"({"name":"e","id":5,"score":1})",
       R"({"id":6,"name":"f","score":7})"},
      {R"({"b":1,"a":2})", R"({"b":3,"b":4})", R"({"b":5,"a":6,"b":7})", R"({"b":8,"a":9})", R"({"a":10})",
       R"({})", R"({"b":11,"a":12})"},
      {R"({"a":1,"b":2})", R"({"\u0061":3,"b":4})", R"({"a\"":5,"b":6})", R"({"a":7,"b\n":8})"},
      {R"({"z":{"y":1,"x":2},"w":[3]})", R"({"z":{"y":4,"x":5},"w":[6,7,8,9,10,11,12,13,14,15,16]})",
       R"({"z":{"x":17},"w":[]})", R"({"z":{"y":18,"x":19,"v":20},"w":[21]})"},
      // The first member below is dropped for its repeated key after the
      // nested object inside it was read; the next nested object at that
      // depth must not lean on the dropped one.
      {R"({"a":{"q":{"m":1,"n":2}},"a":0})", R"({"b":{"q":{"m":3,"n":4}}})", R"({"c":{"q":{"n":5,"m":6}}})"},
      {R"([{"k":1},{"k":2}])", R"({"k":{"k":3}})", R"([[{"k":4}]])", R"({"k":5,"j":6})"},
  };
  for (const auto& neighbours : cases) {
    std::string whole = "[";
    for (size_t i = 0; i < neighbours.size(); ++i) whole += (i ? "," : "") + neighbours[i];
    whole += "]";
    auto all = parse(whole);
    ASSERT_TRUE(all.has_value()) << whole << ": " << all.error().message();
    ASSERT_EQ(all->as_array().size(), neighbours.size());
    for (size_t i = 0; i < neighbours.size(); ++i) {
      auto alone = parse(neighbours[i]);
      ASSERT_TRUE(alone.has_value()) << neighbours[i];
      EXPECT_EQ(all->as_array().at(i), *alone) << whole << " at " << i;
      EXPECT_EQ(to_compact(all->as_array().at(i)), to_compact(*alone)) << whole << " at " << i;
    }
  }
  // A key that differs from its neighbour's in one byte, at either end or
  // in the middle, for every length around the word sizes; the other key
  // sorts between the two, so taking one for the other misplaces it.
  for (size_t len = 1; len <= 18; ++len) {
    const std::string key = around(len, "", 0);
    for (size_t at : {size_t{0}, len / 2, len - 1}) {
      std::string other = key;
      std::string middle = key;
      other[at] = '~';
      middle[at] = 'z';
      const std::string first = "{\"" + key + "\":1,\"" + middle + "\":2}";
      const std::string second = "{\"" + other + "\":3,\"" + middle + "\":4}";
      auto all = parse("[" + first + "," + second + "," + first + "]");
      ASSERT_TRUE(all.has_value());
      EXPECT_EQ(all->as_array().at(1), *parse(second)) << second;
      EXPECT_EQ(all->as_array().at(2), *parse(first)) << first;
    }
  }
  // Many records of one shape with a change every few records.
  std::vector<std::string> records;
  const char* const keys[] = {"id", "name", "tags", "meta", "a", "zz"};
  uint64_t state = 5;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (int i = 0; i < 400; ++i) {
    std::vector<int> order = {0, 1, 2, 3};
    if (next() % 5 == 0) order.erase(order.begin() + static_cast<std::ptrdiff_t>(next() % order.size()));
    if (next() % 5 == 0) order.insert(order.begin() + static_cast<std::ptrdiff_t>(next() % (order.size() + 1)),
                                      static_cast<int>(next() % 6));
    std::string r = "{";
    for (size_t k = 0; k < order.size(); ++k) {
      r += (k ? ",\"" : "\"") + std::string(keys[order[k]]) + "\":";
      r += order[k] == 3 ? "{\"zone\":" + std::to_string(next() % 9) + ",\"backup\":null}" : std::to_string(i);
    }
    records.push_back(r + "}");
  }
  std::string whole = "[";
  for (size_t i = 0; i < records.size(); ++i) whole += (i ? "," : "") + records[i];
  auto all = parse(whole + "]");
  ASSERT_TRUE(all.has_value());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(all->as_array().at(i), *parse(records[i])) << records[i];
}

// A like object's keys are first compared in place with the ones its
// neighbour had. A key that only starts like the expected one, is spelt
// with escapes, or is not followed by its closing quote must be read as it
// is read alone, and a text that only looks like the expected key (its
// neighbour's had an escaped quote) must still be refused.
TEST(JsonFastPath, ExpectedKeysAreComparedWholeAndOnlyWhenPlain) {
  struct Case {
    const char* first;
    const char* second;
    bool valid;
  };
  const Case cases[] = {
      {R"({"ab":1,"cd":2})", R"({"ab":3,"cd":4})", true},
      {R"({"ab":1,"cd":2})", R"({"abc":3,"cd":4})", true},
      {R"({"ab":1,"cd":2})", R"({"a":3,"cd":4})", true},
      {R"({"ab":1,"cd":2})", R"({"ab":3,"c\"d":4})", true},
      {R"({"ab":1,"cd":2})", R"({"\u0061b":3,"cd":4})", true},
      {R"({"ab":1,"cd":2})", R"({"ab\u0000":3,"cd":4})", true},
      {R"({"ab":1,"cd":2})", R"({ "ab" :3 , "cd" : 4 })", true},
      {R"({"a\\b":1})", R"({"a\b":2})", true},
      {"{\"\xc3\xa9\":1}", "{\"\xc3\xa9\":2}", true},
      {R"({"a\"b":1})", R"({"a"b":2})", false},
      {R"({"ab":1,"cd":2})", R"({"ab":3,"cd"4})", false},
      {R"({"ab":1,"cd":2})", R"({"abx:3,"cd":4})", false},
      {R"({"ab":1,"cd":2})", R"({"ab":3,"cd)", false},
      {R"({"ab":1,"cd":2})", R"({"ab":3,"cd":})", false},
  };

  for (const Case& c : cases) {
    const std::string whole = std::string("[") + c.first + "," + c.second + "]";
    auto all = parse(whole);
    ASSERT_EQ(all.has_value(), c.valid) << whole;
    if (!c.valid) continue;
    EXPECT_EQ(all->as_array().at(1), *parse(c.second)) << whole;
    EXPECT_EQ(to_compact(all->as_array().at(1)), to_compact(*parse(c.second))) << whole;
  }
  // The expected key cut off by the end of the text, at every byte.
  const std::string pair = R"([{"key":1,"other":2},{"key":3,"other":4}])";
  for (size_t cut = pair.find("},{") + 3; cut < pair.size(); ++cut) {
    const std::string text = pair.substr(0, cut);
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    EXPECT_FALSE(parse(std::string_view(exact.get(), text.size())).has_value()) << text;
  }
}

// A like object's key written compactly is checked with its quotes and the
// colon after it as one block of sixteen bytes, when that many are left.
// At every key length around that block's size, with the last key of the
// second object ending at every distance from the end of the text (in a
// buffer of exactly its size), each variant must read as the object does
// alone; a variant that breaks the colon must fail where the colon is
// missing.
TEST(JsonFastPath, KeysCheckedWithTheirColonReadAsAlone) {
  auto read = [](const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    return parse(std::string_view(exact.get(), text.size()));
  };
  struct Variant {
    const char* name;
    // The second object's last member, from the key's text.
    std::string (*member)(const std::string& key);
    bool valid;
  };
  const Variant variants[] = {
      {"same", [](const std::string& k) { return "\"" + k + "\":4"; }, true},
      {"last byte", [](const std::string& k) { return "\"" + k.substr(0, k.size() - 1) + "~\":4"; }, true},
      {"longer", [](const std::string& k) { return "\"" + k + "b\":4"; }, true},
      {"shorter", [](const std::string& k) { return "\"" + k.substr(0, k.size() - 1) + "\":4"; }, true},
      {"space before colon", [](const std::string& k) { return "\"" + k + "\" :4"; }, true},
      {"escaped", [](const std::string& k) { return "\"\\u00" + std::string(k[0] == 'a' ? "61" : "62") + k.substr(1) + "\":4"; }, true},
      {"no colon", [](const std::string& k) { return "\"" + k + "\";4"; }, false},
      {"no quote", [](const std::string& k) { return "\"" + k + ":4"; }, false},
  };
  for (size_t len = 1; len <= 16; ++len) {
    std::string key;
    for (size_t i = 0; i < len; ++i) key += static_cast<char>('a' + (i * 5) % 26);
    const std::string first = "{\"q\":1,\"" + key + "\":2}";
    for (const Variant& v : variants) {
      const std::string second = "{\"q\":3," + v.member(key) + "}";
      for (size_t spaces = 0; spaces <= 16; ++spaces) {
        const std::string text = "[" + first + "," + second + "]" + std::string(spaces, ' ');
        SCOPED_TRACE(text);
        auto all = read(text);
        ASSERT_EQ(all.has_value(), v.valid) << v.name;
        if (v.valid) {
          auto alone = parse(second);
          ASSERT_TRUE(alone.has_value());
          EXPECT_EQ(all->as_array().at(1), *alone);
          EXPECT_EQ(to_compact(all->as_array().at(1)), to_compact(*alone));
        } else {
          // After the stray byte, or at the end of the unclosed key.
          const size_t semicolon = text.find(';');
          const size_t fault = semicolon != std::string::npos ? semicolon + 1 : text.size();
          EXPECT_EQ(all.error().column, fault) << all.error().message();
        }
      }
    }
  }
}

// The common numbers are read on a short path; each must come out as the
// general number reader makes it (kind and bits, the sign of zero
// included), and a fault must be reported as it reports it.
TEST(JsonFastPath, NumbersReadAsTheGeneralReaderReadsThem) {
  const std::vector<std::string> texts = {
      "0", "-0", "7", "-7", "1234567890123456789", "-1234567890123456789", "9999999999999999999",
      "-9999999999999999999", "18446744073709551615", "18446744073709551616", "-9223372036854775807",
      "-9223372036854775808", "-9223372036854775809", "0.5", "-0.0", "1.0", "1234.56", "0.000000000000001",
      "123456789012345", "12345678901234.5", "123456789012345.6", "1.23456789012345", "0.1234567890123456",
      "1.5e3", "1E3", "1.5e", "00", "01", "-01", "1.", "-", "1.x", "2.5.1", "3e", "0.0000001"};
  for (const std::string& t : texts) {
    auto got = parse(t);
    Reader r(t);
    const bool positive = t[0] != '-';
    if (!positive) r.eat();
    auto want = r.number(positive);
    if (want && r.offset() == t.size()) {
      ASSERT_TRUE(got.has_value()) << t << ": " << got.error().message();
      EXPECT_EQ(got->kind(), want->kind()) << t;
      EXPECT_EQ(to_compact(*got), to_compact(*want)) << t;
      if (want->kind() == Kind::F64)
        EXPECT_EQ(std::bit_cast<uint64_t>(got->as_f64()), std::bit_cast<uint64_t>(want->as_f64())) << t;
    } else {
      ASSERT_FALSE(got.has_value()) << t;
      if (!want) EXPECT_EQ(got.error().message(), want.error().message()) << t;
    }
  }
}

// The first key of an object value; an empty object fails the test and
// reads as "(none)" (its begin() is no member to read).
std::string first_key(const Value& v) {
  const Object& o = v.as_object();
  if (!o.empty()) return o.begin()->first;
  ADD_FAILURE() << "an empty object";
  return "(none)";
}

// Short keys and strings are built by copying sixteen bytes, and numbers
// read eight bytes at a time, whenever that many bytes are left in the
// text. Each is read here at every length, with the text ending right
// after it (in a buffer of exactly its size, where reading past the end
// is caught under the address sanitizer) and with more text after it.
TEST(JsonFastPath, ShortPiecesReadWholeAtAnyDistanceFromTheEnd) {
  auto read = [](const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    return parse(std::string_view(exact.get(), text.size()));
  };
  for (size_t len = 0; len <= 20; ++len) {
    std::string word;
    for (size_t i = 0; i < len; ++i) word += static_cast<char>('a' + (i * 7) % 26);
    const std::string escaped = len ? word.substr(0, len - 1) + "\\n" : "";
    const std::string decoded = len ? word.substr(0, len - 1) + "\n" : "";
    for (const std::string& tail : {std::string(), ",\"" + std::string(20, 'x') + "\""}) {
      SCOPED_TRACE(std::to_string(len) + tail);
      auto value = read("[\"" + word + "\"" + tail + "]");
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(value->as_array().at(0).as_string(), word);
      auto key = read("{\"" + word + "\":[1" + tail + "]}");
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(first_key(*key), word);
      auto escaped_key = read("{\"" + escaped + "\":1}");
      ASSERT_TRUE(escaped_key.has_value());
      EXPECT_EQ(first_key(*escaped_key), decoded);
      // Like objects: the second one takes the first one's keys.
      auto twins = read("[{\"" + word + "\":1,\"z\":2},{\"" + word + "\":3,\"z\":4}" + tail + "]");
      ASSERT_TRUE(twins.has_value()) << twins.error().message();
      EXPECT_EQ(first_key(twins->as_array().at(1)), word);
    }
  }
  // Digit runs of every length in either part, against the general reader.
  for (size_t whole = 1; whole <= 20; ++whole) {
    for (size_t frac = 0; frac <= 17; ++frac) {
      std::string number;
      for (size_t i = 0; i < whole; ++i) number += static_cast<char>('1' + (i * 3) % 9);
      if (frac) number += '.';
      for (size_t i = 0; i < frac; ++i) number += static_cast<char>('0' + (i * 7 + 3) % 10);
      for (const std::string& sign : {"", "-"}) {
        const std::string t = sign + number;
        Reader r(t);
        if (!sign.empty()) r.eat();
        auto want = r.number(sign.empty());
        ASSERT_TRUE(want.has_value()) << t;
        for (const std::string& after : {std::string(), std::string(",0]"), std::string("e1]"), std::string("7777777]")}) {
          SCOPED_TRACE(t + after);
          auto got = read("[" + t + (after.empty() ? "]" : after));
          if (after == "e1]") {
            const std::string scaled_text = t + "e1";
            Reader e(scaled_text);
            if (!sign.empty()) e.eat();
            auto scaled = e.number(sign.empty());
            ASSERT_EQ(got.has_value(), scaled.has_value());
            if (got) EXPECT_EQ(to_compact(got->as_array().at(0)), to_compact(*scaled));
            continue;
          }
          if (after == "7777777]") {
            const std::string longer_text = t + "7777777";
            Reader l(longer_text);
            if (!sign.empty()) l.eat();
            auto longer = l.number(sign.empty());
            ASSERT_TRUE(longer.has_value()) << longer.error().message();
            ASSERT_TRUE(got.has_value()) << got.error().message();
            EXPECT_EQ(got->as_array().at(0).kind(), longer->kind());
            EXPECT_EQ(to_compact(got->as_array().at(0)), to_compact(*longer));
            continue;
          }
          ASSERT_TRUE(got.has_value()) << got.error().message();
          const Value& v = got->as_array().at(0);
          EXPECT_EQ(v.kind(), want->kind());
          EXPECT_EQ(to_compact(v), to_compact(*want));
          if (v.kind() == Kind::F64) EXPECT_EQ(std::bit_cast<uint64_t>(v.as_f64()), std::bit_cast<uint64_t>(want->as_f64()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace mq::json

namespace mq::json {
namespace {

// A string value with a few one-character escapes is measured first and
// then built once at its size, inline up to fifteen bytes; one with more
// escapes, a \u escape or a fault takes the general way. Each count of
// escapes around that limit, at the ends and side by side, with decoded
// lengths on both sides of fifteen, must read as the plain decoding says,
// and a fault after the escapes must keep its place.
TEST(JsonFastPath, EscapedStringValuesBuiltAtTheirSize) {
  const std::string escapes[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"};
  const std::string decoded_escapes[] = {"\"", "\\", "/", "\b", "\f", "\n", "\r", "\t"};
  auto read = [](const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    return parse(std::string_view(exact.get(), text.size()));
  };
  for (size_t count = 1; count <= 10; ++count) {
    for (size_t run : {0, 1, 2, 5, 16}) {
      for (bool plain_ends : {false, true}) {
        std::string text, decoded;
        if (plain_ends) text += "ab", decoded += "ab";
        for (size_t k = 0; k < count; ++k) {
          text += escapes[(count + k) % 8];
          decoded += decoded_escapes[(count + k) % 8];
          text += std::string(run, static_cast<char>('c' + k));
          decoded += std::string(run, static_cast<char>('c' + k));
        }
        if (plain_ends) text += "yz", decoded += "yz";
        SCOPED_TRACE(text);
        for (const std::string& tail : {std::string(), std::string(",1")}) {
          auto got = read("[\"" + text + "\"" + tail + "]");
          ASSERT_TRUE(got.has_value()) << got.error().message();
          EXPECT_EQ(got->as_array().at(0).as_string(), decoded);
        }
        auto with_unicode = read("[\"" + text + "\\u00e9\"]");
        ASSERT_TRUE(with_unicode.has_value());
        EXPECT_EQ(with_unicode->as_array().at(0).as_string(), decoded + "\xc3\xa9");
        const std::string bad = "[\"" + text + "\\q\"]";
        auto fault = read(bad);
        ASSERT_FALSE(fault.has_value());
        EXPECT_EQ(fault.error().message(), "invalid escape at line 1 column " + std::to_string(bad.size() - 2));
        auto cut = read("[\"" + text);
        ASSERT_FALSE(cut.has_value());
        EXPECT_EQ(cut.error().text, "EOF while parsing a string");
      }
    }
  }
}

}  // namespace
}  // namespace mq::json
