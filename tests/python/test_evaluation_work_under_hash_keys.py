"""The work an evaluation's trace counts is the same under any hash key:
the counts follow the records read, the values looked up and compared, not
where a keyed table put them. Run as a script, this file prints the traces
of joins, keyed walks, aggregations and groupings over keys of every kind;
the test runs it under two keys and compares. The hash tables' probes
depend on the key wherever a table hashes with it (README, "Hash tables and
their key"): the graph's own tables from the start, an evaluation's once
crafted keys move it to the keyed hash. They are left out, and shown to
follow the key on a lookup by name."""
import json
import os
import subprocess
import sys

import marrowquill as mq
from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_joins import MISSING, count_where, grouping, places, q
from test_hash_flooding_evaluation import CASES as CRAFTED
from test_hash_flooding_evaluation import N as FLOODED

# Keys of every kind, repeated so that several records share one: texts,
# numbers, arrays and objects equal by content, nulls and missing keys.
KEYS = ["a", "b", 1, 2.0, [1], [1], {"a": 1}, {"a": 1}, None, MISSING, "a", True]


def graph():
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids = []
    for i in range(48):
        e = mq.Entity(f"E{i}")
        key = KEYS[i % len(KEYS)]
        if key is not MISSING:
            e.set_attribute("k", key)
        e.set_attribute("level", i % 5)
        g.add_entity(e)
        ids.append(e.id)
    for i in range(96):
        f = mq.Flow(steel.id, ids[i % 48], ids[(i + 1) % 48], float(i % 7 + 1))
        f.set_attribute("lane", "abc"[i % 3])
        key = KEYS[(i * 5) % len(KEYS)]
        if key is not MISSING:
            f.set_attribute("k", key)
        g.add_flow(f)
    return g


def keyed(test, other=None):
    """exists e in entities: e.k <test> f.k, with `other` beside it."""
    condition = binary(test, mem("e", "k"), mem("f", "k"))
    if other is not None:
        condition = binary("And", condition, other)
    return q("ForAll", "f", "flows", q("Exists", "e", "entities", condition))


def unequal_fold(function):
    """forall f in flows: <function>(entities.level WHERE entity.k != f.k) > -1"""
    return q("ForAll", "f", "flows", binary("GreaterThan", count_where(
        "entities", binary("NotEqual", mem("entity", "k"), mem("f", "k")), function, "level"), lit(-1)))


def shapes():
    drawn = [(f"{name} {inner} {test}", shape) for inner in ("Exists", "ExistsUnique")
             for test in ("Equal", "NotEqual") for name, shape, _ in places(inner, test, "ForAll")]
    drawn += [
        ("keyed with a conjunct on the item", keyed("Equal", binary("GreaterThanOrEqual", mem("e", "level"), lit(1)))),
        ("keyed with a conjunct on both", keyed("Equal", binary("GreaterThanOrEqual", mem("e", "level"),
                                                               mem("f", "quantity")))),
        ("keyed not unequal", keyed("Equal", lit(True))),
        ("distinct forall", q("ForAll", "f", "flows", q("ForAll", "e", "entities", binary(
            "Or", binary("NotEqual", mem("e", "k"), mem("f", "k")), binary("GreaterThanOrEqual", mem("e", "level"),
                                                                       lit(0)))))),
        ("grouping by key", grouping(binary("GreaterThan", count_where("g", None), lit(0)))),
        ("grouping entities by key", {"GroupBy": {"variable": "g", "collection": var("entities"), "filter": None,
                                                  "key": mem("g", "k"), "condition": lit(True)}}),
    ]
    drawn += [(f"{function} of the records of other keys", unequal_fold(function))
              for function in ("Sum", "Min", "Max", "Avg", "Count")]
    return drawn


def traces():
    hooks = load_test_hooks()
    g = graph()
    out = []
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for label, shape in shapes():
            trace = hooks.evaluation_trace(g, policy(shape))
            out.append([label, three_valued, trace["outcome"], trace["routes"], trace["work"]])
    # Keys crafted to crowd a table's quick mix, which moves it to the keyed
    # hash: the probes then follow the key, the other counts do not.
    for label, solve, shape, graph_of in CRAFTED:
        trace = hooks.evaluation_trace(graph_of(solve(FLOODED + 1), FLOODED), policy(shape))
        out.append([label, True, trace["outcome"], trace["routes"], trace["work"]])
    return out


def lookup_by_name():
    """The work of `E7.k = "K7"` among 41 entities: one lookup in the
    graph's table of entities by name."""
    g = mq.Graph()
    for i in range(41):
        e = mq.Entity(f"E{i}")
        e.set_attribute("k", f"K{i}")
        g.add_entity(e)
    return [load_test_hooks().evaluation_trace(g, policy(binary("Equal", mem("E7", "k"), lit("K7"))))["work"]]


def traces_under(seed, *args):
    env = {**os.environ, "MARROWQUILL_HASH_SEED": str(seed)}
    done = subprocess.run([sys.executable, os.path.abspath(__file__), *args], env=env, check=True,
                          capture_output=True, timeout=300)
    return json.loads(done.stdout)


def test_the_work_counted_is_the_same_under_any_hash_key():
    first, second = traces_under(1), traces_under(2)
    assert len(first) == len(second) == 2 * len(shapes()) + len(CRAFTED)
    for a, b in zip(first, second):
        probes = a[-1].pop("probes"), b[-1].pop("probes")
        assert a == b, (a, b, probes)
        assert sum(a[-1].values()) > 0, a


def test_the_probes_follow_the_key_where_a_table_hashes_with_it():
    works = [traces_under(seed, "lookup")[0] for seed in range(1, 7)]
    assert len({w.pop("probes") for w in works}) > 1, works
    assert all(w == works[0] for w in works), works


if __name__ == "__main__":
    print(json.dumps(lookup_by_name() if sys.argv[1:] == ["lookup"] else traces()))
