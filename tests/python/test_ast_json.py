"""Graph.parse_to_ast_json: the syntax tree of a source as a pretty JSON
document, checked against golden documents."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

DATA = pathlib.Path(__file__).parent / "data"

DECLARATION_KINDS = {
    "Export", "Entity", "Resource", "Flow", "Pattern", "Role", "Relation", "RoleBinding", "Dimension",
    "UnitDeclaration", "Policy", "Instance", "ConceptChange", "Metric", "MappingDecl", "ProjectionDecl", "Cell",
    "SystemDependency", "Runtime", "Tool", "DependencySet", "Service", "Mount", "Endpoint", "NetworkFlow",
    "Credential", "Record", "Enum", "Operation",
}
EXPRESSION_FORMS = {
    "Literal", "QuantityLiteral", "TimeLiteral", "IntervalLiteral", "Variable", "GroupBy", "Binary", "Unary",
    "Cast", "Quantifier", "MemberAccess", "Aggregation", "AggregationComprehension", "RoleReference",
}


def read(name):
    return (DATA / name).read_bytes().decode("utf-8")


def entries(document):
    """Every declaration entry, exported ones included, in source order."""
    for entry in document["declarations"]:
        yield entry
        if entry["node"]["type"] == "Export":
            yield entry["node"]["declaration"]


def expression_types(value, out):
    """The "type" of every expression object under `value`."""
    stack = [value]
    while stack:
        v = stack.pop()
        if isinstance(v, dict):
            if v.get("type") in EXPRESSION_FORMS:
                out.add(v["type"])
            stack.extend(v.values())
        elif isinstance(v, list):
            stack.extend(v)
    return out


def test_fixture_with_every_kind_matches_its_golden(mq):
    document = mq.Graph.parse_to_ast_json(read("all_kinds.qel"))
    assert document == read("all_kinds.ast.json")
    assert not document.endswith("\n")
    parsed = json.loads(document)
    assert list(parsed) == ["metadata", "declarations"]
    assert {e["node"]["type"] for e in entries(parsed)} == DECLARATION_KINDS
    for e in entries(parsed):
        assert list(e) == ["node", "line", "column"]
        assert list(e["node"])[0] == "type"
    # The expressions of policies, metrics, instances and field defaults show
    # every form of the streamed writer.
    assert expression_types([e["node"] for e in entries(parsed)], set()) == EXPRESSION_FORMS


def test_supply_chain_golden(mq):
    assert mq.Graph.parse_to_ast_json(read("supply_chain.qel")) == read("supply_chain.ast.json")


@pytest.mark.parametrize("source", ["", "  \n// only a comment\n\t"])
def test_empty_source_is_four_lines(mq, source):
    assert mq.Graph.parse_to_ast_json(source) == '{\n  "metadata": {},\n  "declarations": []\n}'


def test_document_is_the_same_across_runs(mq):
    source = read("all_kinds.qel")
    first = mq.Graph.parse_to_ast_json(source)
    assert mq.Graph.parse_to_ast_json(source) == first
    # Another process (other hash seeds) writes the same bytes.
    script = ("import sys, marrowquill\n"
              "sys.stdout.buffer.write(marrowquill.Graph.parse_to_ast_json(sys.stdin.read()).encode())")
    for seed in ("1", "2"):
        env = dict(os.environ, PYTHONHASHSEED=seed)
        out = subprocess.run([sys.executable, "-c", script], input=source.encode(), capture_output=True,
                             env=env, check=True).stdout
        assert out.decode("utf-8") == first


def test_nothing_is_resolved(mq):
    # Unknown names, profiles and duplicates are graph-building matters: the
    # tree is written as it stands.
    source = '@profile "mobile"\nentity "A"\nentity "A"\nflow "Ghost" from "A" to "Nowhere" quantity 100\n'
    with pytest.raises(ValueError):
        mq.Graph.parse(source)
    doc = json.loads(mq.Graph.parse_to_ast_json(source))
    assert doc["metadata"] == {"profile": "mobile"}
    assert [(e["node"]["type"], e["line"], e["column"]) for e in doc["declarations"]] == [
        ("Entity", 2, 1), ("Entity", 3, 1), ("Flow", 4, 1)]
    assert doc["declarations"][2]["node"]["quantity"] == "100"


@pytest.mark.parametrize("written,window", [
    ('5 "minutes"', {"duration": 300, "unit": "seconds"}),
    ('2 "HOURS"', {"duration": 7200, "unit": "seconds"}),
    ('1 "day"', {"duration": 86400, "unit": "seconds"}),
    # Not a unit a window is evaluated in: the document keeps it as written.
    ('5 "m"', {"duration": 5, "unit": "m"}),
    ('3 "weeks"', {"duration": 3, "unit": "weeks"}),
])
def test_comprehension_window_is_stated_in_seconds(mq, written, window):
    source = f"policy p as: sum(f in flows over last {written}: f.quantity) > 1"
    doc = json.loads(mq.Graph.parse_to_ast_json(source))
    assert doc["declarations"][0]["node"]["expression"]["left"]["window"] == window


@pytest.mark.parametrize("source,message", [
    ('entity "A"\nflow', "Syntax error at 2:5: expected string_literal"),
    ('policy P per Constraint Obligation priority 2.5 as: x', "Invalid quantity: Invalid number: 2.5"),
    ('cell "c" @Owner "a" @owner "b"', "Grammar error: Duplicate annotation '@owner' on the same declaration"),
])
def test_parse_failures(mq, source, message):
    with pytest.raises(ValueError) as e:
        mq.Graph.parse_to_ast_json(source)
    assert str(e.value) == "Parse error: " + message
