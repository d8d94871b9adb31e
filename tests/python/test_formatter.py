import json
import pathlib

import pytest

import marrowquill
from marrowquill import check_format, format_source

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]

# One case per declaration kind: source as a user might write it, and its
# canonical text.
GOLDEN = {
    "Export": ('export entity "Shop"', 'export Entity "Shop"\n'),
    "Entity": (
        'entity "W" v1.2.0 @replaces "Depot" v0.9.0 @changes ["a", "b"] in logistics { key id: uuid }',
        'Entity "W" v1.2.0\n    @replaces "Depot" v0.9.0\n    @changes ["a", "b"] in logistics {\n'
        "    key id: uuid\n}\n",
    ),
    "Resource": ('resource "Steel"  kg  in materials', 'Resource "Steel" kg in materials\n'),
    "Flow": (
        'flow "Steel" from "A" to "B" quantity 10.50',
        'Flow "Steel" from "A" to "B" quantity 10.50\n',
    ),
    "Pattern": ('pattern "Sku" matches "^[A-Z]+\\\\d$"', 'Pattern "Sku" matches "^[A-Z]+\\\\d$"\n'),
    "Role": ('role "Buyer" in commerce', 'Role "Buyer" in commerce\n'),
    "Relation": (
        'relation "R" subject: "S" predicate: "p" object: "O" via: flow "F"',
        'Relation "R"\n    subject: "S"\n    predicate: "p"\n    object: "O"\n    via: flow "F"\n',
    ),
    "RoleBinding": ('ROLE_BINDING "Buyer" for "Shop"', 'role_binding "Buyer" for "Shop"\n'),
    "Dimension": ('dimension "Energy"', 'Dimension "Energy"\n'),
    "UnitDeclaration": (
        'unit "kWh" of "Energy" factor 3600000.0 base "J"',
        'Unit "kWh" of "Energy" factor 3600000.0 base "J"\n',
    ),
    "Policy": (
        'policy P per derivation permission priority 5 @tags ["a"] @rationale "why" v1.0.0 as: x = 1 and y',
        'Policy P per Derivation Permission priority 5\n    @rationale "why"\n    @tags ["a"]\n'
        "    v1.0.0\n    as: ((x = 1.0) AND y)\n",
    ),
    "Instance": (
        'instance o of "Order" { b: "x", a: 5 "kg" }',
        'Instance o of "Order" {\n    a: 5 "kg",\n    b: "x"\n}\n',
    ),
    "ConceptChange": (
        'ConceptChange "C" @migration_policy auto @to_version v2.0.0 @from_version v1.0.0',
        'ConceptChange "C"\n    @from_version v1.0.0\n    @to_version v2.0.0\n'
        "    @migration_policy auto\n    @breaking_change false\n",
    ),
    "Metric": (
        'metric "m" as: sum(flows.quantity) @window 2 "hours" @severity "Warning" @threshold 2.50 '
        '@refresh_interval 1 "m" @unit "kg" @target 10',
        'Metric "m" as:\n    SUM(flows.quantity)\n    @refresh_interval 60 "seconds"\n    @unit "kg"\n'
        '    @threshold 2.50\n    @severity "warning"\n    @target 10\n    @window 7200 "seconds"\n',
    ),
    "MappingDecl": (
        'Mapping "m" for CALM { Entity "W" -> node { z: true, a: "x", o: {"k": 1} } }',
        'Mapping "m" for calm {\n    Entity "W" -> node { a: "x", o: {"k":1.0}, z: true }\n}\n',
    ),
    "ProjectionDecl": (
        'Projection "p" for proto { Entity "W" { label: "L", props: { "b" -> "y", "a" -> "x" } } }',
        'Projection "p" for protobuf {\n    Entity "W" { label: "L", props: { "a" -> "x", "b" -> "y" } }\n}\n',
    ),
    "Cell": ('cell "east" @replicas 3 @region "eu"', 'Cell "east"\n    @region "eu"\n    @replicas 3.0\n'),
    "SystemDependency": (
        'systemdependency "pg" version "16"',
        'SystemDependency "pg" version "16"\n',
    ),
    "Runtime": ('runtime "py" version "3.13" @gil false', 'Runtime "py" version "3.13"\n    @gil false\n'),
    "Tool": ('tool "ruff" version "0.5" @config {"b": 1, "a": ["x"]}',
             'Tool "ruff" version "0.5"\n    @config {"a":["x"],"b":1.0}\n'),
    "DependencySet": ('dependencyset "deps"', 'DependencySet "deps"\n'),
    "Service": ('service "api" @port 8080', 'Service "api"\n    @port 8080.0\n'),
    "Mount": ('mount """data\n\tvol"""', 'Mount "data\\n\\tvol"\n'),
    "Endpoint": ('endpoint "health" @path "/h"', 'Endpoint "health"\n    @path "/h"\n'),
    "NetworkFlow": (
        'networkflow "n" from "a" to "b" @protocol "tcp"',
        'NetworkFlow "n" from "a" to "b"\n    @protocol "tcp"\n',
    ),
    "Credential": ('credential "secret"', 'Credential "secret"\n'),
    "Record": (
        "record R { a: int optional (min 0, max 9) default 5 b: list<ref<x.Y>> c: quantity<kg> d: Named }",
        "record R {\n    a: int optional (min 0, max 9) default 5.0\n    b: list<ref<x.Y>>\n"
        "    c: quantity<kg>\n    d: Named\n}\n",
    ),
    "Enum": ('enum E { A = "a", B = "b", }', 'enum E {\n    A = "a",\n    B = "b"\n}\n'),
    "Operation": (
        'operation Op { actor anonymous access public idempotency not_applicable(read_only, "pure") }',
        'operation Op {\n    actor anonymous\n    access public\n'
        '    idempotency not_applicable(read_only, "pure")\n}\n',
    ),
}


@pytest.mark.parametrize("kind", sorted(GOLDEN))
def test_golden_output_per_declaration_kind(kind):
    source, expected = GOLDEN[kind]
    assert format_source(source) == expected
    assert check_format(expected)


def test_golden_table_covers_all_29_kinds():
    assert len(GOLDEN) == 29


# Forms whose plain printed text would not read back; the formatter writes
# the nearest text that does.
MENDED = [
    ('entity "A" @replaces "Old vault"', 'Entity "A"\n    @replaces "Old vault"\n'),
    (
        'flow "R" @priority 3 @note "n" from "A" to "B"',
        'Flow "R"\n    @note "n"\n    @priority 3.0 from "A" to "B"\n',
    ),
    ('policy p as: w = 5 "kg"', 'Policy p\n    as: (w = 5 "kg")\n'),
    ('policy p as: a startswith "x"', 'Policy p\n    as: (a STARTSWITH "x")\n'),
    ('policy p as: exists_unique e in flows: (e.x)', "Policy p\n    as: Exists_Unique e in flows: (e.x)\n"),
    ('cell "c" @big 100000000000000000', 'Cell "c"\n    @big 100000000000000000\n'),
]


@pytest.mark.parametrize("source,expected", MENDED)
def test_forms_are_printed_so_that_they_read_back(source, expected):
    assert format_source(source) == expected
    assert format_source(expected) == expected


def test_operation_with_every_group_is_ordered_and_keeps_further_clauses():
    source = (
        "operation Op { lifecycle synchronous_request_response evidence operation_trace "
        "concurrency read_snapshot idempotency inherent failure F for policy \"f\" transaction read_only "
        "effect reads X state S output O input I2 input I1 access public actor a direction inbound "
        'intent "i" }'
    )
    assert format_source(source) == (
        "operation Op {\n    intent \"i\"\n    direction inbound\n    actor a\n    access public\n"
        "    input I2\n    input I1\n    output O\n    state S\n    effect reads X\n"
        "    transaction read_only\n    failure F for policy \"f\"\n    idempotency inherent\n"
        "    concurrency read_snapshot\n    evidence operation_trace\n"
        "    lifecycle synchronous_request_response\n}\n"
    )


def test_leading_comment_block_is_kept_and_later_comments_dropped():
    source = "//x\n// y \n\n//\ncell \"c\" // trailing\n// inner\ncell \"d\"\n"
    assert format_source(source) == '// x\n// y\n// \n\nCell "c"\n\nCell "d"\n'
    assert format_source(source, preserve_comments=False) == 'Cell "c"\n\nCell "d"\n'
    assert format_source("// only\n") == "// only\n\n"
    assert format_source("") == "\n"
    assert format_source("  \r\n\t\n") == "\n"


def test_header_order_and_blank_lines():
    assert format_source('@profile "p" @owner "o" @namespace "n" cell "c"') == (
        '@namespace "n"\n@owner "o"\n@profile "p"\n\nCell "c"\n'
    )
    # Without a namespace or imports the first declaration follows directly.
    assert format_source('@version "1" cell "c"') == '@version "1"\nCell "c"\n'
    assert format_source('@version "1"\r\n\r\ncell "c"\r\n') == '@version "1"\nCell "c"\n'


def test_imports_are_sorted_by_module_stably():
    source = 'import { x } from "b" import { y as z, w } from "a" import * as q from "a" cell "c"'
    assert format_source(source) == (
        'import { y as z, w } from "a"\nimport * as q from "a"\nimport { x } from "b"\n\nCell "c"\n'
    )
    assert format_source(source, sort_imports=False) == (
        'import { x } from "b"\nimport { y as z, w } from "a"\nimport * as q from "a"\n\nCell "c"\n'
    )
    assert format_source('@namespace "n" import * as q from "a"') == (
        '@namespace "n"\n\nimport * as q from "a"\n'
    )


@pytest.mark.parametrize(
    "options,indent",
    [({}, "    "), ({"indent_width": 2}, "  "), ({"indent_width": 0}, ""),
     ({"use_tabs": True}, "\t"), ({"use_tabs": True, "indent_width": 8}, "\t")],
)
def test_indentation(options, indent):
    source = 'record R { a: int }'
    expected = f"record R {{\n{indent}a: int\n}}\n"
    assert format_source(source, **options) == expected
    assert check_format(expected, **options)


def test_check_format_answers_and_raises():
    assert check_format('Entity "Foo" in bar\n') is True
    assert check_format('Entity   "Foo"  in    bar') is False
    assert check_format('Entity "Foo" in bar') is False  # no final line feed
    assert check_format('Entity  "Foo" in bar\n') is False
    # check_format keeps comments and sorts imports whatever format_source did.
    unsorted = format_source('import {a} from "b" import {b} from "a"', sort_imports=False)
    assert check_format(unsorted) is False
    with pytest.raises(ValueError) as err:
        check_format("Entity")
    assert str(err.value).startswith("Parse error: Syntax error at 1:7: ")


def test_parse_errors_carry_the_parser_text():
    with pytest.raises(ValueError) as err:
        format_source('cell "a" @k 1 @K 2')
    assert str(err.value) == "Parse error: Grammar error: Duplicate annotation '@k' on the same declaration"
    with pytest.raises(ValueError, match=r"^Parse error: Syntax error at 2:1: "):
        format_source('cell "a"\n}')


def test_arguments():
    assert format_source(source='cell "c"', indent_width=2, use_tabs=False,
                         preserve_comments=True, sort_imports=True) == 'Cell "c"\n'
    assert check_format('Cell "c"\n', 4, False) is True
    with pytest.raises(TypeError):
        format_source()
    with pytest.raises(TypeError):
        format_source(None)
    with pytest.raises(TypeError):
        format_source('cell "c"', use_tabs=None)
    with pytest.raises(TypeError):
        format_source('cell "c"', indent_width=None)
    with pytest.raises(TypeError):
        check_format('cell "c"', use_tabs=1)
    with pytest.raises(TypeError):
        format_source('cell "c"', indent_width=2.0)
    with pytest.raises(OverflowError):
        format_source('cell "c"', indent_width=-1)
    with pytest.raises(OverflowError):
        check_format('cell "c"', indent_width=2**64)
    with pytest.raises(TypeError):
        check_format('cell "c"', preserve_comments=True)


def test_docstrings_and_signatures():
    assert format_source.__text_signature__ == (
        "(source, indent_width=4, use_tabs=False, preserve_comments=True, sort_imports=True)"
    )
    assert check_format.__text_signature__ == "(source, indent_width=4, use_tabs=False)"
    assert format_source.__module__ == "marrowquill"
    assert format_source.__self__ is marrowquill


def _fixtures():
    found = []
    for base in (REPOSITORY / "tests", REPOSITORY / "examples"):
        if base.exists():
            found.extend(sorted(base.rglob("*.qel")))
    return found


FIXTURES = _fixtures()


def _parses(source):
    try:
        format_source(source)
    except ValueError:
        return False
    return True


def _canonical_tree(ast_json):
    """The tree with what formatting is meant to change taken out: positions,
    the order of imports (sorted by module, stably) and the clause order of
    operations that have every clause group."""
    tree = json.loads(ast_json)
    imports = tree["metadata"].get("imports")
    if imports:
        imports.sort(key=lambda i: i["from_module"].encode())
    groups = {
        "intent": 0, "direction": 1, "actor": 2, "access_public": 3, "access_policy_governed": 3,
        "input": 4, "output": 5, "state": 6, "effect": 7, "transaction": 8, "failure": 9,
        "idempotency_keyed": 10, "idempotency_inherent": 10, "idempotency_not_applicable": 10,
        "concurrency_unique": 11, "concurrency_optimistic": 11, "concurrency_read_snapshot": 11,
        "evidence_operation_trace": 12, "lifecycle_synchronous_request_response": 13,
    }

    def strip(entry):
        entry.pop("line", None)
        entry.pop("column", None)
        node = entry["node"]
        if node["type"] == "Export":
            strip(node["declaration"])
        clauses = node.get("declaration", {}).get("clauses") if node["type"] == "Operation" else None
        if clauses:
            kinds = [next(iter(c)) if "kind" not in c else c["kind"] for c in clauses]
            if len({groups.get(k) for k in kinds}) == 14:
                order = sorted(range(len(clauses)), key=lambda i: groups[kinds[i]])
                node["declaration"]["clauses"] = [clauses[i] for i in order]

    for entry in tree["declarations"]:
        strip(entry)
    return tree


def test_fixture_covering_every_kind_is_present():
    assert REPOSITORY / "tests/python/data/formatter/every_kind.qel" in FIXTURES


@pytest.mark.parametrize("path", FIXTURES, ids=lambda p: str(p.relative_to(REPOSITORY)))
def test_formatting_every_fixture_is_idempotent(path):
    source = path.read_text(encoding="utf-8")
    if not _parses(source):
        return
    once = format_source(source)
    assert format_source(once) == once
    assert check_format(once)


@pytest.mark.parametrize("path", FIXTURES, ids=lambda p: str(p.relative_to(REPOSITORY)))
def test_formatted_fixture_parses_to_the_same_tree(path):
    graph = marrowquill.Graph
    source = path.read_text(encoding="utf-8")
    if not _parses(source):
        return
    once = format_source(source)
    assert _canonical_tree(graph.parse_to_ast_json(once)) == _canonical_tree(graph.parse_to_ast_json(source))
