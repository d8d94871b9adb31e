/*
 * Checks the file-level layout the formatter writes: header order, grouping and sorting of
 * imports, blank lines between sections, comment handling, the final newline, indentation
 * settings, error reporting and is_formatted.
 */
#include <gtest/gtest.h>

#include "format_test_util.h"

namespace mq::formatter {
namespace {

using testing::formatted;

TEST(Layout, HeaderImportsAndBlankLines) {
  // @namespace moves ahead of @profile. Imports group by module, so "a" comes before "b", keep
  // source order within a module, and get spaces inside braces. A blank line separates each
  // section and each declaration, and "cell" is written as "Cell".
  EXPECT_EQ(formatted("@profile \"p\" @namespace \"n\" import {b} from \"b\" import * as x from \"a\" "
                      "import {c as d, e} from \"a\" cell \"c\" cell \"d\""),
            "@namespace \"n\"\n@profile \"p\"\n\n"
            "import * as x from \"a\"\nimport { c as d, e } from \"a\"\nimport { b } from \"b\"\n\n"
            "Cell \"c\"\n\nCell \"d\"\n");
  FormatConfig unsorted;
  unsorted.sort_imports = false;
  // With sorting off, imports keep their source order.
  EXPECT_EQ(formatted("import {b} from \"b\" import {a} from \"a\"", unsorted),
            "import { b } from \"b\"\nimport { a } from \"a\"\n");
  // Without a namespace or imports the first declaration follows the header.
  EXPECT_EQ(formatted("@version \"1\" @owner \"o\" cell \"c\""), "@version \"1\"\n@owner \"o\"\nCell \"c\"\n");
  // A namespace alone still puts a blank line before the first declaration.
  EXPECT_EQ(formatted("@namespace \"n\" cell \"c\""), "@namespace \"n\"\n\nCell \"c\"\n");
  EXPECT_EQ(formatted("import {a} from \"m\" cell \"c\""), "import { a } from \"m\"\n\nCell \"c\"\n");
}

TEST(Layout, CommentsAndFinalNewline) {
  EXPECT_EQ(formatted(""), "\n");
  // Empty or whitespace-only source formats as a single newline.
  EXPECT_EQ(formatted(" \r\n\t"), "\n");
  // Leading comments gain a space after the slashes, an empty one becomes "// ", and the block is
  // followed by a blank line. Comments after the declaration are dropped.
  EXPECT_EQ(formatted("//x\n// y\n\n//\ncell \"c\" // gone\n// gone too\n"),
            "// x\n// y\n// \n\nCell \"c\"\n");
  FormatConfig no_comments;
  no_comments.preserve_comments = false;
  EXPECT_EQ(formatted("// x\ncell \"c\"", no_comments), "Cell \"c\"\n");
  FormatConfig no_final;
  no_final.final_newline = false;
  // Without a final newline, empty input gives empty output, yet a declaration still ends with a
  // newline.
  EXPECT_EQ(formatted("", no_final), "");
  EXPECT_EQ(formatted("cell \"c\"", no_final), "Cell \"c\"\n");
}

TEST(Layout, Indentation) {
  const char* source = "relation \"r\" subject: \"a\" predicate: \"b\" object: \"c\"";
  FormatConfig tabs;
  tabs.use_tabs = true;
  // With tabs, each level is one tab whatever indent_width is; with width 0, fields are not
  // indented.
  tabs.indent_width = 7;
  EXPECT_EQ(formatted(source, tabs), "Relation \"r\"\n\tsubject: \"a\"\n\tpredicate: \"b\"\n\tobject: \"c\"\n");
  FormatConfig two;
  two.indent_width = 2;
  EXPECT_EQ(formatted(source, two), "Relation \"r\"\n  subject: \"a\"\n  predicate: \"b\"\n  object: \"c\"\n");
  FormatConfig none;
  none.indent_width = 0;
  EXPECT_EQ(formatted(source, none), "Relation \"r\"\nsubject: \"a\"\npredicate: \"b\"\nobject: \"c\"\n");
}

TEST(Layout, ErrorsAndCheck) {
  auto bad = SourceFormatter::format("entity", {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, FormatError::Kind::Parse);
  // rfind with position 0 succeeds only at the start, so this checks that the message begins with
  // the prefix.
  EXPECT_EQ(bad.error().message().rfind("Syntax error at 1:7: ", 0), 0u) << bad.error().message();
  auto builder = SourceFormatter::format("cell \"a\" @x 1 @X 2", {});
  ASSERT_FALSE(builder.has_value());
  // @x and @X count as the same annotation, and the error names the first spelling.
  EXPECT_EQ(builder.error().message(), "Grammar error: Duplicate annotation '@x' on the same declaration");

  // True only for an exact match with the formatted output, so a missing final newline or a
  // doubled space fails. Source that does not parse gives no value at all.
  EXPECT_TRUE(*is_formatted("Entity \"Foo\" in bar\n", {}));
  EXPECT_FALSE(*is_formatted("Entity \"Foo\" in bar", {}));
  EXPECT_FALSE(*is_formatted("Entity  \"Foo\" in bar\n", {}));
  EXPECT_FALSE(is_formatted("Entity", {}).has_value());
}

}  // namespace
}  // namespace mq::formatter
