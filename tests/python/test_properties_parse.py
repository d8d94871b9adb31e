"""Parsing and formatting never crash: random byte-level mutations of the
fixtures and generated models either parse or raise ValueError with the
parse-error prefix; whatever parses formats to a fixed point that parses to
the same tree."""
import json
import pathlib

import pytest

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from marrowquill import Graph, check_format, format_source
from test_formatter import _canonical_tree

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = sorted((REPOSITORY / "tests/python/data").rglob("*.qel")) + sorted(
    (REPOSITORY / "examples").glob("*.qel"))
SOURCES = [p.read_bytes() for p in FIXTURES]

PREFIX = "Parse error: "
# Only the syntax-tree document can outgrow its writer.
AST_PREFIXES = (PREFIX, "Serialization error: ")
FUZZ = settings(max_examples=200, deadline=None, derandomize=True,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])

# Pieces worth splicing in: tokens of the language and hostile bytes.
TOKENS = [
    b"{", b"}", b"(", b")", b"[", b"]", b"<", b">", b":", b",", b"\"", b'"""', b"\\", b"//", b"@",
    b"->", b"=", b".", b"-", b"1e999", b"99999999999999999999999999", b"0.000", b"v1.0.0", b"\n",
    b"\r\n", b"\t", b"\x00", b"\xff", b"\xc3", b"\xe2\x80\xae", b"\xf0\x9f\x98\x80", b"entity ",
    b"policy p as: ", b"forall f in flows: ", b"not ", b"and ", b"or ", b"sum(", b"group_by(",
    b"interval(", b"import * as q from ", b"record R { ", b"operation O { ", b"instance i of ",
    b"metric \"m\" as: ", b"Mapping \"m\" for calm { ", b"over last 5 \"minutes\"", b"(" * 300,
    b"[" * 300, b"{" * 300, b"not " * 300, b"-" * 300,
]


@st.composite
def mutated(draw):
    data = bytearray(draw(st.sampled_from(SOURCES)))
    for _ in range(draw(st.integers(1, 6))):
        kind = draw(st.integers(0, 5))
        at = draw(st.integers(0, len(data)))
        if kind == 0:  # delete a span
            del data[at:at + draw(st.integers(1, 40))]
        elif kind == 1:  # insert a token
            data[at:at] = draw(st.sampled_from(TOKENS))
        elif kind == 2:  # insert random bytes
            data[at:at] = draw(st.binary(min_size=1, max_size=8))
        elif kind == 3 and data:  # flip one byte
            data[min(at, len(data) - 1)] = draw(st.integers(0, 255))
        elif kind == 4:  # duplicate a span elsewhere
            span = bytes(data[at:at + draw(st.integers(1, 80))])
            to = draw(st.integers(0, len(data)))
            data[to:to] = span
        else:  # truncate
            del data[at:]
    return bytes(data).decode("utf-8", errors="replace")


NAMES = st.text(alphabet="abcXYZ_09 -.é\"\\", min_size=0, max_size=8)
IDENT = st.from_regex(r"[a-z][a-zA-Z0-9_]{0,6}", fullmatch=True)
NUMBER = st.one_of(st.integers(-10**20, 10**20).map(str),
                   st.decimals(allow_nan=False, allow_infinity=False, places=3).map(str))


def quoted(text):
    return json.dumps(text, ensure_ascii=False)


@st.composite
def declaration(draw):
    name = quoted(draw(NAMES))
    other = quoted(draw(NAMES))
    ident = draw(IDENT)
    number = draw(NUMBER)
    return draw(st.sampled_from([
        f"entity {name}",
        f"entity {name} v1.{draw(st.integers(0, 99))}.0 in {ident}",
        f"resource {name} kg in {ident}",
        f"flow {name} from {other} to {name} quantity {number}",
        f"role {name}",
        f"pattern {name} matches {other}",
        f"dimension {name}",
        f"unit {name} of {other} factor {number} base \"J\"",
        f"policy {ident} as: forall f in flows: (f.quantity >= {number})",
        f"policy {ident} per Constraint Obligation priority {draw(st.integers(0, 9))} as: "
        f"{ident} and not ({ident}.x = {other})",
        f"metric {name} as: sum(flows.quantity) @threshold {number}",
        f"instance {ident} of {name} {{ a: {number}, b: {other} }}",
        f"cell {name} @{ident} {number}",
        f"record {ident.capitalize()} {{ a: int optional }}",
        f"enum {ident.capitalize()} {{ A = {name} }}",
        f"// {draw(NAMES)}",
        f"relation {name} subject: {other} predicate: \"p\" object: {name}",
    ]))


@st.composite
def generated(draw):
    header = draw(st.sampled_from(["", '@namespace "n"\n', '@version "1.0.0"\n@owner "o"\n']))
    parts = draw(st.lists(declaration(), max_size=8))
    return header + draw(st.sampled_from(["\n", " ", "\r\n", "\n\n"])).join(parts)


SOURCES_STRATEGY = st.one_of(mutated(), generated())


def outcome(call, source):
    try:
        return call(source)
    except ValueError as error:
        text = str(error)
        assert text.startswith(AST_PREFIXES if call is Graph.parse_to_ast_json else PREFIX), text
        return error


@FUZZ
@given(SOURCES_STRATEGY)
def test_every_entry_point_answers_or_raises_a_parse_error(source):
    tree = outcome(Graph.parse_to_ast_json, source)
    formatted = outcome(format_source, source)
    checked = outcome(check_format, source)
    graph = outcome(Graph.parse, source)
    # Deterministic: a second call says exactly the same.
    for call, first in ((Graph.parse_to_ast_json, tree), (format_source, formatted), (check_format, checked)):
        again = outcome(call, source)
        if isinstance(first, ValueError):
            assert str(again) == str(first)
        else:
            assert again == first
    # One parser underneath: formatting and the tree succeed or fail together.
    assert isinstance(tree, str) == isinstance(formatted, str) == isinstance(checked, bool)
    if isinstance(graph, Graph):
        assert isinstance(tree, str)
    if isinstance(tree, str):
        json.loads(tree)


@FUZZ
@given(SOURCES_STRATEGY)
def test_formatting_reaches_a_fixed_point_with_the_same_tree(source):
    try:
        once = format_source(source)
    except ValueError:
        return
    assert format_source(once) == once
    assert check_format(once) is True
    assert check_format(source) is (source == once)
    assert _canonical_tree(Graph.parse_to_ast_json(once)) == _canonical_tree(Graph.parse_to_ast_json(source))
    # Without comments too.
    bare = format_source(source, preserve_comments=False)
    assert format_source(bare, preserve_comments=False) == bare


@settings(max_examples=100, deadline=None, derandomize=True)
@given(st.text(max_size=200))
def test_arbitrary_text(source):
    for call in (Graph.parse_to_ast_json, format_source, check_format, Graph.parse):
        outcome(call, source)


HOSTILE = [
    "policy p as: " + "(" * 100_000 + "x" + ")" * 100_000,
    "policy p as: " + "not " * 100_000 + "x",
    "policy p as: " + "-" * 100_000 + "x",
    "policy p as: " + "forall f in flows: (" * 20_000 + "x" + ")" * 20_000,
    'cell "c" @k ' + '{"a":' * 100_000 + "1" + "}" * 100_000,
    'flow "R" from "A" to "B" quantity ' + "9" * 5000,
    'entity "a\x00b"',
    "\r" * 100_000,
    "//" + "x" * 100_000,
    'metric "m" as: sum(flows.quantity) @window 18446744073709551615 "hours"',
    'pattern "p" matches "a{1000}{1000}{1000}"',
]


@pytest.mark.parametrize("source", HOSTILE, ids=range(len(HOSTILE)))
def test_hostile_sources_are_answered(source):
    for call in (Graph.parse_to_ast_json, format_source, check_format, Graph.parse):
        outcome(call, source)


def test_text_that_is_not_unicode_is_refused_before_parsing():
    for call in (Graph.parse_to_ast_json, format_source, check_format, Graph.parse):
        with pytest.raises(UnicodeEncodeError):
            call('entity "\ud800"')


def test_an_indent_beyond_memory_is_a_memory_error():
    with pytest.raises(MemoryError):
        format_source("record R { a: int }", indent_width=2**63)
    with pytest.raises(MemoryError):
        check_format("record R { a: int }", indent_width=2**64 - 1)


LONG_CHAINS = [
    "policy p as: " + " and ".join(["x"] * 300),
    "policy p as: " + " + ".join(["1"] * 300) + " - 2 > 0",
    "policy p as: " + " or ".join(["a and b"] * 300),
    "policy p as: (" + " * ".join(["notional"] * 300) + ") > 1",
]


@pytest.mark.parametrize("source", LONG_CHAINS, ids=["and", "plus", "or of and", "times"])
def test_long_operator_chains_format_to_text_that_reads_back(source):
    once = format_source(source)
    assert format_source(once) == once
    assert _canonical_tree(Graph.parse_to_ast_json(once)) == _canonical_tree(Graph.parse_to_ast_json(source))


def test_short_chains_keep_every_parenthesis():
    chain = " and ".join(["x"] * 64)
    assert format_source(f"policy p as: {chain}") == "Policy p\n    as: " + "(" * 63 + "x" + " AND x)" * 63 + "\n"
