"""The rule enum and name table are generated from grammar.peg alone.

The build runs scripts/embed_grammar.cmake on the grammar text; these tests run
the same step on small texts and on an edited copy of the grammar, and compile
what it writes.
"""

import pathlib
import re
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "embed_grammar.cmake"
GRAMMAR = ROOT / "src" / "parser" / "grammar" / "grammar.peg"


def generate(tmp_path, text):
    peg = tmp_path / "g.peg"
    peg.write_bytes(text.encode())
    source = tmp_path / "grammar_source.cpp"
    table = tmp_path / "grammar_rule_table.h"
    subprocess.run(
        [shutil.which("cmake"), f"-DINPUT={peg}", f"-DOUTPUT={source}",
         f"-DRULES_OUTPUT={table}", "-P", str(SCRIPT)],
        check=True, capture_output=True)
    return table.read_text()


def enum_rows(header):
    body = header[header.index("enum class GrammarRule"):header.index("};")]
    return [(m[1], int(m[2])) for m in re.finditer(r"^\s+(\w+) = (\d+),$", body, re.M)]


def names(header):
    body = header[header.index("kGrammarRuleNames"):]
    body = body[:body.index("};")]
    return re.findall(r'^\s+"(\w+)",$', body, re.M)


def count(header):
    return int(re.search(r"kGrammarRuleCount = (\d+);", header)[1])


def test_small_grammar_gives_enum_names_and_count_in_text_order(tmp_path):
    header = generate(tmp_path, (
        "// A comment line; not a rule = \"x\"\n"
        "EOI builtin\n"
        "\n"
        "  WHITESPACE silent atomic = \" \" | \"\\t\"\r\n"
        "   // indented comment\n"
        "pair  normal = \"[\" item \";\" item \"]\"\n"
        "item atomic = ASCII_DIGIT+\n"))
    assert enum_rows(header) == [("EOI", 0), ("WHITESPACE", 1), ("pair", 2), ("item", 3)]
    assert names(header) == ["EOI", "WHITESPACE", "pair", "item"]
    assert count(header) == 4


def test_rule_inserted_in_the_middle_of_the_grammar_needs_no_other_edit(tmp_path):
    text = GRAMMAR.read_text()
    lines = text.split("\n")
    original = generate(tmp_path, text)
    before = names(original)
    # Insert a rule just before the rule standing in the middle of the list.
    middle = before[len(before) // 2]
    at = next(i for i, line in enumerate(lines) if line.startswith(middle + " "))
    lines.insert(at, "inserted_rule              atomic        = \"@@\"")
    header = generate(tmp_path, "\n".join(lines))

    after = names(header)
    position = len(before) // 2
    assert after == before[:position] + ["inserted_rule"] + before[position:]
    assert count(header) == count(original) + 1
    assert enum_rows(header) == [(name, i) for i, name in enumerate(after)]

    # The generated table compiles on its own and agrees with itself.
    check = tmp_path / "check.cpp"
    check.write_text(
        '#include "grammar_rule_table.h"\n'
        "using mq::parser::GrammarRule;\n"
        f"static_assert(static_cast<int>(GrammarRule::inserted_rule) == {position});\n"
        f"static_assert(static_cast<int>(GrammarRule::{middle}) == {position + 1});\n"
        'static_assert(mq::parser::kGrammarRuleNames[static_cast<int>(GrammarRule::inserted_rule)]'
        ' == "inserted_rule");\n'
        "static_assert(mq::parser::kGrammarRuleNames.size() == mq::parser::kGrammarRuleCount);\n")
    compiler = shutil.which("c++") or shutil.which("g++")
    subprocess.run([compiler, "-std=c++20", "-fsyntax-only", f"-I{tmp_path}", str(check)],
                   check=True, capture_output=True)


def test_rule_name_that_is_no_cpp_name_stops_the_build(tmp_path):
    with pytest.raises(subprocess.CalledProcessError) as failed:
        generate(tmp_path, "EOI builtin\n9lives normal = \"x\"\n")
    assert b"is not a C++ name" in failed.value.stderr
