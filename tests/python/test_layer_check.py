"""scripts/check_layers.py holds every include of src/ to the layer map.

Each case plants one include line in a small tree that has a file in every
folder of the map and runs the script on it as `make test` does.
"""

import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check_layers.py"

FOLDERS = [
    "python", "projection/lean", "projection/rdf", "projection", "calm", "module", "formatter", "parser",
    "parser/build", "parser/peg", "parser/grammar", "semantic_pack", "authority", "registry", "evaluation",
    "graph", "policy", "units", "identity", "support",
]


def run(src):
    return subprocess.run([sys.executable, str(SCRIPT), str(src)], capture_output=True, text=True)


@pytest.fixture
def tree(tmp_path):
    src = tmp_path / "src"
    for folder in FOLDERS:
        (src / folder).mkdir(parents=True, exist_ok=True)
        (src / folder / "a.h").write_text("#pragma once\n#include <string>\n")
    return src


def plant(src, path, *lines):
    file = src / path
    file.parent.mkdir(parents=True, exist_ok=True)
    with open(file, "a") as f:
        f.write("".join(line + "\n" for line in lines))


def test_the_source_tree_keeps_the_map():
    result = run(ROOT / "src")
    assert result.returncode == 0, result.stdout


@pytest.mark.parametrize("path, line", [
    ("python/a.h", '#include <Python.h>'),
    ("python/a.h", '#include "projection/lean/a.h"'),
    ("python/a.h", '#include "support/a.h"'),
    ("projection/lean/a.h", '#include "projection/a.h"'),
    ("projection/lean/a.h", '#include "policy/a.h"'),
    ("projection/a.h", '#include "authority/a.h"'),
    ("calm/a.h", '#include "formatter/a.h"'),
    ("calm/a.h", '#include "parser/a.h"'),
    ("parser/a.h", '#include "parser/build/a.h"'),
    ("parser/build/a.h", '#include "parser/peg/a.h"'),
    ("parser/a.h", '#include "evaluation/a.h"'),
    ("evaluation/a.h", '#include "graph/a.h"'),
    ("graph/a.h", '#include "policy/a.h"'),
    ("policy/a.h", '#include "units/a.h"'),
    ("authority/a.h", '#include "support/a.h"'),
    ("support/a.h", '#include "support/b.h"'),
    ("units/a.h", '  #  include "support/a.h"'),
    ("graph/a.h", '// #include "parser/a.h"'),
])
def test_includes_the_map_allows(tree, path, line):
    plant(tree, path, line)
    result = run(tree)
    assert result.returncode == 0, result.stdout
    assert result.stdout == ""


@pytest.mark.parametrize("path, line, reason", [
    ("support/a.h", '#include "units/a.h"', "src/support/ includes nothing else of src/"),
    ("graph/a.h", '#include <Python.h>', "only src/python/ includes Python.h"),
    ("calm/a.h", '#include "Python.h"', "only src/python/ includes Python.h"),
    ("module/a.h", '#include "parser/build/a.h"', "code outside src/parser/ includes parser/build/ internals"),
    ("python/a.h", '#include "parser/build/a.h"', "code outside src/parser/ includes parser/build/ internals"),
    ("parser/peg/a.h", '#include "parser/grammar/a.h"', "parser/peg/ knows no QEL"),
    ("projection/rdf/a.h", '#include "projection/lean/a.h"',
     "a projection target includes another target (projection/rdf -> projection/lean)"),
    ("projection/a.h", '#include "projection/lean/a.h"', "projection may not include projection/lean"),
    ("policy/a.h", '#include "formatter/a.h"', "the model (policy) knows neither its text form nor its printer"),
    ("graph/a.h", '#include "parser/a.h"', "the model (graph) knows neither its text form nor its printer"),
    ("authority/a.h", '#include "graph/a.h"', "authority includes only support"),
    ("registry/a.h", '#include "units/a.h"', "registry includes only support"),
    ("graph/a.h", '#include "evaluation/a.h"', "graph may not include evaluation"),
    ("units/a.h", '#include "identity/a.h"', "units may not include identity"),
    ("module/a.h", '#include "calm/a.h"', "module may not include calm"),
    ("module/a.h", '#include "nowhere.h"', "includes a path outside the folders of the layer map"),
    ("elsewhere/a.cpp", '#include "support/a.h"', "elsewhere/a.cpp: a folder that is not in the layer map"),
])
def test_a_planted_include_fails_with_its_reason(tree, path, line, reason):
    plant(tree, path, line)
    result = run(tree)
    assert result.returncode == 1
    assert reason in result.stdout
    if "a folder that" not in reason:
        assert result.stdout.startswith(path + ":3: includes ")


def test_two_folders_that_include_each_other_are_named(tree):
    plant(tree, "formatter/b.h", '#include "parser/a.h"')
    plant(tree, "parser/grammar/b.h", '#include "formatter/a.h"')
    result = run(tree)
    assert result.returncode == 1
    assert ("formatter and parser include each other: formatter/b.h:1: includes \"parser/a.h\" and "
            "parser/grammar/b.h:1: includes \"formatter/a.h\"") in result.stdout
    assert "parser may not include formatter" in result.stdout


def test_the_reference_reads_its_own_headers_and_the_meaning_of_records(tree):
    plant(tree, "evaluation/reference/expand.h", "#pragma once")
    plant(tree, "evaluation/records.h", '#include "graph/a.h"')
    plant(tree, "evaluation/reference/expand.cpp", '#include "evaluation/reference/expand.h"',
          '#include "evaluation/records.h"', '#include "policy/a.h"')
    result = run(tree)
    assert result.returncode == 0, result.stdout


@pytest.mark.parametrize("header", ["evaluation/decimal_fold.h", "evaluation/key_column.h", "evaluation/group_walk.h",
                                    "evaluation/join_walk.h", "evaluation/compiled_condition.h"])
def test_the_reference_includes_no_fast_header_directly_or_through_one(tree, header):
    plant(tree, header, "#pragma once")
    plant(tree, "evaluation/reference/aggregate.cpp", '#include "' + header + '"')
    result = run(tree)
    assert result.returncode == 1
    assert result.stdout == ("evaluation/reference/aggregate.cpp:1: includes \"" + header +
                             "\": the reference evaluator shares no fast route's code\n")

    plant(tree, "evaluation/runtime_value.h", '#include "evaluation/records.h"')
    plant(tree, "evaluation/records.h", '#include "' + header + '"')
    plant(tree, "evaluation/reference/evaluate.cpp", '#include "evaluation/runtime_value.h"')
    result = run(tree)
    assert ("evaluation/reference/evaluate.cpp:1: includes \"" + header + "\" through evaluation/runtime_value.h -> "
            "evaluation/records.h: the reference evaluator shares no fast route's code") in result.stdout
