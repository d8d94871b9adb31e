/*
 * Tests ArtifactSink in its in-memory and on-disk forms, and the JSON encoding of an ArtifactMap.
 * The in-memory sink joins its prefix to each path as plain text and stores the result in a map
 * that iterates in byte order. The disk sink resolves paths under a root and refuses with a
 * Security message any path, including one reached through a symlink, that would land outside. The
 * disk fixture makes a fresh temporary directory with an "out" root and an "outside" sibling that
 * must stay empty. The link test runs once with each setting of force_component_walk_for_testing.
 */
#include "projection/artifact_map_json.h"
#include "projection/artifact_sink.h"
#include "projection/file_beneath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mq::projection {
namespace {

namespace fs = std::filesystem;

// The prefix is joined as text with no normalising: "../x" becomes "pre/../x" and "/abs" becomes
// "pre//abs". The second write to b.txt replaces the first. Byte order puts "B.txt" before
// "b.txt".
TEST(ArtifactSinkMemory, StoresUnderPrefixReplacesAndSorts) {
  ArtifactMap files;
  ArtifactSink sink = ArtifactSink::in_memory("pre/", files);
  ASSERT_TRUE(sink.write("b.txt", "one"));
  ASSERT_TRUE(sink.write("b.txt", "two"));
  ASSERT_TRUE(sink.write("../x", "up"));
  ASSERT_TRUE(sink.write("/abs", "root"));
  ASSERT_TRUE(sink.write("B.txt", "upper"));
  // A second sink with an empty prefix writes into the same map.
  ArtifactSink plain = ArtifactSink::in_memory("", files);
  ASSERT_TRUE(plain.write("a", "bare"));
  std::vector<std::pair<std::string, std::string>> got(files.begin(), files.end());
  std::vector<std::pair<std::string, std::string>> want = {
      {"a", "bare"}, {"pre/../x", "up"}, {"pre//abs", "root"}, {"pre/B.txt", "upper"}, {"pre/b.txt", "two"}};
  EXPECT_EQ(got, want);
}

// Keys come out in byte order, B, a, model.ttl. The é bytes pass through unescaped, while the
// newline and quotes are escaped. An empty map gives {}, and one 0xff byte makes the whole call
// fail.
TEST(ArtifactMapJson, CompactByteOrderedAndEscaped) {
  ArtifactMap files;
  files["model.ttl"] = "line\n\"q\"";
  files["B"] = "\xc3\xa9";
  files["a"] = "";
  auto text = artifact_map_to_json(files);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\"B\":\"\xc3\xa9\",\"a\":\"\",\"model.ttl\":\"line\\n\\\"q\\\"\"}");
  EXPECT_EQ(*artifact_map_to_json({}), "{}");
  files["bad"] = "\xff";
  EXPECT_FALSE(artifact_map_to_json(files));
}

class ArtifactSinkDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mq_sink_XXXXXX";
    // mkdtemp rewrites the X's in place, so pattern then holds the created directory's path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    root = base / "out";
    outside = base / "outside";
    fs::create_directory(root);
    fs::create_directory(outside);
  }
  void TearDown() override {
    // Resets the walk flag so one parameterised run cannot carry it into later tests.
    force_component_walk_for_testing(false);
    fs::remove_all(base);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The expected message names the root joined to the path exactly as it was given.
  std::string security(const std::string& joined) {
    return "Security: output path '" + joined + "' escapes output directory";
  }
  bool outside_untouched() { return fs::is_empty(outside); }

  fs::path base, root, outside;
};

TEST_F(ArtifactSinkDisk, WritesBelowRootAndRefusesEscapes) {
  std::string r = root.string();
  ArtifactSink sink = ArtifactSink::on_disk(r);
  struct Case {
    std::string path;
    std::string error;  // empty: written
  } cases[] = {
      {"./model.ttl", ""},
      {"../x", security(r + "/../x")},
      {"a/../b", security(r + "/a/../b")},
      {outside.string() + "/x", security(outside.string() + "/x")},
      {r + "/inside.txt", ""},
      {"registry/telemetry.yaml", ""},
  };
  // "a/../b" is refused and root/b is never made. An absolute path is judged by where it lands:
  // the one under root is written, the one in outside is refused.
  for (const auto& c : cases) {
    ExportStatus s = sink.write(c.path, "data");
    if (c.error.empty()) {
      EXPECT_TRUE(s) << c.path << ": " << s.error().message();
    } else {
      ASSERT_FALSE(s) << c.path;
      EXPECT_EQ(s.error().message(), c.error);
    }
  }
  EXPECT_EQ(read(root / "model.ttl"), "data");
  EXPECT_EQ(read(root / "inside.txt"), "data");
  EXPECT_TRUE(fs::is_directory(root / "registry"));
  EXPECT_EQ(read(root / "registry" / "telemetry.yaml"), "data");
  EXPECT_FALSE(fs::exists(base / "x"));
  EXPECT_FALSE(fs::exists(root / "b"));
  EXPECT_TRUE(outside_untouched());
}

// The shorter second write leaves no tail of the first text, so the file is replaced, not appended
// to or overwritten in place.
TEST_F(ArtifactSinkDisk, ReplacesRatherThanAppends) {
  ArtifactSink sink = ArtifactSink::on_disk(root.string());
  ASSERT_TRUE(sink.write("f.txt", "a much longer first text"));
  ASSERT_TRUE(sink.write("f.txt", "short"));
  EXPECT_EQ(read(root / "f.txt"), "short");
}

// The root is resolved before anything is made, so neither the root nor sub/ is created.
TEST_F(ArtifactSinkDisk, MissingRootFailsBeforeCreatingAnything) {
  std::string missing = (base / "missing").string();
  ExportStatus s = ArtifactSink::on_disk(missing).write("sub/f.txt", "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message().rfind("Cannot resolve output root '" + missing + "': ", 0), 0u) << s.error().message();
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ArtifactSinkDisk, NulByteIsRefusedBeforeCreation) {
  // The explicit length 7 keeps the embedded NUL in the string. The error text contains it, and
  // dir is not created.
  std::string path("dir/a\0b", 7);
  ExportStatus s = ArtifactSink::on_disk(root.string()).write(path, "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message().rfind("failed to write " + root.string() + "/" + path + ": ", 0), 0u);
  EXPECT_FALSE(fs::exists(root / "dir"));
}

// Links that lead outside are refused however the kernel resolves paths;
// both the beneath-resolution and the component walk are run.
class ArtifactSinkLinks : public ArtifactSinkDisk, public ::testing::WithParamInterface<bool> {};

// Covers a directory link, a dangling link to a file not yet made outside, and a link to an
// existing file. All give the same Security message, outside stays empty, and secret.txt keeps its
// text.
TEST_P(ArtifactSinkLinks, LinksOutOfTheRootAreRefused) {
  force_component_walk_for_testing(GetParam());
  std::string r = root.string();
  fs::create_directory_symlink(outside, root / "link");
  fs::create_symlink(outside / "new.txt", root / "dangling");
  {
    std::ofstream(base / "secret.txt") << "keep";
  }
  fs::create_symlink(base / "secret.txt", root / "to_file");
  ArtifactSink sink = ArtifactSink::on_disk(r);
  for (std::string path : {"link/new/f", "link/f", "dangling", "to_file"}) {
    ExportStatus s = sink.write(path, "evil");
    ASSERT_FALSE(s) << path;
    EXPECT_EQ(s.error().message(), security(r + "/" + path));
  }
  EXPECT_TRUE(outside_untouched());
  EXPECT_EQ(read(base / "secret.txt"), "keep");
  // A real subdirectory still works.
  EXPECT_TRUE(sink.write("real/f", "ok"));
  EXPECT_EQ(read(root / "real" / "f"), "ok");
}

// Runs the link test with the flag set to false and to true.
INSTANTIATE_TEST_SUITE_P(BothWalks, ArtifactSinkLinks, ::testing::Bool());

// The root is given through a symlink. Both a relative path and an absolute path under the
// resolved root land in the real root.
TEST_F(ArtifactSinkDisk, RootGivenThroughALinkIsResolved) {
  fs::create_directory_symlink(root, base / "alias");
  std::string alias = (base / "alias").string();
  ArtifactSink sink = ArtifactSink::on_disk(alias);
  ASSERT_TRUE(sink.write("f.txt", "x"));
  // An absolute path inside the resolved root is accepted too.
  ASSERT_TRUE(sink.write(root.string() + "/g.txt", "y"));
  EXPECT_EQ(read(root / "f.txt"), "x");
  EXPECT_EQ(read(root / "g.txt"), "y");
}

}  // namespace
}  // namespace mq::projection
