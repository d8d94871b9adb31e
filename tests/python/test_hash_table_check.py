"""scripts/check_hash_tables.py keeps every table keyed by input on the keyed
hash: a standard hash container or std::hash named outside
src/support/hash_tables.h fails it, as `make test` runs it.

Each case plants one line in a small tree and runs the script on it."""

import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check_hash_tables.py"


def run(src):
    return subprocess.run([sys.executable, str(SCRIPT), str(src)], capture_output=True, text=True)


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    for path in ["support/hash_tables.h", "graph/a.cpp", "evaluation/b.h", "support/c.h"]:
        (src / path).parent.mkdir(parents=True, exist_ok=True)
        (src / path).write_text("#pragma once\n#include <string>\n")
    (src / "support/hash_tables.h").write_text(
        "#include <unordered_map>\ntemplate <class V> using TextMap = std::unordered_map<std::string, V, H>;\n"
        "size_t f(std::string_view t) { return std::hash<std::string_view>{}(t); }\n")
    return src


def plant(src, path, text):
    with open(src / path, "a") as f:
        f.write(text + "\n")


def test_the_source_tree_keeps_every_table_keyed():
    result = run(ROOT / "src")
    assert result.returncode == 0, result.stdout


def test_the_header_itself_may_name_them(tree):
    result = run(tree)
    assert (result.returncode, result.stdout) == (0, "")


@pytest.mark.parametrize("path, line, what", [
    ("graph/a.cpp", "#include <unordered_map>", "a standard hash container"),
    ("graph/a.cpp", "std::unordered_multimap<std::string, json::Value> others;", "a standard hash container"),
    ("evaluation/b.h", "std::unordered_set<std::string_view> seen;", "a standard hash container"),
    ("evaluation/b.h", "using M = std::pmr::unordered_multiset<int>;", "a standard hash container"),
    ("graph/a.cpp", "size_t h = std::hash<std::string>{}(name);", "std::hash"),
    ("support/c.h", "template <> struct std::hash<mq::Uuid> {};", "std::hash"),
    ("support/c.h", "namespace std { template <> struct hash<mq::Uuid> {}; }", "std::hash"),
    ("graph/a.cpp", "template <class K, class H = std :: hash<K>> class T;", "std::hash"),
])
def test_a_planted_table_fails_it(tree, path, line, what):
    plant(tree, path, line)
    result = run(tree)
    assert result.returncode == 1
    assert result.stdout.splitlines()[0] == f"{path}:3: {what} outside support/hash_tables.h: {line.strip()}"


# Tokens are read across lines and spaces, and through what makes a bare
# `hash` std's: each plant starts at line 3; the finding names the line
# where the use starts.
@pytest.mark.parametrize("text, line, shown", [
    ("using namespace std;\nsize_t h = hash<string>{}(name);", 4, "size_t h = hash<string>{}(name);"),
    ("using namespace ::std;\ntemplate <class K, class H = hash<K>> class T;", 4,
     "template <class K, class H = hash<K>> class T;"),
    ("void f() {\n  using namespace std;\n  auto h = hash<int>()(1);\n}", 5, "auto h = hash<int>()(1);"),
    ("size_t h = std::\nhash<std::string>{}(name);", 3, "size_t h = std::"),
    ("size_t h = std\n  ::hash<int>{}(1);", 3, "size_t h = std"),
    ("namespace s = std;\nsize_t h = s::hash<int>{}(1);", 4, "size_t h = s::hash<int>{}(1);"),
    ("namespace s = std;\nusing namespace s;\nsize_t h = hash<int>{}(1);", 5, "size_t h = hash<int>{}(1);"),
    ("template <> struct\nhash<mq::Uuid> {};", 3, "template <> struct"),
    ("using std::\n  hash;", 3, "using std::"),
])
def test_a_use_across_lines_or_through_using_fails_it(tree, text, line, shown):
    plant(tree, "graph/a.cpp", text)
    result = run(tree)
    assert result.returncode == 1
    assert result.stdout.splitlines()[0] == f"graph/a.cpp:{line}: std::hash outside support/hash_tables.h: {shown}"


@pytest.mark.parametrize("text", [
    # A bare hash without std's namespace open, or qualified by another.
    "size_t h = hash<1, 3>(key);",
    "using namespace std;\nuint64_t h = sip::hash<1, 3>(key, data, n);",
    "using namespace std;\nuint64_t h = table.hash<int>(1) + p->hash<int>(2);",
    "using namespace stdx;\nsize_t h = hash<int>(1);",
    "namespace s = sip;\nsize_t h = s::hash<int>(1);",
])
def test_other_hashes_pass_through_using(tree, text):
    plant(tree, "graph/a.cpp", text)
    result = run(tree)
    assert (result.returncode, result.stdout) == (0, "")


@pytest.mark.parametrize("line", [
    "// a std::unordered_map here would hash with std::hash",
    "/* std::unordered_set<int>\n   std::hash<int> */",
    'const char* text = "std::unordered_map";',
    'auto raw = R"(std::hash<int>)";',
    "uint64_t h = sip::hash<1, 3>(key, data, n);",
    "struct unordered_mapping {};",
])
def test_comments_texts_and_other_names_pass(tree, line):
    plant(tree, "graph/a.cpp", line)
    result = run(tree)
    assert (result.returncode, result.stdout) == (0, "")
