"""A grouping whose own filter is a tree of key tests against the names
around (`=`, `!=`, under NOTs, joined by AND and OR), beside parts on the
item alone and on the names alone, and whose condition counts each group's
records: held to the expansion on keys of every kind in one member and a
second key member with nulls, in three record orders, grouped by a level,
by the second key and by a member per record, under a quantifier and in an
aggregation's filter, in both logics; the groups that hold none of a
value's keys are decided once, so the counted work grows with the records,
also where one key's records are many."""
import itertools
import json
import random

import pytest

from key_graphs import KEYS, MISSING, records_graph
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import SANITIZED, q, work_of
from test_evaluation_key_differential import answers_as_the_expansion, hooks  # noqa: F401

EQ_K = binary("Equal", mem("g", "k"), mem("f", "k"))
NE_K = binary("NotEqual", mem("f", "k"), mem("g", "k"))
EQ_J = binary("Equal", mem("g", "j"), mem("f", "j"))
NE_J = binary("NotEqual", mem("g", "j"), mem("f", "j"))
# On the item alone: null and missing levels meet null.
LEVEL = binary("GreaterThanOrEqual", mem("g", "level"), lit(1))
# On the names alone.
OUTER = binary("GreaterThan", mem("f", "level"), lit(0))

FILTERS = {
    "=": EQ_K,
    "!=": NE_K,
    "= or =": binary("Or", EQ_K, EQ_J),
    "= and =": binary("And", EQ_K, EQ_J),
    "!= and !=": binary("And", NE_K, NE_J),
    "!= or !=": binary("Or", NE_K, NE_J),
    "not =": NOT(EQ_K),
    "not (!= or !=)": NOT(binary("Or", NE_K, NE_J)),
    "= or level": binary("Or", EQ_K, LEVEL),
    "!= and level": binary("And", LEVEL, NE_K),
    "(!= or !=) or level": binary("Or", binary("Or", NE_K, NE_J), LEVEL),
    "(!= and !=) or level": binary("Or", binary("And", NE_K, NE_J), LEVEL),
    "!= and outer": binary("And", NE_K, OUTER),
    "(= or =) and outer": binary("And", OUTER, binary("Or", EQ_K, EQ_J)),
    "!= or outer": binary("Or", NE_J, OUTER),
    # A member's own value beside a key test: what folding the two gives
    # (or the error it meets) turns on the test's outcome.
    "= and a member": binary("And", EQ_K, mem("g", "level")),
    "a member or !=": binary("Or", mem("g", "level"), NE_J),
    # Comparisons of a member of the item with the names around: null
    # where either side is, else a bool each record has of its own.
    "!= or level >= f.level": binary("Or", NE_K, binary("GreaterThanOrEqual", mem("g", "level"), mem("f", "level"))),
    "= and level < f.level": binary("And", EQ_K, binary("LessThan", mem("g", "level"), mem("f", "level"))),
    "(!= and !=) or f.level <= level": binary("Or", binary("And", NE_K, NE_J),
                                              binary("LessThanOrEqual", mem("f", "level"), mem("g", "level"))),
    "(= or level > f.level) and outer": binary("And", binary("Or", EQ_J, binary("GreaterThan", mem("g", "level"),
                                                                               mem("f", "level"))), OUTER),
    # Ordering a text fails to expand.
    "!= or j > f.level": binary("Or", NE_J, binary("GreaterThan", mem("g", "j"), mem("f", "level"))),
    # A part failing to expand on every record holding a text j.
    "!= and failing": binary("And", NE_K, binary("GreaterThanOrEqual", mem("g", "j"), lit(1))),
}
# Filters no flow's groups answer apart by: a NOT is never folded, so the
# filter keeps nothing; a part failing on some record fails every flow.
SAME_FOR_EVERY_FLOW = {"not =", "not (!= or !=)", "!= and failing", "!= or j > f.level"}

COUNT = {"Aggregation": {"function": "Count", "collection": var("g"), "field": None, "filter": None}}
CONDITIONS = {
    "count > 0": binary("GreaterThan", COUNT, lit(0)),
    # Groups of one record and of more answer apart.
    "count < 2": binary("LessThan", COUNT, lit(2)),
    "count = 1 or count > 3": binary("Or", binary("Equal", COUNT, lit(1)), binary("GreaterThan", COUNT, lit(3))),
    # Fails to expand for every group: the first group met decides.
    "count > 'a'": binary("GreaterThan", COUNT, lit("a")),
}


def grouping(filter_, condition, key):
    return {"GroupBy": {"variable": "g", "collection": var("entities"), "filter": filter_, "key": mem("g", key),
                        "condition": condition}}


def shapes():
    out = {}
    for f_name, filter_ in FILTERS.items():
        for c_name, condition in CONDITIONS.items():
            for key in ("level", "j", "name"):
                out[f"forall f: {f_name}; {c_name}; by {key}"] = q("ForAll", "f", "flows",
                                                                   grouping(filter_, condition, key))
        # In an aggregation's filter: each flow its own binding.
        renamed = json.loads(json.dumps(filter_).replace('"f"', '"flow"'))
        out[f"count flows: {f_name}"] = binary(
            "GreaterThan",
            {"Aggregation": {"function": "Count", "collection": var("flows"), "field": None,
                             "filter": grouping(renamed, CONDITIONS["count < 2"], "level")}},
            lit(3))
    return out


SHAPES = shapes()
# Levels of every kind a filter part meets: numbers, a text, null, missing.
LEVELS = [0, 1, 2, 1.5, None, 1, MISSING, 2, 0]
JS = ["a", "b", None, "a", MISSING, "c", "b"]


def graphs():
    """Every kind of key in k, in walk order, reversed and shuffled; j
    with nulls; flows holding each key once, some twice, levels 0..2."""
    out = []
    for order in range(3):
        keys = list(KEYS)
        if order == 1:
            keys.reverse()
        elif order == 2:
            random.Random(11).shuffle(keys)
        entities = [{"k": key, "j": JS[i % len(JS)], "level": LEVELS[i % len(LEVELS)]} for i, key in enumerate(keys)]
        flow_keys = list(KEYS) + ["a", [1.0], None, 1]
        flows = [(0, len(entities) - 1, float(i % 4 + 1),
                  {"k": key, "j": JS[(i + 2) % len(JS)], "level": i % 3}) for i, key in enumerate(flow_keys)]
        out.append(records_graph(entities, flows))
    return out


@pytest.fixture(scope="module")
def key_graphs():
    return graphs()


@pytest.mark.parametrize("label", sorted(SHAPES)[::4 if SANITIZED else 1])
def test_groupings_filtered_by_key_tests_give_what_the_expansion_gives(hooks, key_graphs, label):
    answers_as_the_expansion(hooks, key_graphs, label, policy(SHAPES[label]))


def test_groupings_filtered_by_key_tests_name_their_route(hooks, key_graphs):
    """Every part on both sides a key test and a condition that counts:
    the groups holding none of a value's keys decided once (a lone `!=`
    takes the routes of its own)."""
    ran = ["GroupBy g ran: the groups holding none of the value's keys decided once, those holding them per value",
           "FilterKeys"]
    for label, shape in SHAPES.items():
        routes = hooks.evaluation_trace(key_graphs[0], policy(shape))["routes"]
        assert (ran in routes) == (": !=;" not in label and not label.endswith(": !=")), (label, routes)


def one_flow_graphs():
    """The entities of the first graph, in walk order and reversed, beside
    one flow: its k and j some entity's, no entity's, null or missing, its
    level 0, 1 or null. A forall over the flows is that flow's answer alone."""
    out = []
    for order in (1, -1):
        keys = list(KEYS)[::order]
        entities = [{"k": key, "j": JS[i % len(JS)], "level": LEVELS[i % len(LEVELS)]} for i, key in enumerate(keys)]
        for n, (k, j, level) in enumerate(itertools.product([None, MISSING, "a", 1, [1], "zz"],
                                                             [None, MISSING, "a", "b", "zz"], [0, 1, None])):
            if n % 3 == order % 3:
                out.append(records_graph(entities, [(0, len(entities) - 1, 1.0, {"k": k, "j": j, "level": level})]))
    return out


@pytest.fixture(scope="module")
def one_flow():
    return one_flow_graphs()


@pytest.mark.parametrize("filter_name", sorted(FILTERS))
def test_each_flow_s_groups_give_what_the_expansion_gives(hooks, one_flow, filter_name):
    seen = set()
    for label, shape in SHAPES.items():
        if not label.startswith(f"forall f: {filter_name};") or "by name" in label:
            continue
        text = policy(shape)
        for i, g in enumerate(one_flow[::4 if SANITIZED else 1]):
            for three_valued in (False, True):
                g.set_evaluation_mode(three_valued)
                ours = outcome(lambda: g.evaluate_policy(text))
                assert ours == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, i, three_valued)
                seen.add((label, ours[:2]))
    # No tautology: flows answer apart under some condition and key.
    if filter_name not in SAME_FOR_EVERY_FLOW:
        assert len(seen) > len({label for label, _ in seen}), (filter_name, seen)


def growth_graph(n, k_of):
    """n flows and n / 4 entities; the entities' k from `k_of`, j a
    third as many values as entities (every tenth null), levels 0..2;
    each flow's k and j some entity's."""
    m = n // 4
    entities = [{"k": k_of(i), "j": None if i % 10 == 3 else f"J{i % (m // 3)}", "level": i % 3,
                 "name": f"N{i}"} for i in range(m)]
    flows = [(i % m, (i + 1) % m, float(i % 5 + 1), {"k": k_of(i % m), "j": f"J{(i + 1) % (m // 3)}",
                                                     "level": i % 3}) for i in range(n)]
    return records_graph(entities, flows)


# Four keys: a value's key holds a quarter of the records, which a value
# must not read each time; a key per record.
GROWTH_KEYS = {"four": lambda i: i % 4, "distinct": lambda i: f"K{i}"}
GROWTH = {
    "!= or !=, by a member per record": grouping(FILTERS["!= or !="], CONDITIONS["count > 0"], "name"),
    "= or =, by level": grouping(FILTERS["= or ="], CONDITIONS["count < 2"], "level"),
    "(!= and !=) or level, by k": grouping(FILTERS["(!= and !=) or level"], CONDITIONS["count > 0"], "k"),
    "!= and outer, by name": grouping(FILTERS["!= and outer"], CONDITIONS["count = 1 or count > 3"], "name"),
    # A comparison on both sides: only the records it could change are read.
    "(!= and !=) or f.level <= level, by name": grouping(FILTERS["(!= and !=) or f.level <= level"],
                                                         CONDITIONS["count < 2"], "name"),
    "= and level < f.level, by level": grouping(FILTERS["= and level < f.level"], CONDITIONS["count > 0"], "level"),
}


@pytest.mark.skipif(SANITIZED, reason="sizes for a plain build")
@pytest.mark.parametrize("shape, keys", [(shape, keys) for shape in sorted(GROWTH) for keys in sorted(GROWTH_KEYS)
                                         # There the value's key's records are the pairs the comparison decides.
                                         if not (keys == "four" and "f.level <= level" in shape)])
def test_groupings_filtered_by_key_tests_work_grows_with_the_records(hooks, shape, keys):
    # The flow's serial read beside the grouping: each flow decided apart.
    text = policy(q("ForAll", "f", "flows", binary("Or", GROWTH[shape],
                                                   binary("GreaterThanOrEqual", mem("f", "quantity"), lit(0)))))
    work = []
    for n in (1000, 4000):
        g = growth_graph(n, GROWTH_KEYS[keys])
        g.set_evaluation_mode(True)
        trace = hooks.evaluation_trace(g, text)
        assert not trace["outcome"].startswith("error"), trace["outcome"]
        work.append(work_of(trace))
    assert work[1] <= 4.5 * work[0], work


def test_parts_on_the_names_meeting_many_outcomes_give_way_to_the_walk(hooks):
    """Each flow's serial a literal of its own beside a key test under a
    NOT (never folded, so the serial fails nothing): more outcomes than are
    kept apart, so past them the walk answers, named with why; either way
    as the expansion."""
    filter_ = binary("Or", NOT(EQ_K), mem("f", "serial"))
    text = policy(q("ForAll", "f", "flows", grouping(filter_, CONDITIONS["count < 2"], "level")))
    entities = [{"k": f"K{i % 7}", "level": i % 3} for i in range(30)]
    flows = [(0, 29, 1.0, {"k": f"K{i % 9}", "serial": i}) for i in range(100)]
    g = records_graph(entities, flows)
    routes = [tuple(r) for r in hooks.evaluation_trace(g, text)["routes"]]
    assert ("GroupBy g ran: the parts on the names around meet too many outcomes: the walk", "WalkGivenWay") in routes
    answers_as_the_expansion(hooks, [g], "many outcomes", text)
