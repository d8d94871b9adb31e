"""Inputs a hostile caller might pass: mappings that change while they are
read, values nested as deep as conversion allows on small thread stacks,
numbers and names that formatting must print so that they read back, and
threads whose stack holds no nesting at all."""
import collections.abc
import json
import os
import subprocess
import sys
import threading

import pytest
from hypothesis import given, settings, strategies as st

import marrowquill as mq

# Sanitized builds pad every frame several times over.
SANITIZED = bool(os.environ.get("MARROWQUILL_SANITIZED"))


def in_thread(stack_size, fn):
    out = []
    previous = threading.stack_size(stack_size)
    try:
        worker = threading.Thread(target=lambda: out.append(fn()))
        worker.start()
        worker.join()
    finally:
        threading.stack_size(previous)
    assert out, "the thread raised"
    return out[0]


class ClearsItsKeys(collections.abc.Mapping):
    """keys() hands out the list the mapping holds; reading an item clears
    it, which frees keys nobody else refers to."""

    def __init__(self):
        self.k = ["".join(["al", "pha"]), "".join(["be", "ta"])]
        self.values = {"alpha": 1, "beta": [2, "two"]}

    def keys(self):
        return self.k

    def __getitem__(self, key):
        self.k.clear()
        return self.values[key]

    def __iter__(self):
        return iter(list(self.values))

    def __len__(self):
        return len(self.values)


@pytest.mark.parametrize(
    "element, store, load",
    [
        (lambda: mq.Entity("E", "ns"), "set_attribute", "get_attribute"),
        (lambda: mq.Role("R", "ns"), "set_attribute", "get_attribute"),
        (lambda: mq.Instance("i", "E", "ns"), "set_field", "get_field"),
    ],
    ids=["Entity", "Role", "Instance"],
)
def test_mapping_that_clears_its_key_list_while_read(element, store, load):
    target = element()
    getattr(target, store)("m", ClearsItsKeys())
    assert getattr(target, load)("m") == {"alpha": 1, "beta": [2, "two"]}


DEPTH = 9000


def nested(depth):
    value = {"leaf": 1.5}
    for i in range(depth):
        value = [value, i] if i % 2 else {"k": value, "n": i}
    return value


POLICY = json.dumps({
    "id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "P", "namespace": "ns",
    "version": {"major": 1, "minor": 0, "patch": 0},
    "expression": {"Binary": {"op": "Equal", "left": {"Variable": "x"}, "right": {"Literal": 1}}},
    "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
})


# Conversion recurses (within its own bound): it runs on a roomy stack, and
# everything else where a recursive copy or destruction of 9,000 levels
# would overflow.
ROOMY = (256 << 20) if SANITIZED else (16 << 20)


def test_deep_values_copy_compare_and_drop_on_a_small_thread_stack():
    deep = nested(DEPTH)
    entity = mq.Entity("Deep", "ns")
    in_thread(ROOMY, lambda: entity.set_attribute("v", deep))
    literal = in_thread(ROOMY, lambda: mq.Expression.literal(deep))

    def work():
        graph = mq.Graph()
        graph.add_entity(entity)
        copies = graph.all_entities()
        assert [e.name for e in copies] == ["Deep"]
        graph.evaluate_policy(POLICY)
        normal = literal.normalize()
        assert literal.is_equivalent(literal)
        hashed = normal.stable_hash() if hasattr(normal, "stable_hash") else None
        del copies, graph, normal
        return hashed

    in_thread(512 << 10, work)
    assert in_thread(ROOMY, lambda: entity.get_attribute("v") == deep)


def test_deep_value_dropped_on_a_small_thread_stack():
    entity = mq.Entity("Deep", "ns")
    in_thread(ROOMY, lambda: entity.set_attribute("v", nested(DEPTH)))
    box = [entity]
    del entity
    # The last reference goes on the small stack: destruction walks 9,000
    # levels there.
    in_thread(512 << 10, lambda: box.clear() or True)
    assert box == []


def formats_to_a_fixed_point(source):
    once = mq.format_source(source)
    assert mq.check_format(once), once
    assert mq.format_source(once) == once
    return once


@pytest.mark.parametrize("number", ["4193.006824253404", "0.3333333333333333333333333333", "123456789.987654321"])
def test_decimal_literals_format_to_a_fixed_point(number):
    once = formats_to_a_fixed_point(f"policy P as: x > {number}")
    assert f"x > {float(number)!r}" in once


# Nineteen significant digits is beyond what a double holds exactly: the
# nearest double must be taken from the exact digits.
DECIMALS = st.builds(
    lambda digits, point, negative: ("-" if negative else "") + (digits[:point] or "0") + "." + (digits[point:] or "0"),
    st.text("0123456789", min_size=19, max_size=19).map(lambda s: str(int(s) or 1).rjust(19, "0")),
    st.integers(1, 18),
    st.booleans(),
)


@settings(max_examples=300, deadline=None)
@given(DECIMALS)
def test_random_decimals_format_to_a_fixed_point_in_every_position(number):
    source = (
        f'entity "Shop" {{\n  ratio: decimal default {number}\n}}\n'
        f'flow "Steel" @weight {number} from "A" to "B"\n'
        f'instance one of "Order" {{ total: {number} }}\n'
        f"policy P as: x > {number} and y contains [{number}, 1]\n"
    )
    formats_to_a_fixed_point(source)


@pytest.mark.parametrize("source", [
    "policy P as: (not) or x",
    "policy P as: (NOT) and x",
    "policy P as: ((not)) or x",
    "policy P as: x or ((not) and y)",
    "policy P as: (not) > 3",
    "policy P as: not (not)",
])
def test_variable_named_not_formats_to_text_that_reads_back(source):
    once = formats_to_a_fixed_point(source)
    assert mq.Graph.parse_to_ast_json(once) == mq.Graph.parse_to_ast_json(mq.format_source(source))
    tree = json.loads(mq.Graph.parse_to_ast_json(source))
    again = json.loads(mq.Graph.parse_to_ast_json(once))
    assert expressions(tree) == expressions(again)


def expressions(ast):
    """The policy expressions of a syntax-tree document."""
    found = []
    stack = [ast]
    while stack:
        node = stack.pop()
        if isinstance(node, dict):
            if "expression" in node:
                found.append(json.dumps(node["expression"], sort_keys=True))
            stack.extend(node.values())
        elif isinstance(node, list):
            stack.extend(node)
    return sorted(found)


# Parses on a thread of 64 KiB and prints what came of it. glibc hands a new
# thread the cached stack of an exited one up to four times the size asked
# for, so in a process where other tests ran threads of 256 KiB this one
# could get room for some nesting: a fresh interpreter has none cached. The
# grammar is read once per process, at its first parse: that one runs on the
# main thread, so that the small thread meets the parse alone, as it does
# after any other test has parsed.
SMALL_THREAD_PARSE = r"""
import threading
import marrowquill as mq
mq.Graph.parse("policy P as: x > 1")
out = []
def attempt():
    try:
        mq.Graph.parse("policy P as: x > 1")
        out.append("ok")
    except ValueError as e:
        out.append(str(e))
threading.stack_size(64 << 10)
worker = threading.Thread(target=attempt)
worker.start()
worker.join()
print(out[0])
"""


def test_a_thread_too_small_for_any_nesting_says_so():
    done = subprocess.run([sys.executable, "-c", SMALL_THREAD_PARSE], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    message = done.stdout.rstrip("\n")
    assert "nesting too deep: more than 0 levels" in message
    assert message.endswith("(the thread's stack is too small for deeper nesting)")
