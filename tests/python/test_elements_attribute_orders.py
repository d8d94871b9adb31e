"""set_attribute (set_field) costs the same whatever order the keys come
in: the members written into the record's storage are counted at n and 4n
sets with keys ascending, descending and shuffled, a tenth of them set
again, and each read gives the value set last. What the record shows
keeps its order: a graph's export lists the attributes in byte order of
their keys however they were set."""
import json
import random

import pytest

from test_binding_calls import load_test_hooks
from test_elements import A, B, C

N = 1500
ORDERS = ["ascending", "descending", "shuffled"]

# Each class with attributes, as (make, set, get); an entity instance's
# fields are set alike.
RECORDS = {
    "Entity": lambda mq: mq.Entity("E"),
    "Role": lambda mq: mq.Role("R"),
    "Resource": lambda mq: mq.Resource("R", "kg"),
    "Flow": lambda mq: mq.Flow(A, B, C, 1),
    "ResourceInstance": lambda mq: mq.ResourceInstance(A, B),
    "Instance": lambda mq: mq.Instance("i", "E"),
}


def setter(obj):
    return obj.set_field if hasattr(obj, "set_field") else obj.set_attribute


def getter(obj):
    return obj.get_field if hasattr(obj, "get_field") else obj.get_attribute


def keys(n, order):
    names = [f"k{i:07d}" for i in range(n - n // 10)]
    if order == "descending":
        names.reverse()
    elif order == "shuffled":
        random.Random(n).shuffle(names)
    return names + names[:n // 10]


def set_all(obj, names):
    put = setter(obj)
    for i, name in enumerate(names):
        put(name, i)


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("record", RECORDS)
def test_sets_move_as_many_members_in_any_key_order(mq, hooks, record, order):
    moved = {}
    for n in (N, 4 * N):
        obj = RECORDS[record](mq)
        names = keys(n, order)
        moved[n] = hooks.members_moved(lambda: set_all(obj, names))
        last = {name: i for i, name in enumerate(names)}
        get = getter(obj)
        assert all(get(name) == value for name, value in last.items()), (record, order)
    # One leaf's members and a split's share per set at most: one sorted
    # run moved n^2/2 for descending keys.
    assert moved[N] <= 40 * N, (record, order, moved)
    assert moved[4 * N] <= 4.5 * moved[N], (record, order, moved)


@pytest.mark.parametrize("order", ORDERS)
def test_a_graph_lists_attributes_in_byte_order_however_set(mq, order):
    # Keys past one leaf's worth, sharing prefixes, upper case before lower,
    # bytes past 0x7F last.
    names = [f"{p}{i}" for p in ("a", "A", "ab", "\u00e9", "b") for i in range(40)]
    names = sorted(names) if order == "ascending" else sorted(names, reverse=True)
    if order == "shuffled":
        random.Random(3).shuffle(names)
    e = mq.Entity("E", "ns")
    for i, name in enumerate(names):
        e.set_attribute(name, i)
    e.set_attribute(names[0], "again")
    g = mq.Graph()
    g.add_entity(e)
    listed = json.loads(g.export_calm())["nodes"][0]["metadata"]["qel:attributes"]
    assert list(listed) == sorted(names, key=lambda k: k.encode())
    assert listed[names[0]] == "again"
    assert all(listed[name] == i for i, name in enumerate(names) if i > 0)
