/*
 * Checks normalize_lookup_key against a table of inputs. The expected outputs show that runs of
 * white space, including no-break, em, ideographic and next-line spaces, collapse to one space and
 * are trimmed. They also show that letters are lowercased, with the Greek sigma form chosen by its
 * position in the word, and that a letter followed by a combining accent becomes the single
 * precomposed character.
 */
#include "semantic_pack/lookup_key.h"

#include <gtest/gtest.h>

namespace mq::pack {
namespace {

TEST(LookupKey, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Net   Revenue\t", "net revenue"},
      {"Net\u00a0Revenue", "net revenue"},
      {"Cafe\u0301", "caf\u00e9"},
      {"CAF\u00c9", "caf\u00e9"},
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},           // final sigma
      {"\u03a3\u039f\u03a3 \u039f", "\u03c3\u03bf\u03c2 \u03bf"},          // inner, then final
      {"\u0130stanbul", "i\u0307stanbul"},
      {"", ""},
      {" \t\r\n\u2003", ""},
      {"a\u3000b", "a b"},
      {"a\u0085\u0085b", "a b"},
      {"a\u200bb", "a\u200bb"},  // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_lookup_key(c.in), c.out) << c.in;
  // Two spellings of one word give the same key, so a lookup by either spelling finds the same
  // entry.
  EXPECT_EQ(normalize_lookup_key("Cafe\u0301"), normalize_lookup_key("CAF\u00c9"));
}

}  // namespace
}  // namespace mq::pack
