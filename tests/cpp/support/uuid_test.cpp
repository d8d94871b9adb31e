/*
 * Tests Uuid: name-based v5 ids in the DNS namespace; random v4 ids, their version and variant and
 * their uniqueness after fork; nil and ordering; equality byte by byte; parse_uuid over four text
 * forms with detailed errors; and parse_canonical_uuid, which takes only one form. to_string
 * always writes lower-case hyphenated text, so every parse result can be compared as a string.
 */
#include "support/uuid.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

namespace mq {
namespace {

TEST(Uuid, NameBasedV5) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"default::Warehouse", "07342664-9f2f-5afc-8222-ce5de9c154bf"},
      {"", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
      {"W\xc3\xa4re::Stra\xc3\x9f" "e", "ed4efa33-b914-5a4f-a59c-9eafe5592cd3"},
  };
  // v5 depends only on namespace and name bytes, so the same name always gives the same text,
  // including an empty or non-ASCII name.
  for (const auto& c : cases) EXPECT_EQ(new_uuid_v5(kNamespaceDns, c.name).to_string(), c.text);
  EXPECT_EQ(kNamespaceDns.to_string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

TEST(Uuid, RandomV4HasVersionAndVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    Uuid u = new_uuid_v4();
    std::string t = u.to_string();
    // Index 14 starts the third group and holds the version. Index 19 starts the fourth group,
    // whose top two bits are 10, so it is 8, 9, a or b.
    EXPECT_EQ(t[14], '4');
    EXPECT_NE(std::string("89ab").find(t[19]), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// Ids come from a pool of random bytes; a forked child must not hand out
// the ids its parent will.
TEST(Uuid, RandomV4DiffersAcrossFork) {
  // Draws one id so the pool holds unused bytes when fork copies it. Without a refill after fork,
  // the child's next id would repeat the parent's.
  new_uuid_v4();  // the pool now holds unused bytes
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string t = new_uuid_v4().to_string();
    // _exit skips the atexit handlers and stream flushes inherited from the parent. The exit
    // status is 0 only if the whole text was written.
    ssize_t written = write(pipe_ends[1], t.data(), t.size());
    _exit(written == static_cast<ssize_t>(t.size()) ? 0 : 1);
  }
  // Closing the parent's write end lets read see end of file if the child dies without writing. A
  // 36-byte pipe write arrives in one piece, so a single read is enough.
  close(pipe_ends[1]);
  std::string from_child(36, '\0');
  ssize_t got = read(pipe_ends[0], from_child.data(), from_child.size());
  close(pipe_ends[0]);
  int status = 0;
  // Reaps the child before the result is checked.
  waitpid(child, &status, 0);
  ASSERT_EQ(got, 36);
  EXPECT_NE(from_child, new_uuid_v4().to_string());
}

// nil is all zero bytes and sorts below any other id.
TEST(Uuid, NilAndOrdering) {
  EXPECT_TRUE(Uuid::nil().is_nil());
  EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(kNamespaceDns.is_nil());
  EXPECT_LT(Uuid::nil(), kNamespaceDns);
}

TEST(Uuid, EqualityReadsEveryByte) {
  Uuid a = new_uuid_v4();
  EXPECT_EQ(a, a);
  // Flips the low bit of each of the 16 bytes in turn; equality must notice every one, and == must
  // agree with <=>.
  for (size_t i = 0; i < 16; ++i) {
    Uuid b = a;
    b.bytes[i] ^= 0x01;
    EXPECT_NE(a, b) << "byte " << i;
    EXPECT_EQ(a == b, (a <=> b) == 0) << "byte " << i;
  }
}

TEST(Uuid, ParsesEveryForm) {
  const char* forms[] = {
      "07342664-9f2f-5afc-8222-ce5de9c154bf",
      "07342664-9F2F-5AFC-8222-CE5DE9C154BF",
      "073426649f2f5afc8222ce5de9c154bf",
      "073426649F2F5AFC8222CE5DE9C154BF",
      "{07342664-9f2f-5afc-8222-ce5de9c154bf}",
      "{07342664-9F2F-5afc-8222-CE5DE9C154BF}",
      "urn:uuid:07342664-9f2f-5afc-8222-ce5de9c154bf",
      "urn:uuid:07342664-9F2F-5AFC-8222-CE5DE9C154BF",
  };
  for (const char* f : forms) {
    auto u = parse_uuid(f);
    ASSERT_TRUE(u) << f << ": " << u.error();
    EXPECT_EQ(u->to_string(), "07342664-9f2f-5afc-8222-ce5de9c154bf") << f;
  }
}

// Only 36 characters with hyphens at 8, 13, 18 and 23 and lower-case hex are canonical; every
// other form that parse_uuid takes is refused.
TEST(Uuid, OnlyTheCanonicalTextIsCanonical) {
  const std::string canonical = "07342664-9f2f-5afc-8222-ce5de9c154bf";
  auto id = parse_canonical_uuid(canonical);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_string(), canonical);
  const char* others[] = {
      "07342664-9F2F-5AFC-8222-CE5DE9C154BF",           // another case
      "07342664-9f2f-5afc-8222-ce5de9c154bF",           // one letter
      "073426649f2f5afc8222ce5de9c154bf",               // simple
      "{07342664-9f2f-5afc-8222-ce5de9c154bf}",         // braced
      "urn:uuid:07342664-9f2f-5afc-8222-ce5de9c154bf",  // URN
      "073426649-f2f-5afc-8222-ce5de9c154bf",           // a hyphen moved
      "07342664-9f2f-5afc-8222-ce5de9c154bg",           // not hex
      "07342664-9f2f-5afc-8222-ce5de9c154b",            // 35 characters
      "07342664-9f2f-5afc-8222-ce5de9c154bf ",          // 37 characters
      "",
  };
  for (const char* text : others) EXPECT_FALSE(parse_canonical_uuid(text)) << text;
  EXPECT_EQ(parse_canonical_uuid("00000000-0000-0000-0000-000000000000"), Uuid::nil());
}

// Characters are checked before lengths, so "zz" fails on a character while "abc" fails on length.
// Offsets are 1-based bytes: 'g' at index 7 is reported at 8. Upper-case URN, an unclosed brace or
// a stray brace are bad characters. Without hyphens a wrapper gives a group count error. A last
// group measured over the whole text gives 39 minus its start 24 = 15 for the braced case.
TEST(Uuid, ParseFailureMessages) {
  const std::string chr =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
      "found ";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"abc", "invalid length: expected length 32 for simple format, found 3"},
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"073426649f2f5afc8222ce5de9c154bf0", "invalid length: expected length 32 for simple format, found 33"},
      {"zz", chr + "`z` at 1"},
      {"0734266g-9f2f-5afc-8222-ce5de9c154bf", chr + "`g` at 8"},
      {"07342664 9f2f-5afc-8222-ce5de9c154bf", chr + "` ` at 9"},
      // Offsets count the removed brace or prefix.
      {"{0734266x-9f2f-5afc-8222-ce5de9c154bf}", chr + "`x` at 9"},
      {"urn:uuid:0734266x-9f2f-5afc-8222-ce5de9c154bf", chr + "`x` at 17"},
      {"URN:UUID:07342664-9f2f-5afc-8222-ce5de9c154bf", chr + "`U` at 1"},
      {"{07342664-9f2f-5afc-8222-ce5de9c154bf", chr + "`{` at 1"},
      {"07342664-9f2f-5afc-8222-ce5de9c154bf}", chr + "`}` at 37"},
      // A multi-byte character is shown whole, at its byte offset.
      {"ab\xc3\xa9", chr + "`\xc3\xa9` at 3"},
      {"0734-\xe2\x82\xac", chr + "`\xe2\x82\xac` at 6"},
      {"07342664-9f2f-5afc-8222", "invalid group count: expected 5, found 4"},
      {"07342664-9f2f-5afc-8222-ce5d-e9c154bf", "invalid group count: expected 5, found 6"},
      {"{073426649f2f5afc8222ce5de9c154bf}", "invalid group count: expected 5, found 1"},
      {"urn:uuid:073426649f2f5afc8222ce5de9c154bf", "invalid group count: expected 5, found 1"},
      {"{}", "invalid group count: expected 5, found 1"},
      {"-", "invalid group count: expected 5, found 2"},
      {"0734266-49f2f-5afc-8222-ce5de9c154bf", "invalid group length in group 0: expected 8, found 7"},
      {"07342664-9f2f5-afc-8222-ce5de9c154bf", "invalid group length in group 1: expected 4, found 5"},
      {"07342664-9f2f-5afc8-222-ce5de9c154bf", "invalid group length in group 2: expected 4, found 5"},
      {"07342664-9f2f-5afc-822-2ce5de9c154bf", "invalid group length in group 3: expected 4, found 3"},
      {"07342664-9f2f-5afc--8222ce5de9c154bf", "invalid group length in group 3: expected 4, found 0"},
      {"07342664-9f2f-5afc-8222-ce5de9c154bf0", "invalid group length in group 4: expected 12, found 13"},
      {"07342664-9f2f-5afc-8222-ce5de9c154b", "invalid group length in group 4: expected 12, found 11"},
      {"----", "invalid group length in group 0: expected 8, found 0"},
      // The last group is measured over the whole text, wrapper included.
      {"{07342664-9f2f-5afc-8222-ce5de9c154bf0}", "invalid group length in group 4: expected 12, found 15"},
      {"urn:uuid:07342664-9f2f-5afc-8222-ce5de9c154b", "invalid group length in group 4: expected 12, found 20"},
      {"{0734266-49f2f-5afc-8222-ce5de9c154bf}", "invalid group length in group 0: expected 8, found 7"},
  };
  for (const auto& c : cases) {
    auto u = parse_uuid(c.text);
    ASSERT_FALSE(u) << c.text;
    EXPECT_EQ(u.error(), c.message) << c.text;
  }
}

// An invalid byte is shown as the replacement character, so the message stays valid UTF-8.
TEST(Uuid, InvalidUtf8IsReportedNotShownRaw) {
  auto u = parse_uuid("ab\xff");
  ASSERT_FALSE(u);
  EXPECT_NE(u.error().find("found `\xef\xbf\xbd` at 3"), std::string::npos) << u.error();
}

}  // namespace
}  // namespace mq
