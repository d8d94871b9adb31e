// Loading a registry file: every failure in its order, the accepted entry
// forms, and texts that must fail cleanly instead of exhausting the stack.
#include "registry/namespace_registry.h"
#include "registry/registry_file.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace mq::registry {
namespace {

using testing::TempTree;

// Writes `text` as the registry file of a fresh temporary tree and loads it, so no case sees
// another's files; success folds to "(loaded)", letting accepted and refused texts be checked with
// one string comparison.
std::string load_failure(const std::string& text) {
  TempTree tree;
  auto loaded = load_registry(tree.write(".qel-registry.toml", text).string());
  if (loaded) return "(loaded)";
  return loaded.error().message();
}

// One refusal: `what` labels the trace, `text` is the whole file, and `message` is compared whole
// or, for messages whose tail carries a line number or the TOML parser's own wording, as a prefix
// only.
struct FailureCase {
  const char* what;
  std::string text;
  std::string message;  // exact, or a prefix when `prefix_only`
  bool prefix_only = false;
};

TEST(RegistryLoad, FailuresCarryTheirExactMessages) {
  const std::string entry = "[[namespaces]]\nnamespace = \"a\"\npatterns = [\"a/**\"]\n";
  // The order of checks shows in these cases. A version outside 0 to 255, or one that is not an
  // integer, fails while parsing, but 0 and 2 parse and are then refused as unsupported. The
  // version is judged before the namespace count. Entries are judged in file order, and the first
  // refusal ends the load: the empty second entry is reported and the unclosed class in the third
  // is not.
  const FailureCase cases[] = {
      {"version 2", "version = 2\n" + entry, "Unsupported registry version 2"},
      {"version 2 before no namespaces", "version = 2\n", "Unsupported registry version 2"},
      {"version 0", "version = 0\n" + entry, "Unsupported registry version 0"},
      {"version 300", "version = 300\n" + entry,
       "Failed to parse registry: 'version' must be an integer from 0 to 255 at line 1, column 11"},
      {"version -1", "version = -1\n" + entry,
       "Failed to parse registry: 'version' must be an integer from 0 to 255 at line 1, column 11"},
      {"version as text", "version = \"1\"\n" + entry,
       "Failed to parse registry: 'version' must be an integer from 0 to 255 at line 1, column 11"},
      {"no version", entry, "Failed to parse registry: missing key 'version' at line ", true},
      {"no namespaces key", "version = 1\n", "Registry must declare at least one namespace"},
      {"empty namespaces", "version = 1\nnamespaces = []\n", "Registry must declare at least one namespace"},
      {"empty patterns in the second entry, broken third unreported",
       "version = 1\n" + entry +
           "[[namespaces]]\nnamespace = \"b\"\npatterns = []\n[[namespaces]]\nnamespace = \"c\"\npatterns = [\"[\"]\n",
       "Namespace 'b' must provide at least one pattern"},
      {"unclosed class", "version = 1\n[[namespaces]]\nnamespace = \"x\"\npatterns = [\"ok/**\", \"src/[a\"]\n",
       "Invalid pattern 'src/[a' for namespace 'x': unclosed character class: missing ']'"},
      {"unclosed alternatives", "version = 1\n[[namespaces]]\nnamespace = \"x\"\npatterns = [\"{a,b\"]\n",
       "Invalid pattern '{a,b' for namespace 'x': ", true},
      {"default namespace not text", "version = 1\ndefault_namespace = 3\n" + entry,
       "Failed to parse registry: 'default_namespace' must be a string at line 2, column 21"},
      {"namespaces not an array", "version = 1\nnamespaces = \"a\"\n",
       "Failed to parse registry: 'namespaces' must be an array at line 2, column 14"},
      {"entry without patterns", "version = 1\n[[namespaces]]\nnamespace = \"a\"\n",
       "Failed to parse registry: missing key 'patterns' in an entry of 'namespaces' at line ", true},
      {"entry without namespace", "version = 1\n[[namespaces]]\npatterns = [\"a\"]\n",
       "Failed to parse registry: missing key 'namespace' in an entry of 'namespaces' at line ", true},
      {"pattern not text", "version = 1\nnamespaces = [{namespace = \"a\", patterns = [\"a\", 2]}]\n",
       "Failed to parse registry: 'patterns' must be an array of strings at line 2, column 50"},
      {"array entry of one value", "version = 1\nnamespaces = [[\"a\"]]\n",
       "Failed to parse registry: an entry of 'namespaces' written as an array must hold two values", true},
      {"entry of another type", "version = 1\nnamespaces = [3]\n",
       "Failed to parse registry: each entry of 'namespaces' must be a table or an array of two values at line 2, "
       "column 15"},
      {"TOML syntax", "version = = 1\n", "Failed to parse registry: ", true},
      {"non-ASCII key", "version = 1\n\xc3\xa9 = 1\n",
       "Failed to parse registry: non-ASCII character outside a string or comment at line 2, column 1"},
      {"non-ASCII value", "version = \xef\xb9\xbf\n",
       "Failed to parse registry: non-ASCII character outside a string or comment at line 1, column 11"},
      {"NUL in a header", std::string("version = 1\n[\0", 14), "Failed to parse registry: NUL character at line 2, column 2"},
      {"invalid UTF-8", "version = 1 # \xff\n" + entry, "IO error: ", true},
  };
  // SCOPED_TRACE puts `what` on every failure raised in this iteration, so a failing case is named
  // without a per-case message.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = load_failure(c.text);
    // `substr` clamps at the end of `got`, so a message shorter than the expected prefix comes out
    // shorter and fails the comparison instead of reading past the end.
    if (c.prefix_only) {
      EXPECT_EQ(got.substr(0, c.message.size()), c.message) << got;
    } else {
      EXPECT_EQ(got, c.message);
    }
    // Every message, whether checked whole or by prefix, must stay on one line.
    EXPECT_EQ(got.find('\n'), std::string::npos) << got;
  }
}

TEST(RegistryLoad, ParseMessagesNameALineAndColumn) {
  // Each literal becomes a `std::string`. The four texts fail in different ways: a version out of
  // range, a version given as text, no version key at all, and an unclosed array. Each message
  // must still name both a line and a column.
  for (const std::string text : {"version = 300\n", "version = \"1\"\n", "namespaces = []\n", "version = [\n"}) {
    SCOPED_TRACE(text);
    const std::string got = load_failure(text);
    EXPECT_TRUE(got.starts_with("Failed to parse registry: ")) << got;
    EXPECT_NE(got.find(" line "), std::string::npos) << got;
    EXPECT_NE(got.find(" column "), std::string::npos) << got;
  }
}

TEST(RegistryLoad, MissingFileIsIo) {
  TempTree tree;
  // The file is never written, so the load fails before any parsing and reports an IO error.
  auto loaded = load_registry((tree.root() / "absent.toml").string());
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().message().starts_with("IO error: ")) << loaded.error().message();
}

TEST(RegistryLoad, AcceptsTheThreeEntryFormsAndDefaults) {
  TempTree tree;
  const std::string text =
      "version = 1\n"
      "namespaces = [\n"
      "  { namespace = \"inline\", patterns = [\"domain/orders/*.qel\", \"src/**\"] },\n"
      "  [\"pair\", [\"docs/readme.qel\"]],\n"
      "]\n";
  // An array of tables cannot follow an inline array of the same key, so
  // the table form goes in a file of its own.
  auto loaded = load_registry(tree.write("one/.qel-registry.toml", text).string());
  ASSERT_TRUE(loaded) << loaded.error().message();
  // With no `default_namespace` key, the loaded registry falls back to "default".
  EXPECT_EQ(loaded->default_namespace, "default");
  // The root is the canonical directory that holds the registry file, not the path as it was
  // passed in.
  EXPECT_EQ(loaded->root, std::filesystem::canonical(tree.root() / "one"));
  ASSERT_EQ(loaded->namespaces.size(), 2u);
  EXPECT_EQ(loaded->namespaces[0].namespace_name, "inline");
  EXPECT_EQ(loaded->namespaces[0].patterns.texts(), (std::vector<std::string>{"domain/orders/*.qel", "src/**"}));
  // The expected specificities match the bytes before each pattern's first wildcard, taking the
  // entry's largest. "domain/orders/" is 14 bytes and beats "src/" at 4. "docs/readme.qel" has no
  // wildcard and counts whole at 15.
  EXPECT_EQ(loaded->namespaces[0].specificity, 14u);
  EXPECT_EQ(loaded->namespaces[1].namespace_name, "pair");
  EXPECT_EQ(loaded->namespaces[1].specificity, 15u);

  auto tables = load_registry(tree.write("two/.qel-registry.toml",
                                         "version = 1\ndefault_namespace = \"base\"\n"
                                         "[[namespaces]]\nnamespace = \"sales\"\npatterns = [\"sales/**\"]\n")
                                  .string());
  ASSERT_TRUE(tables) << tables.error().message();
  EXPECT_EQ(tables->default_namespace, "base");
  ASSERT_EQ(tables->namespaces.size(), 1u);
  EXPECT_EQ(tables->namespaces[0].namespace_name, "sales");
}

TEST(RegistryLoad, IgnoresExtraKeysOfEveryType) {
  // One key of each TOML value kind: string, integer, float, boolean, offset date-time, local
  // date, local time, mixed array and inline table.
  const std::string extras =
      "s = \"x\"\ni = 7\nf = 1.5\nb = true\nd = 1979-05-27T07:32:00Z\nld = 1979-05-27\nlt = 07:32:00\n"
      "a = [1, \"two\", [3]]\nt = { k = \"v\" }\n";
  // The second copy of `extras` and `sub.deeper` fall inside the namespace entry, and
  // `[[namespaces.more]]` nests under that same entry. None of them may add a namespace or change
  // its patterns, and the unrelated tables after them must be ignored too.
  const std::string text = "version = 1\n" + extras +
                           "[[namespaces]]\nnamespace = \"a\"\npatterns = [\"a/**\"]\n" + extras +
                           "sub.deeper = 1\n[[namespaces.more]]\nx = 1\n"
                           "[table]\nk = 1\n[[list]]\nk = 2\n";
  TempTree tree;
  auto loaded = load_registry(tree.write(".qel-registry.toml", text).string());
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_EQ(loaded->namespaces.size(), 1u);
  EXPECT_EQ(loaded->namespaces[0].patterns.texts(), std::vector<std::string>{"a/**"});
}

TEST(RegistryLoad, DeepTextFailsAsParseInsteadOfExhaustingTheStack) {
  // Four texts nest or chain far deeper than any real file: ten thousand open brackets, and one
  // hundred thousand dotted parts in a bare key, in a table header, and in quoted parts with
  // spaces around the dots. Each must end as an ordinary parse failure.
  std::string arrays = "version = 1\nx = " + std::string(10000, '[') + std::string(10000, ']') + "\n";
  std::string key = "version = 1\n";
  for (int i = 0; i < 100000; ++i) key += "a.";
  key += "a = 1\n";
  std::string header = "version = 1\n[";
  for (int i = 0; i < 100000; ++i) header += "a.";
  header += "a]\n";
  std::string quoted = "version = 1\n";
  for (int i = 0; i < 100000; ++i) quoted += "\"a\" . ";
  quoted += "a = 1\n";
  for (const std::string* text : {&arrays, &key, &header, &quoted}) {
    const std::string got = load_failure(*text);
    // Only the first 200 characters are printed, in case the message quotes a very long part of
    // the text.
    EXPECT_TRUE(got.starts_with("Failed to parse registry: ")) << got.substr(0, 200);
  }
  // The limit is 128 dotted parts. The column is where the key starts: 1 for a bare key, and 2 in
  // a header, after its '['.
  EXPECT_EQ(load_failure(key), "Failed to parse registry: key of more than 128 dotted parts at line 2, column 1");
  EXPECT_EQ(load_failure(header), "Failed to parse registry: key of more than 128 dotted parts at line 2, column 2");
}

TEST(RegistryLoad, KeyPartLimitIsExactAndSkipsStringsAndComments) {
  // Builds a key of exactly `parts` dotted parts, e.g. 3 gives "k.k.k".
  auto key_of = [](int parts) {
    std::string key = "k";
    for (int i = 1; i < parts; ++i) key += ".k";
    return key;
  };
  const std::string entry = "[[namespaces]]\nnamespace = \"a\"\npatterns = [\"a/**\"]\n";
  std::string many_dots(1000, '.');
  std::string dotted_words;
  for (int i = 0; i < 200; ++i) dotted_words += "w.";
  // These must load. A key of exactly 128 parts is allowed. Dots inside basic, literal and
  // multi-line strings and inside a comment are not key parts, even two hundred of them, and
  // neither is a run of a thousand dots inside a string.
  const std::string accepted[] = {
      "version = 1\n" + key_of(128) + " = 1\n" + entry,
      "version = 1\ns = \"" + dotted_words + "\"\nl = '" + dotted_words + "'\n# " + dotted_words + "\n" +
          "m = \"\"\"\n" + dotted_words + "\n\"\"\"\nn = '''" + dotted_words + "'''\n" + entry,
      "version = 1\ndots = \"" + many_dots + "\"\n" + entry,
  };
  for (const std::string& text : accepted) EXPECT_EQ(load_failure(text), "(loaded)");
  // Non-ASCII text where TOML allows it, and a leading byte-order mark.
  EXPECT_EQ(load_failure("\xef\xbb\xbfversion = 1 # \xc3\xa9\n\"\xc3\xa9\" = '\xc3\xa9'\nm = \"\"\"\n\xc3\xa9\\n\"\"\"\n" + entry),
            "(loaded)");
  // One part over the limit is refused, at the column where the key starts.
  EXPECT_EQ(load_failure("version = 1\n" + key_of(129) + " = 1\n" + entry),
            "Failed to parse registry: key of more than 128 dotted parts at line 2, column 1");
}

TEST(RegistryLoad, NonAsciiTextKeepsItsValueInEveryKindOfString) {
  const std::string text =
      "\xef\xbb\xbfversion = 1 # \xc3\xa9 comment\n"
      "default_namespace = '\xc3\xa9\\d\"'\n"
      "[[namespaces]]\n"
      "namespace = \"\xc3\xbc\\t\"\n"
      "patterns = ['''\n\xc3\xa9/'**''''', \"\"\"a\\\n   \xc3\xa9\"\"\"\"\", \"\\u00e9\"]\n";
  // `read_registry_text` parses the text directly, without a file or a tree.
  auto raw = read_registry_text(text);
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(raw->default_namespace, "\xc3\xa9\\d\"");
  ASSERT_EQ(raw->namespaces.size(), 1u);
  EXPECT_EQ(raw->namespaces[0].namespace_name, "\xc3\xbc\t");
  EXPECT_EQ(raw->namespaces[0].patterns, (std::vector<std::string>{"\xc3\xa9/'**''", "a\xc3\xa9\"\"", "\xc3\xa9"}));
}

TEST(RegistryLoad, FailuresAfterNonAsciiTextNameTheOriginalColumn) {
  const std::pair<std::string, std::string> cases[] = {
      {"version = 1\nx = '\xc3\xa9\xc3\xa9\xc3\xa9' y\n", "at line 2, column 11"},
      {"version = 1\nx = \"\xc3\xa9\xc3\xa9\" y\n", "at line 2, column 10"},
      {"version = 1 # \xc3\xa9\xc3\xa9\nversion = 2\n", "at line 2, column 11"},
  };
  for (const auto& [text, where] : cases) {
    auto raw = read_registry_text(text);
    ASSERT_FALSE(raw) << text;
    EXPECT_TRUE(raw.error().message().ends_with(where)) << raw.error().message();
  }
}

TEST(RegistryLoad, ReadTextReportsShapeFailuresOnly) {
  // Reading only checks the text's shape. An unsupported version and an empty namespace list both
  // pass here, while `load_registry` refuses them.
  auto raw = read_registry_text("version = 9\n");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->version, 9);
  EXPECT_TRUE(raw->namespaces.empty());
  // The default is left unset at this stage; the "default" fallback shows up only in a loaded
  // registry.
  EXPECT_FALSE(raw->default_namespace);
}

}  // namespace
}  // namespace mq::registry
