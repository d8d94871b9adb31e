"""Quantifiers over a group whose condition is tied to the names around by
key tests: one or two (k and j, or the level too), joined by AND or OR,
under NOT, beside parts on the item alone (that may fail to expand or to
fold), parts on the names around alone (that may fail too), grouped by a
level, by the key or by the name (a group per record).

Each gives the expansion's outcome (errors and their order included) in
both logics, over keys each record's own, two per key, four repeated,
half null and of mixed kinds, in both record orders; each one's counted
work grows at most 4.5 times from 1k to 4k flows, and the plan names the
route that ran."""
import pytest

import marrowquill as mq

from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import expansion_fault, outcome
from test_evaluation_joins import SANITIZED, work_of
from key_graphs import q
from test_evaluation_key_shapes_by_record import key_graph


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


K = binary("Equal", mem("i", "k"), mem("f", "k"))
K_NOT = binary("NotEqual", mem("i", "k"), mem("f", "k"))
J = binary("Equal", mem("f", "j"), mem("i", "j"))
J_NOT = binary("NotEqual", mem("i", "j"), mem("f", "j"))
OUTER = binary("GreaterThan", mem("f", "quantity"), lit(2))
ITEM = binary("GreaterThanOrEqual", mem("i", "w"), lit(5))

CONDITIONS = {
    "k = and j =": binary("And", K, J),
    "k != or j =": binary("Or", K_NOT, J),
    "not k = and j !=": binary("And", NOT(K), J_NOT),
    "not (k = or j =)": NOT(binary("Or", K, J)),
    "(k = or j !=) and outer": binary("And", binary("Or", K, J_NOT), OUTER),
    "outer or k !=": binary("Or", OUTER, K_NOT),
    "k != and item": binary("And", K_NOT, ITEM),
    "one record or k =": binary("Or", binary("Equal", mem("i", "name"), lit("E3")), K),
    # Folds failing: a level (no bool) joined with the test's outcome; an
    # ordering of a level against a text; an outer part failing for all.
    "k = or the level itself": binary("Or", K, mem("i", "level")),
    "j = and level < name": binary("And", J, binary("LessThan", mem("i", "level"), mem("i", "name"))),
    "k = and serial < text": binary("And", K, binary("LessThan", mem("f", "serial"), lit("a"))),
    # Two tests whose nulls decide whether the level fails to fold.
    "(k != or j =) and the level itself": binary("And", binary("Or", K_NOT, J), mem("i", "level")),
    # Comparisons of the item with the names around: where the key test
    # fails their bool changes nothing (AND, an OR with !=, under NOT), or
    # it does (an OR with =); levels of any kind against a flow's level.
    "k = and j = and w >= quantity": binary("And", binary("And", K, J), binary(
        "GreaterThanOrEqual", mem("i", "w"), mem("f", "quantity"))),
    "not k != and w >= quantity": binary("And", NOT(K_NOT), binary("GreaterThanOrEqual", mem("i", "w"),
                                                                   mem("f", "quantity"))),
    "k != or level >= flow's": binary("Or", K_NOT, binary("GreaterThanOrEqual", mem("i", "level"),
                                                          mem("f", "level"))),
    "k = or w < quantity": binary("Or", K, binary("LessThan", mem("i", "w"), mem("f", "quantity"))),
    "j = and level = quantity": binary("And", J, binary("Equal", mem("i", "level"), mem("f", "quantity"))),
    # A third key test, on the level.
    "(k = or j =) and level !=": binary("And", binary("Or", K, J), binary("NotEqual", mem("i", "level"),
                                                                           mem("f", "level"))),
}


def grouping(condition, key):
    return {"GroupBy": {"variable": "g", "collection": var("entities"), "filter": None, "key": mem("g", key),
                        "condition": condition}}


def over_group(quantifier, condition):
    return q(quantifier, "i", var("g"), condition)


def every_flow(expression):
    return q("ForAll", "f", "flows", binary("Or", expression, binary("GreaterThanOrEqual", mem("f", "serial"),
                                                                     lit(0))))


def shapes():
    out = {}
    for key in ("level", "k", "name"):
        for name, condition in CONDITIONS.items():
            for quantifier in ("Exists", "ForAll", "ExistsUnique"):
                out[f"by {key}: {quantifier} {name}"] = grouping(over_group(quantifier, condition), key)
            # No group holding exactly one: true for some flows.
            out[f"by {key}: unique {name} = false"] = grouping(binary(
                "Equal", over_group("ExistsUnique", condition), lit(False)), key)
            # Two counts, the second of the j test alone.
            out[f"by {key}: unique {name} or unique j ="] = grouping(binary(
                "Or", over_group("ExistsUnique", condition), over_group("ExistsUnique", J)), key)
    return out


SHAPES = shapes()
KEYS = ["distinct", "two per key", "four", "half null", "mixed"]


def few_graph(entities, order, pairs=None):
    """Entities (k, j, level) named E0.., each flow one pair of a k and a j
    (some no entity's, some null), quantities 1 to 5: every group may hold
    exactly one record of a flow's keys, or none, or two."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids = []
    for i, (k, j, level) in list(enumerate(entities))[::order]:
        e = mq.Entity(f"E{i}")
        for member, value in (("k", k), ("j", j), ("level", level)):
            if value is not None:
                e.set_attribute(member, value)
        e.set_attribute("w", 2.5 * i)
        g.add_entity(e)
        ids.append(e.id)
    if pairs is None:
        pairs = [(k, j) for j in ("J1", "J0", "J2", None) for k in ("K0", "K1", "K2", "K9", None)][::order]
    for i, (k, j) in enumerate(pairs):
        f = mq.Flow(steel.id, ids[i % len(ids)], ids[(i + 1) % len(ids)], float(i % 5 + 1))
        for member, value in (("k", k), ("j", j)):
            if value is not None:
                f.set_attribute(member, value)
        f.set_attribute("level", i % 3)
        f.set_attribute("serial", i)
        g.add_flow(f)
    return g


FEW = {
    "keys all held": [("K0", "J0", 0), ("K0", "J1", 0), ("K1", "J1", 1), ("K2", "J2", 1)],
    "a null k and a null j": [("K0", "J0", 0), (None, "J1", 0), ("K1", None, 1), ("K2", "J2", 1), ("K1", "J0", 2)],
    # One key of many records, its share of the groups kept across values.
    "one key of many": [("K0", "J0", 0), ("K0", "J1", 0), ("K0", "J1", 1), ("K0", None, 1), ("K0", "J2", 2),
                        ("K1", "J0", 2), (None, "J0", 0), ("K0", "J0", 2)],
    # Levels beside the key of many records and one null key: where the
    # null key's record meets null, only the key's records fail to fold.
    "levels of one key": [("K0", "J0", 0), ("K1", "J0", None), ("K0", "J1", 1), (None, "J1", 0), ("K0", "J2", 0),
                          ("K0", None, 1), ("K2", "J1", None), ("K0", "J1", 2)],
}


@pytest.fixture(scope="module")
def graphs():
    drawn = [(key_graph(24, keys, levels, order), f"{keys}, {levels}, order {order}")
             for keys in KEYS for levels in ("a few integers", "texts", "floats")
             for order in (1, -1)][::3 if SANITIZED else 1]
    # Four keys over 16 entities: each key's records many.
    many = [(key_graph(64, "four", levels, order), f"64 flows, four keys, {levels}, order {order}")
            for levels in ("a few integers", "floats") for order in (1, -1)]
    # One flow each, so that where its grouping fails shows.
    alone = [(few_graph(FEW["levels of one key"], 1, [pair]), f"levels of one key, the flow {pair} alone")
             for pair in (("K0", "J1"), ("K0", "J2"), ("K0", None), (None, "J1"))]
    return drawn + many + alone + [(few_graph(entities, order), f"{name}, order {order}")
                                   for name, entities in FEW.items() for order in (1, -1)]


def flows_holding(evaluate, grouping_):
    """How many of the flows (at most 64) the grouping holds for (found by halving
    `COUNT(f in flows WHERE grouping | 1) >= c`), or the error evaluating it meets."""
    def at_least(c):
        return outcome(lambda: evaluate(policy(binary("GreaterThanOrEqual", {"AggregationComprehension": {
            "function": "Count", "variable": "f", "collection": var("flows"), "window": None,
            "predicate": grouping_, "projection": lit(1), "target_unit": None}}, lit(c)))))
    first = at_least(0)
    if first[0] == "error":
        return first
    low, high = 0, 64
    while low < high:
        middle = (low + high + 1) // 2
        if at_least(middle)[0] is True:
            low = middle
        else:
            high = middle - 1
    return low


@pytest.mark.parametrize("label", sorted(SHAPES))
def test_quantifiers_over_a_group_tied_by_key_tests_answer_as_the_reference(hooks, graphs, label):
    # Each flow's grouping counted, so that a wrong answer for any flow shows.
    grouping_ = SHAPES[label]
    seen = set()
    for g, where in graphs:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            ours = flows_holding(g.evaluate_policy, grouping_)
            want = flows_holding(lambda text: hooks.evaluate_policy_by_expansion(g, text), grouping_)
            assert ours == want, (label, where, three_valued)
            seen.add(str(ours)[:40])
        # Each flow's grouping under the flows, where its error shows.
        fault = expansion_fault(hooks, policy(every_flow(grouping_)), [(g, where)])
        assert fault is None, (label, fault)
    # No tautology where a few groups count (by the key): some flows'
    # groupings hold and others' do not, or fail.
    if label.startswith("by k: ") and "nique" in label:
        assert len(seen) >= 2, (label, seen)


GROWTH = {
    "by name: ForAll k = and j =": ("distinct", "integers"),
    "by name: ExistsUnique k != or j =": ("distinct", "integers"),
    "by name: ExistsUnique not k = and j !=": ("two per key", "floats"),
    "by level: ExistsUnique (k = or j !=) and outer": ("distinct", "a few integers"),
    "by level: Exists k != and item": ("half null", "a few integers"),
    "by k: ExistsUnique outer or k !=": ("half null", "integers"),
    "by k: ExistsUnique k = or the level itself": ("two per key", "integers"),
    "by level: ExistsUnique one record or k =": ("four", "a few integers"),
    "by name: ExistsUnique outer or k !=": ("four", "integers"),
    "by name: unique k = and j = or unique j =": ("distinct", "texts"),
    "by name: ForAll k = and j = and w >= quantity": ("distinct", "floats"),
    "by level: ExistsUnique k != or level >= flow's": ("two per key", "a few integers"),
    "by name: ExistsUnique not k != and w >= quantity": ("half null", "integers"),
}


def growth_work(hooks, text, keys, levels, n):
    g = key_graph(n, keys, levels)
    trace = hooks.evaluation_trace(g, text)
    ran = [route for node, route in trace["routes"] if node.startswith("GroupBy g ran: ")]
    return work_of(trace), ran


@pytest.mark.skipif(SANITIZED, reason="sizes for a plain build")
@pytest.mark.parametrize("label", sorted(GROWTH))
def test_quantifiers_over_a_group_tied_by_key_tests_read_each_record_once(hooks, label):
    keys, levels = GROWTH[label]
    text = policy(every_flow(SHAPES[label]))
    small, ran = growth_work(hooks, text, keys, levels, 1000)
    large, _ = growth_work(hooks, text, keys, levels, 4000)
    assert ran == ["KeyQuantifiers"], (label, ran)
    assert large <= 4.5 * small, (label, small, large)


def test_quantifiers_over_a_group_name_the_route_that_ran(hooks):
    g = key_graph(40, "distinct", "integers")

    def ran(expression):
        return [tuple(r) for r in hooks.evaluation_trace(g, policy(expression))["routes"]
                if r[0].startswith("GroupBy g ran: ")]
    keyed = ("GroupBy g ran: each group's quantifiers decided from its records' keys, the groups made once",
             "KeyQuantifiers")
    for name in ("k = and j =", "(k = or j !=) and outer", "(k = or j =) and level !=",
                 "k = and j = and w >= quantity", "k != or level >= flow's"):
        assert ran(every_flow(SHAPES[f"by name: ExistsUnique {name}"])) == [keyed], name
    # A comparison's bool deciding a record where the key test fails: the
    # walk, named as it runs.
    assert ("GroupBy g ran: a comparison with the names around tells a class's records apart: the walk", "WalkGivenWay") \
        in ran(every_flow(SHAPES["by name: ExistsUnique k = or w < quantity"]))
    # A part reading the group, or one reading the names around and the
    # item other than by a comparison: every binding's groups walked.
    group = binary("And", K, binary("GreaterThan", {"Aggregation": {
        "function": "Count", "collection": var("g"), "field": None, "filter": None}}, lit(1)))
    sum_ = binary("And", K, binary("GreaterThan", binary("Plus", mem("i", "w"), mem("f", "quantity")), lit(3)))
    for condition in (group, sum_):
        assert [r[1] for r in ran(every_flow(grouping(over_group("Exists", condition), "name")))] == ["Walk"]
