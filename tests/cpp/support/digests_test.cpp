#include "support/digests.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>
#include <vector>

namespace mq {
namespace {

TEST(Digests, Sha256Vectors) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_lower(sha256(c.input)), c.hex) << c.input.size();
  }
  EXPECT_EQ(sha256_tagged_hex(""),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_tagged_hex("abc").size(), 71u);
}

TEST(Digests, Sha1Vectors) {
  struct Case {
    const char* input;
    const char* hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_lower(sha1(c.input)), c.hex) << c.input;
}

TEST(Digests, HexIsLowerCaseAndKeepsLeadingZeros) {
  const uint8_t bytes[] = {0x00, 0x0a, 0xff, 0x10};
  EXPECT_EQ(hex_lower(bytes, 4), "000aff10");
  EXPECT_EQ(hex_u64(0), "0000000000000000");
  EXPECT_EQ(hex_u64(0xabcULL), "0000000000000abc");
  EXPECT_EQ(hex_u64(~0ULL), "ffffffffffffffff");
}

TEST(Digests, Xxh64) {
  EXPECT_EQ(xxh64("", 0), 0xef46db3751d8e999ULL);
  // Long enough to use the four-lane loop.
  std::string long_text(100, 'q');
  EXPECT_EQ(xxh64(long_text, 42), XXH64(long_text.data(), long_text.size(), 42));
}

// Pieces cut at every length around the 32-byte stripe give the digest of
// the whole.
TEST(Digests, Xxh64StreamEqualsTheWhole) {
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>('a' + i % 26));
  for (size_t piece : {size_t{1}, size_t{7}, size_t{31}, size_t{32}, size_t{33}, size_t{200}}) {
    for (uint64_t seed : {uint64_t{0}, uint64_t{42}}) {
      Xxh64Stream stream(seed);
      for (size_t at = 0; at < text.size(); at += piece) stream.update(std::string_view(text).substr(at, piece));
      EXPECT_EQ(stream.digest(), xxh64(text, seed)) << piece << " " << seed;
    }
  }
  Xxh64Stream empty(0);
  EXPECT_EQ(empty.digest(), xxh64("", 0));
}

// Expected values computed with an independent implementation of XXH64.
TEST(StableId, Vectors) {
  struct Case {
    std::vector<std::string> parts;
    const char* id;
  } cases[] = {
      {{""}, "98b1582b0977e704"},
      {{}, "98b1582b0977e704"},
      {{"default"}, "0f8a555bb131a82b"},
      {{"default", ""}, "2eda438407376172"},
      {{"bpmn", "task", "07342664-9f2f-5afc-8222-ce5de9c154bf"}, "a2f2b3edc05e2ded"},
      {{std::string(40, 'a'), "W\xc3\xa4re", "x"}, "b989de1ae6bdc4f6"},
      {{"4035"}, "00075bd064978c30"},  // small hash: zero padded
  };
  for (const auto& c : cases) {
    std::string id = stable_id(c.parts);
    EXPECT_EQ(id, c.id) << c.parts.size();
    EXPECT_EQ(id.size(), 16u);
  }
  EXPECT_EQ(stable_id({"default"}), "0f8a555bb131a82b");
  EXPECT_EQ(stable_id({"default", ""}), "2eda438407376172");
}

TEST(StableId, TrailingEmptyPartChangesTheId) {
  EXPECT_NE(stable_id({"x"}), stable_id({"x", ""}));
  EXPECT_NE(stable_id({"a", "b"}), stable_id({"ab"}));
  EXPECT_EQ(stable_id({"a", "b"}), hex_u64(XXH64("a\x01" "b", 3, 42)));
}

TEST(StableId, KindComesFirst) {
  const std::string id = "07342664-9f2f-5afc-8222-ce5de9c154bf";
  EXPECT_EQ(stable_id_in("bpmn", std::vector<std::string>{"task", id}),
            stable_id({"bpmn", "task", id}));
  EXPECT_EQ(stable_id_in("bpmn", {"task", id}), "a2f2b3edc05e2ded");
  EXPECT_EQ(stable_id_in("k", std::vector<std::string>{}), stable_id({"k"}));
}

}  // namespace
}  // namespace mq
