"""A grouping reached under a quantifier, whose condition aggregates each
group by a key test against the names bound around it (`COUNT(g WHERE
item.k = f.k)`, every aggregate, either side, dotted, two aggregations,
a bound operand beside), or whose filter is such a test: each is held to
the expansion on keys of every kind in one member (null, missing, arrays
and objects equal by content, 1, 1.0, "1" and true), in three record
orders, grouped by a few levels and by the key itself, nested, in both
logics; and the counted work of those decided from each key's share of
the groups grows at most 4.5 times for four times the records."""
import pytest

from key_graphs import (INTEGER_LEVELS, KEYS, MISSING, MIXED_LEVELS, levels_graph, levels_graphs, levels_growth_graph,
                        mixed_kinds)
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import SANITIZED, q, work_of
from test_evaluation_key_differential import answers_as_the_expansion, hooks  # noqa: F401


def group_aggregation(function, filter_, variable="g"):
    return {"Aggregation": {"function": function, "collection": var(variable),
                            "field": None if function == "Count" else "level", "filter": filter_}}


def grouping(condition, key="level", filter_=None, variable="g"):
    return {"GroupBy": {"variable": variable, "collection": var("entities"), "filter": filter_,
                        "key": mem(variable, key), "condition": condition}}


def key_tests(outer):
    """The key test as a group's aggregation filter writes it."""
    return {
        "item.k = f.k": binary("Equal", mem("item", "k"), mem(outer, "k")),
        "f.k = item.k": binary("Equal", mem(outer, "k"), mem("item", "k")),
        "dotted": binary("Equal", var("item.k"), var(f"{outer}.k")),
        "!=": binary("NotEqual", mem("item", "k"), mem(outer, "k")),
        # Under a NOT, which is never folded: the filter keeps nothing.
        "not !=": NOT(binary("NotEqual", mem("item", "k"), mem(outer, "k"))),
        "not not =": NOT(NOT(binary("Equal", var(f"{outer}.k"), mem("item", "k")))),
    }


def conjoined(item, outer):
    """The key test among conjuncts on the item, the names around or
    both, as `!=` or as a disjunct."""
    eq = binary("Equal", mem(item, "k"), mem(outer, "k"))
    ne = binary("NotEqual", mem(item, "k"), mem(outer, "k"))
    level = binary("GreaterThanOrEqual", mem(item, "level"), lit(1))
    return {
        "= and level": binary("And", eq, level),
        "!= and outer": binary("And", binary("GreaterThan", mem(outer, "level"), lit(0)), ne),
        "= and both": binary("And", eq, binary("GreaterThanOrEqual", mem(item, "level"), mem(outer, "level"))),
        "!= or level": binary("Or", ne, level),
        "not (= and not level)": NOT(binary("And", eq, NOT(level))),
    }


# Each aggregate against values some groups meet and others do not.
COMPARED = [("Equal", 0), ("Equal", 1), ("GreaterThan", 1), ("LessThan", 2), ("GreaterThanOrEqual", 0.5)]


def conditions(outer):
    out = {}
    for test_name, test in key_tests(outer).items():
        for function in ("Count", "Sum", "Min", "Max", "Avg"):
            for op, value in COMPARED:
                out[f"{function}({test_name}) {op} {value}"] = binary(op, group_aggregation(function, test), lit(value))
    eq = key_tests(outer)["item.k = f.k"]
    out["two aggregations"] = binary("And", binary("LessThan", group_aggregation("Count", eq), lit(2)),
                                     binary("Equal", group_aggregation("Max", eq), lit(1)))
    out["two aggregations or"] = binary("Or", binary("Equal", group_aggregation("Count", eq), lit(0)),
                                        binary("GreaterThan", group_aggregation("Sum", eq), lit(0)))
    out["aggregation against a bound operand"] = binary("GreaterThanOrEqual", group_aggregation("Count", eq),
                                                        mem(outer, "level"))
    out["aggregation against another"] = binary("Equal", group_aggregation("Count", eq), group_aggregation("Sum", eq))
    out["two keys"] = binary("LessThanOrEqual", group_aggregation("Count", eq), group_aggregation(
        "Count", binary("Equal", mem("item", "level"), mem(outer, "level"))))
    # Beside the group's own aggregations, which no key test filters.
    out["against the group's count"] = binary("LessThan", group_aggregation("Count", eq),
                                              group_aggregation("Count", None))
    out["against the group's sum"] = binary("GreaterThanOrEqual", group_aggregation("Sum", eq),
                                            group_aggregation("Min", None))
    out["the group's own or"] = binary("Or", binary("GreaterThan", group_aggregation("Max", None), lit(1)),
                                       binary("Equal", group_aggregation("Count", eq), lit(1)))
    out["the group's own and"] = binary("And", binary("LessThan", group_aggregation("Avg", None), lit(2)),
                                        binary("Equal", group_aggregation("Avg", eq), lit(1)))
    out["not"] = {"Unary": {"op": "Not", "operand": binary("Equal", group_aggregation("Count", eq), lit(1))}}
    return out


def shapes():
    out = {}
    for name, c in conditions("f").items():
        for quantifier in ("ForAll", "Exists", "ExistsUnique"):
            out[f"{quantifier} {name}"] = q(quantifier, "f", "flows", grouping(c))
    eq = key_tests("f")["item.k = f.k"]
    for function in ("Count", "Min"):
        counted = binary("Equal", group_aggregation(function, eq), lit(1))
        # Grouped by the key itself: a group per key, most holding none of
        # the outer value's.
        for quantifier in ("ForAll", "Exists", "ExistsUnique"):
            out[f"{quantifier} {function} by k"] = q(quantifier, "f", "flows", grouping(counted, key="k"))
        # A filter on the item alone beside the keyed aggregations.
        out[f"{function} with a filter"] = q("ExistsUnique", "f", "flows", grouping(
            counted, filter_=binary("GreaterThan", mem("g", "level"), lit(0))))
        # Two levels down, bound by the outermost name.
        out[f"{function} nested"] = q("ExistsUnique", "f", "flows", q("Exists", "r", "resources", grouping(counted)))
        # How many flows hold it, exactly.
        for n in range(0, 6):
            out[f"COUNT(flows WHERE {function} grouping) = {n}"] = binary("Equal", {"Aggregation": {
                "function": "Count", "collection": var("flows"), "field": None,
                "filter": grouping(binary("Equal", group_aggregation(
                    function, binary("Equal", mem("item", "k"), mem("flow", "k"))), lit(1)))}}, lit(n))
    # The key test among other conjuncts of the aggregation's filter, or
    # as a disjunct, each group folded from the parts its records fall in.
    for name, filter_ in conjoined("item", "f").items():
        for function in ("Count", "Sum", "Min", "Max", "Avg"):
            for op, value in (("Equal", 1), ("LessThan", 2)):
                out[f"ExistsUnique {function}({name}) {op} {value}"] = q("ExistsUnique", "f", "flows", grouping(
                    binary(op, group_aggregation(function, filter_), lit(value))))
        out[f"ForAll Max({name}) by k"] = q("ForAll", "f", "flows", grouping(
            binary("LessThan", group_aggregation("Max", filter_), lit(2)), key="k"))
    # A filter reading none of the group's records: the names around
    # alone, or the item's name taken by the aggregation around the
    # grouping, so that `item` is the flow.
    for function in ("Count", "Sum"):
        out[f"{function}(f.level > 0)"] = q("Exists", "f", "flows", grouping(binary(
            "Equal", group_aggregation(function, binary("GreaterThan", mem("f", "level"), lit(0))), lit(1))))
        for n in range(0, 4):
            out[f"COUNT(flows WHERE {function}(item.k = item.k)) = {n}"] = binary("Equal", {"Aggregation": {
                "function": "Count", "collection": var("flows"), "field": None,
                "filter": grouping(binary("Equal", group_aggregation(
                    function, binary("Equal", mem("item", "k"), var("item.k"))), lit(1)))}}, lit(n))
    # The grouping's filter holding the key test.
    for name, c in (("g.k = f.k", binary("Equal", mem("g", "k"), mem("f", "k"))),
                    ("f.k != g.k", binary("NotEqual", mem("f", "k"), mem("g", "k"))),
                    *conjoined("g", "f").items()):
        for condition_name, condition in (("true", lit(True)),
                                          ("COUNT = 1", binary("Equal", group_aggregation("Count", None), lit(1))),
                                          ("SUM > 0", binary("GreaterThan", group_aggregation("Sum", None), lit(0))),
                                          ("MIN = MAX", binary("Equal", group_aggregation("Min", None),
                                                               group_aggregation("Max", None)))):
            for quantifier in ("ForAll", "Exists", "ExistsUnique"):
                out[f"{quantifier} filter {name}: {condition_name}"] = q(
                    quantifier, "f", "flows", grouping(condition, filter_=c))
    return out


SHAPES = shapes()


@pytest.fixture(scope="module")
def small_graphs():
    return levels_graphs()


# The sanitized build takes every fourth: the same paths, at its cost.
@pytest.mark.parametrize("label", sorted(SHAPES)[::4 if SANITIZED else 1])
def test_groupings_keyed_by_the_names_around_give_what_the_expansion_gives(hooks, small_graphs, label):
    answers_as_the_expansion(hooks, small_graphs, label, policy(SHAPES[label]))


# One flow per graph and one group: a forall over the flows is then that
# flow's one group's condition, so a wrong fold under any one key changes
# the answer.
ONE_FLOW_KEYS = [None, "MISSING", [1], {"a": 1}, 1, 1.0, "1", True, 0, "a", "c", []]


@pytest.fixture(scope="module")
def one_flow_graphs():
    out = []
    for levels in (INTEGER_LEVELS, MIXED_LEVELS):
        for order in (1, -1):
            for key in ONE_FLOW_KEYS:
                out.append(levels_graph(list(KEYS)[::order], [MISSING if key == "MISSING" else key], levels,
                                        lane=True))
    return out


ONE_FLOW = {name: c for name, c in conditions("f").items() if "f.k = item.k" not in name and "dotted" not in name}


@pytest.mark.parametrize("label", sorted(ONE_FLOW))
def test_each_key_s_group_gives_what_the_expansion_gives(hooks, one_flow_graphs, label):
    text = policy(q("ForAll", "f", "flows", grouping(ONE_FLOW[label], key="lane")))
    seen = set()
    for i, g in enumerate(one_flow_graphs):
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            ours = outcome(lambda: g.evaluate_policy(text))
            assert ours == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, i, three_valued)
            seen.add(ours[:2])
    # No tautology: some keys' group meets each aggregate's test and
    # others do not.
    if "(item.k = f.k)" in label:
        assert len(seen) >= 2, (label, seen)


# Which group's outcome comes first: the grouping meets its groups in order
# of first appearance, so a group holding the flow's key and one holding
# none of it, one failing to expand and the other false, answer apart in
# either order. (entity keys, lanes, levels, expected outcome)
EQ_A = binary("Equal", mem("item", "k"), mem("f", "k"))
NOT_NUMERIC = ("error", "Policy evaluation error: Right operand is not numeric")
FIRST_MET = {
    # Beside the group's own MAX: the group without the key fails to
    # expand (its levels are numbers), the one with it (a text level) is
    # false.
    "own fold": (binary("Or", binary("Equal", group_aggregation("Count", EQ_A), lit(5)),
                        binary("GreaterThan", group_aggregation("Max", None), lit("zz"))), None),
    # Keyed only: the group holding the key fails to expand, the one
    # without it is false.
    "keyed only": (binary("Or", binary("Equal", group_aggregation("Count", EQ_A), lit(5)),
                          binary("GreaterThan", group_aggregation("Max", EQ_A), lit("zz"))), None),
    # The grouping's filter keeping the other keys: a group stands where
    # the first record kept of it does, not where its first record does.
    "kept first": (binary("GreaterThan", group_aggregation("Max", None), lit("zz")),
                   binary("NotEqual", mem("g", "k"), mem("f", "k"))),
}
FIRST_MET_CASES = [
    ("own fold", ["x", "a"], ["u", "t"], [1, "text"], NOT_NUMERIC),
    ("own fold", ["a", "x"], ["t", "u"], ["text", 1], (False, False)),
    ("keyed only", ["x", "a"], ["u", "t"], [1, 1], (False, False)),
    ("keyed only", ["a", "x"], ["t", "u"], [1, 1], NOT_NUMERIC),
    ("kept first", ["a", "x", "y"], ["u", "t", "u"], [1, "text", 1], (False, False)),
    ("kept first", ["a", "y", "x"], ["u", "u", "t"], [1, 1, "text"], NOT_NUMERIC),
]


@pytest.mark.parametrize("condition, entity_keys, lanes, levels, expected", FIRST_MET_CASES)
def test_the_first_group_met_decides(hooks, condition, entity_keys, lanes, levels, expected):
    decides, keeps = FIRST_MET[condition]
    text = policy(q("ForAll", "f", "flows", grouping(decides, key="lane", filter_=keeps)))
    g = levels_graph(entity_keys, ["a"], levels, lane=lanes)
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
        assert want[:2] == expected
        assert outcome(lambda: g.evaluate_policy(text)) == want


KEY_DATA = {
    "distinct": (lambda i: f"K{i}", lambda i, m: f"K{i % m}"),
    "all equal": (lambda i: "a", lambda i, m: "a"),
    "four repeated": (lambda i: i % 4, lambda i, m: i % 4),
    "repeated arrays": (lambda i: [i % 4], lambda i, m: [i % 4]),
    "half null": (lambda i: None if i % 2 else f"K{i}", lambda i, m: f"K{i % m}"),
    "mixed kinds": (mixed_kinds, lambda i, m: mixed_kinds(i % m)),
}

EQ = binary("Equal", mem("item", "k"), mem("f", "k"))
GROWTH_SHAPES = {
    "COUNT >= 0": grouping(binary("GreaterThanOrEqual", group_aggregation("Count", EQ), lit(0))),
    "SUM > -1": grouping(binary("GreaterThan", group_aggregation("Sum", EQ), lit(-1))),
    "MIN and MAX": grouping(binary("Or", binary("LessThan", group_aggregation("Min", EQ), lit(5)),
                                   binary("GreaterThan", group_aggregation("Max", EQ), lit(-1)))),
    "AVG against f.level": grouping(binary("GreaterThan", group_aggregation("Avg", EQ), mem("f", "level"))),
    "negated beside plain": grouping(binary("LessThanOrEqual", group_aggregation(
        "Count", NOT(binary("NotEqual", mem("item", "k"), mem("f", "k")))), group_aggregation("Count", EQ))),
    "against the group's own": grouping(binary("Or", binary("GreaterThan", group_aggregation("Count", None), lit(1)),
                                               binary("LessThanOrEqual", group_aggregation("Count", EQ),
                                                      group_aggregation("Sum", None)))),
    "by k, against the group's own": grouping(binary("LessThanOrEqual", group_aggregation("Count", EQ),
                                                     group_aggregation("Count", None)), key="k"),
    "by k": grouping(binary("LessThan", group_aggregation("Count", EQ), lit(1000)), key="k"),
    "filter g.k = f.k": grouping(lit(True), filter_=binary("Equal", mem("g", "k"), mem("f", "k"))),
    **{f"MIN({name})": grouping(binary("LessThan", group_aggregation("Min", filter_), lit(2)))
       for name, filter_ in conjoined("item", "f").items()},
    **{f"filter {name}: MAX": grouping(binary("LessThan", group_aggregation("Max", None), lit(2)), filter_=filter_)
       for name, filter_ in conjoined("g", "f").items()},
    "a filter reading no record": grouping(binary("GreaterThan", group_aggregation(
        "Sum", binary("GreaterThan", mem("f", "level"), lit(0))), lit(0))),
}


# The sanitized build takes every fourth pair.
@pytest.mark.parametrize("data, shape", [(d, s) for d in sorted(KEY_DATA) for s in sorted(GROWTH_SHAPES)][
    ::4 if SANITIZED else 1])
def test_keyed_groupings_work_grows_with_the_records(hooks, shape, data):
    entity_key, flow_key = KEY_DATA[data]
    for quantifier in ("ForAll", "Exists"):
        text = policy(q(quantifier, "f", "flows", GROWTH_SHAPES[shape]))
        for three_valued in (True, False):
            works = []
            for n in (400, 1600):
                g = levels_growth_graph(n, entity_key, flow_key)
                g.set_evaluation_mode(three_valued)
                # Counted first on a graph no evaluation has read yet.
                works.append(work_of(hooks.evaluation_trace(g, text)))
                if n == 400:
                    assert outcome(lambda: g.evaluate_policy(text)) == \
                        outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (shape, data, n)
            assert works[1] <= 4.5 * works[0], (shape, data, quantifier, three_valued, works)
