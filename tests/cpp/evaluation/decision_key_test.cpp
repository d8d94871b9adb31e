/*
 * Checks that DecisionKey, a byte key built by appending tagged fields (numbers, number lists,
 * texts, flags, nested keys, JSON values, literals and policy errors), keeps apart every pair of
 * field sequences that should differ. The helper `made` runs a builder lambda on a fresh key, so
 * each case can be written as two builders whose bytes are compared. Three tests cover this:
 * hand-picked pairs that would run together if fields were appended raw, JSON values and literals
 * compared pairwise, and random sequences checked in both directions through two maps.
 */
#include "evaluation/decision_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/json_read.h"

namespace mq {
namespace {

using Tag = DecisionKey::Tag;
using Build = std::function<void(DecisionKey&)>;

// Builds a key from nothing. Cases can then compare two keys that share no earlier state, and one
// key's bytes can be fed into another as a text field.
DecisionKey made(const Build& build) {
  DecisionKey key;
  build(key);
  return key;
}

// Field sequences whose bytes ran together when appended raw: each pair
// must now give two keys.
TEST(DecisionKey, SequencesThatCollidedRawStayApart) {
  // For the first case: a group list of two zeros set against a single count of zero, under
  // different tags.
  const std::vector<uint32_t> two_zero_groups{0, 0};
  // At 200 bytes the length takes more than one seven-bit group. Appending "y" or splitting it off
  // moves the boundary near that larger length.
  const std::string long_text(200, 'x');
  const struct {
    const char* name;
    Build a, b;
  } cases[] = {
      {"count 0 vs two group numbers 0", [](DecisionKey& k) { k.number(Tag::Count, 0); },
       [&](DecisionKey& k) { k.numbers(Tag::Groups, two_zero_groups); }},
      {"ab+c vs a+bc", [](DecisionKey& k) { k.text(Tag::Text, "ab").text(Tag::Text, "c"); },
       [](DecisionKey& k) { k.text(Tag::Text, "a").text(Tag::Text, "bc"); }},
      {"a tag then empty text vs that tag alone",
       [](DecisionKey& k) { k.text(Tag::Text, "").flag(Tag::NullKey); },
       [](DecisionKey& k) { k.flag(Tag::NullKey); }},
      {"empty text vs nothing", [](DecisionKey& k) { k.text(Tag::Reads, ""); }, [](DecisionKey&) {}},
      {"one tag's empty text vs another's", [](DecisionKey& k) { k.text(Tag::Reads, ""); },
       [](DecisionKey& k) { k.text(Tag::Numbers, ""); }},
      {"a text holding a field vs that field after it",
       [](DecisionKey& k) { k.text(Tag::Text, made([](DecisionKey& f) { f.flag(Tag::NullKey); }).bytes()); },
       [](DecisionKey& k) { k.text(Tag::Text, "").flag(Tag::NullKey); }},
      {"a long text vs it split", [&](DecisionKey& k) { k.text(Tag::Text, long_text + "y"); },
       [&](DecisionKey& k) { k.text(Tag::Text, long_text).text(Tag::Text, "y"); }},
      {"a key whole vs its fields", [](DecisionKey& k) {
         // A nested key passed whole must not read the same as its own inner field appended
         // directly, even under the same tag.
         k.key(Tag::Reads, made([](DecisionKey& f) { f.text(Tag::Reads, "a"); }));
       },
       [](DecisionKey& k) { k.text(Tag::Reads, "a"); }},
      {"a null key vs a key not null", [](DecisionKey& k) { k.flag(Tag::NullKey); },
       [](DecisionKey& k) { k.flag(Tag::HasKey); }},
  };
  // Only inequality is checked, one pair at a time; equal keys are covered by the random test
  // below.
  for (const auto& c : cases) EXPECT_NE(made(c.a).bytes(), made(c.b).bytes()) << c.name;
}

// Values and literals: two that a decision tells apart never share a key,
// two it takes alike always do.
TEST(DecisionKey, ValuesAndLiteralsKeyedByKindAndContent) {
  // The texts differ only by kind or by spelling that a decision may care about: 1 against 1.0,
  // -0.0 against 0.0, a number against the same digits quoted, [1] against [1.0], a string with an
  // embedded NUL, and the largest unsigned 64-bit integer.
  const char* texts[] = {"null", "true", "false", "1", "1.0", "-0.0", "0.0", "\"1\"", "\"true\"", "\"null\"",
                         "\"\"", "[1]", "[1.0]", "{\"a\":1}", "\"a\\u0000b\"", "-1", "18446744073709551615"};
  std::vector<json::Value> values;
  for (const char* text : texts) {
    auto v = json::parse(text);
    // ASSERT ends the test here, so an unparsed text never leaves `values` shorter than `texts`.
    ASSERT_TRUE(v.has_value()) << text;
    values.push_back(std::move(*v));
  }
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      // Every text parses to a value the key must keep apart, so keys are equal only on the
      // diagonal. This is checked separately for `value` and for `literal`.
      const bool same = i == j;
      EXPECT_EQ(made([&](DecisionKey& k) { k.value(values[i]); }).bytes() ==
                    made([&](DecisionKey& k) { k.value(values[j]); }).bytes(),
                same)
          << texts[i] << " vs " << texts[j];
      EXPECT_EQ(made([&](DecisionKey& k) { k.literal(values[i]); }).bytes() ==
                    made([&](DecisionKey& k) { k.literal(values[j]); }).bytes(),
                same)
          << texts[i] << " vs " << texts[j];
    }
  }
  // An error's texts each apart: a subject's end never reads as the
  // target's start.
  PolicyError a, b;
  // Joined without framing, subject "ab" with an empty target and subject "a" with target "b"
  // would give the same characters.
  a.subject = "ab";
  b.subject = "a";
  b.target = "b";
  EXPECT_NE(made([&](DecisionKey& k) { k.error(a); }).bytes(), made([&](DecisionKey& k) { k.error(b); }).bytes());
}

// Random field sequences over few tags and short payloads of few bytes
// (so that near-collisions are common, lengths past one seven-bit group
// included): equal bytes exactly where the sequences are equal.
TEST(DecisionKey, EqualBytesIffEqualFieldSequences) {
  using Field = std::pair<uint8_t, std::string>;
  using Sequence = std::vector<Field>;
  // Only four tags are used, so draws often repeat the same field and sequences collide.
  const Tag tags[] = {Tag::Text, Tag::Reads, Tag::Key, Tag::NullKey};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    // Returns a number from 0 to n - 1.
    auto draw = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::map<std::string, Sequence> by_bytes;
    std::map<Sequence, std::string> by_sequence;
    for (int i = 0; i < 4000; ++i) {
      DecisionKey key;
      Sequence sequence;
      // Zero to three fields. A draw of zero gives the empty key, which recurs often within each
      // seed.
      const uint32_t fields = draw(4);
      for (uint32_t f = 0; f < fields; ++f) {
        const Tag tag = tags[draw(std::size(tags))];
        std::string payload;
        switch (draw(4)) {
          case 0: {
            const uint64_t n = draw(3);
            key.number(tag, n);
            // The model records the number's bytes in host order. These bytes stand only for what
            // the key must keep apart; they are not the key's own encoding.
            payload.assign(reinterpret_cast<const char*>(&n), sizeof n);
            break;
          }
          case 1: {
            std::vector<uint32_t> ns(draw(3));
            for (uint32_t& n : ns) n = draw(2);
            key.numbers(tag, ns);
            // With draw(3) the list may be empty, so its payload can be the empty string.
            payload.assign(reinterpret_cast<const char*>(ns.data()), ns.size() * sizeof(uint32_t));
            break;
          }
          case 2: {
            // Mostly short, sometimes past 127 bytes; bytes that look
            // like tags and lengths.
            const uint32_t length = draw(8) == 0 ? 120 + draw(20) : draw(4);
            // Bytes 0, 1 and 2 are as small as tags and short lengths, so text contents can
            // imitate framing.
            for (uint32_t b = 0; b < length; ++b) payload += static_cast<char>(draw(3));
            key.text(tag, payload);
            break;
          }
          default:
            key.flag(tag);
            break;
        }
        // The model keeps only the tag and the payload bytes, so fields whose payloads match under
        // one tag count as the same field.
        sequence.emplace_back(static_cast<uint8_t>(tag), std::move(payload));
      }
      // Each map is keyed one way round: bytes to sequence, and sequence to bytes.
      auto [at_bytes, new_bytes] = by_bytes.try_emplace(key.bytes(), sequence);
      auto [at_sequence, new_sequence] = by_sequence.try_emplace(sequence, key.bytes());
      // A byte string seen for the first time must come with a sequence seen for the first time. A
      // repeat on one side must be a repeat on the other.
      ASSERT_EQ(new_bytes, new_sequence) << "seed " << seed << " draw " << i;
      // On a repeat, the stored partner must be exactly this draw's sequence and this draw's
      // bytes. Together these keep bytes and sequences one-to-one across all 4000 draws of a seed.
      ASSERT_EQ(at_bytes->second, sequence) << "seed " << seed << " draw " << i;
      ASSERT_EQ(at_sequence->second, key.bytes()) << "seed " << seed << " draw " << i;
    }
    // The draws met each other often enough to mean something.
    EXPECT_LT(by_bytes.size(), 4000u);
  }
}

}  // namespace
}  // namespace mq
