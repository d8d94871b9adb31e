// resolve_files over real trees where the C++ side can reach what Python
// cannot easily arrange: an unreadable directory, and the order of paths.
#include "registry/namespace_registry.h"
#include "registry/resolve_files.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace mq::registry {
namespace {

using testing::TempTree;

TEST(ResolveFiles, UnreadableDirectoryIsWalkFailure) {
  // Permissions do not stop root from reading, so the walk would succeed and the test could not
  // fail as intended.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempTree tree;
  tree.write("locked/a.qel", "");
  // The registry is loaded from a file written into the tree, with one namespace "n" whose pattern
  // "**" selects everything.
  auto registry = load_registry(
      tree.write(".qel-registry.toml", "version = 1\n[[namespaces]]\nnamespace = \"n\"\npatterns = [\"**\"]\n")
          .string());
  ASSERT_TRUE(registry) << registry.error().message();
  std::filesystem::permissions(tree.root() / "locked", std::filesystem::perms::none);
  auto bindings = resolve_files(*registry, false);
  // Permissions are restored before any assertion can end the test, so TempTree can still remove
  // the directory.
  std::filesystem::permissions(tree.root() / "locked", std::filesystem::perms::owner_all);
  ASSERT_FALSE(bindings);
  const std::string message = bindings.error().message();
  EXPECT_TRUE(message.starts_with("Failed to walk globbed files: cannot read directory '")) << message;
  EXPECT_NE(message.find("/locked'"), std::string::npos) << message;
}

TEST(ResolveFiles, PathsSortComponentByComponent) {
  // Listed in the expected order. "/p/a/b/c" comes before "/p/a-b" because "a" precedes "a-b" as a
  // component, although a plain text comparison would put "-" before "/".
  const char* sorted[] = {"/p", "/p/a", "/p/a/b", "/p/a/b/c", "/p/a-b", "/p/a.c", "/p/ab", "/p/\xc3\xa9"};
  for (size_t i = 0; i < std::size(sorted); ++i) {
    for (size_t j = 0; j < std::size(sorted); ++j) {
      // Checking every pair, including each element against itself, shows a strict total order.
      EXPECT_EQ(path_text_less(sorted[i], sorted[j]), i < j) << sorted[i] << " vs " << sorted[j];
    }
  }
}

}  // namespace
}  // namespace mq::registry
