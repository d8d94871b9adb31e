"""A grouping reached under a quantifier, whose condition aggregates each
group by a key test against the names bound around it (`COUNT(g WHERE
item.k = f.k)`, every aggregate, either side, dotted, two aggregations,
a bound operand beside), or whose filter is such a test: each is held to
the expansion on keys of every kind in one member (null, missing, arrays
and objects equal by content, 1, 1.0, "1" and true), in three record
orders, grouped by a few levels and by the key itself, nested, in both
logics; and the counted work of those decided from each key's share of
the groups grows at most 4.5 times for four times the records."""
import math

import pytest

from key_graphs import (INTEGER_LEVELS, KEYS, MISSING, MIXED_LEVELS, levels_graph, levels_graphs, levels_growth_graph,
                        mixed_kinds, records_graph)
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


# Groupings by the key, by a member unique per record (a group per record)
# and by a few levels, whose aggregations keep the records of the value's
# key or of every other key: a group holding none of the value's key keeps
# none of them, or its own records, decided once; a group holding it, the
# key's share or the group but the share (folded by key, or walked where
# the values do not fold).
NE_A = binary("NotEqual", mem("item", "k"), mem("f", "k"))
NE_SWAPPED = binary("NotEqual", var("f.k"), var("item.k"))


def unequal_shapes():
    out = {}
    for key in ("k", "name", "id", "level"):
        for function in ("Count", "Sum", "Min", "Max", "Avg"):
            for op, value in (("GreaterThan", 0), ("LessThan", 2), ("Equal", 1)):
                out[f"by {key}: {function}(!=) {op} {value}"] = q("ForAll", "f", "flows", grouping(
                    binary(op, group_aggregation(function, NE_A), lit(value)), key=key))
        out[f"by {key}: exists, sum(!=) = sum(=)"] = q("Exists", "f", "flows", grouping(binary(
            "Equal", group_aggregation("Sum", NE_SWAPPED), group_aggregation("Sum", EQ_A)), key=key))
        out[f"by {key}: beside the group's own"] = q("ForAll", "f", "flows", grouping(binary(
            "Or", binary("GreaterThan", group_aggregation("Max", None), lit(1)),
            binary("LessThan", group_aggregation("Avg", NE_A), lit(1))), key=key))
        # Two values, one of which may be null where the other is not.
        out[f"by {key}: two values"] = q("ForAll", "f", "flows", q("Exists", "h", "flows", grouping(binary(
            "LessThanOrEqual", group_aggregation("Count", NE_A),
            group_aggregation("Count", binary("NotEqual", mem("item", "k"), mem("h", "k")))), key=key)))
        out[f"by {key}: exists_unique, with a filter"] = q("ExistsUnique", "f", "flows", grouping(
            binary("GreaterThanOrEqual", group_aggregation("Sum", NE_A), lit(1)), key=key,
            filter_=binary("GreaterThan", mem("g", "level"), lit(0))))
        out[f"by {key}: the key test among conjuncts"] = q("ForAll", "f", "flows", grouping(binary(
            "LessThan", group_aggregation("Sum", binary("And", EQ_A, binary(
                "GreaterThanOrEqual", mem("item", "level"), mem("f", "level")))), lit(2)), key=key))
        out[f"by {key}: nested"] = q("ExistsUnique", "f", "flows", q("Exists", "r", "resources", grouping(
            binary("LessThan", group_aggregation("Sum", NE_A), lit(3)), key=key)))
    return out


UNEQUAL = unequal_shapes()


@pytest.mark.parametrize("label", sorted(UNEQUAL)[::4 if SANITIZED else 1])
def test_groupings_by_the_key_or_a_member_per_record_give_what_the_expansion_gives(hooks, small_graphs, label):
    answers_as_the_expansion(hooks, small_graphs, label, policy(UNEQUAL[label]))


def test_each_route_a_grouping_ran_is_named_with_why(hooks):
    g = levels_growth_graph(40, lambda i: f"K{i}", lambda i, m: f"K{i % m}")
    ran = {}
    for label in ("by k: Sum(!=) GreaterThan 0", "by name: Count(!=) LessThan 2",
                  "by k: the key test among conjuncts"):
        routes = hooks.evaluation_trace(g, policy(UNEQUAL[label]))["routes"]
        ran[label] = [(node, way) for node, way in routes if node.startswith("GroupBy g ran: ")]
    assert ran["by k: Sum(!=) GreaterThan 0"] == [("GroupBy g ran: each key's share of the groups made once",
                                                   "KeyShares")]
    assert ran["by name: Count(!=) LessThan 2"][0][1] == "KeyShares"
    # A group per key: the value's key's records, fewer than the groups,
    # folded by group.
    assert ran["by k: the key test among conjuncts"] == [
        ("GroupBy g ran: every filter keeps only the value's key's records, fewer than the groups: those folded by "
         "group", "KeptByKey")]
    # One group of many records: the parts a key decision keeps of it, in
    # place of the key groups chosen, named as a switch made at run time;
    # values whose sum may leave the decimal's range fold by no key: the
    # walk, named with why.
    huge = levels_graph([f"K{i}" for i in range(10)], ["K1", "K2"], [3e28, 3e28])
    routes = hooks.evaluation_trace(huge, policy(UNEQUAL["by level: the key test among conjuncts"]))["routes"]
    assert ("GroupBy g ran: a value no key fold takes", "WalkGivenWay") in [tuple(r) for r in routes]
    few = levels_graph([f"K{i % 2}" for i in range(10)], ["K1", "K2"], [1, 2])
    routes = hooks.evaluation_trace(few, policy(UNEQUAL["by level: the key test among conjuncts"]))["routes"]
    assert [tuple(r) for r in routes if r[0].startswith("GroupBy g ran: ")] == [
        ("GroupBy g ran: the parts a key decision keeps of the groups made once", "KeyedPartsForKeyGroups")]


# Members unique per record: each key its own, each entity its name, levels
# as integers and as decimals.
PER_RECORD_GROWTH = {
    f"by {key}: {function}(!=) > -1": grouping(binary("GreaterThan", group_aggregation(function, NE_A), lit(-1)),
                                               key=key)
    for key in ("k", "name") for function in ("Count", "Sum", "Min", "Avg")
}
PER_RECORD_GROWTH["by k: own and !="] = grouping(binary("Or", binary(
    "GreaterThan", group_aggregation("Max", None), lit(-1)), binary("LessThan", group_aggregation("Sum", NE_A),
                                                                     lit(0))), key="k")


@pytest.mark.parametrize("shape", sorted(PER_RECORD_GROWTH)[::4 if SANITIZED else 1])
@pytest.mark.parametrize("levels", ["integers", "decimals"])
def test_groupings_by_a_member_per_record_work_grows_with_the_records(hooks, shape, levels):
    text = policy(q("ForAll", "f", "flows", PER_RECORD_GROWTH[shape]))
    level_of = INTEGER_LEVELS if levels == "integers" else [0.5, 1.25, 2.5, 6.5, 3.75]
    works = []
    for n in (1000, 4000):
        m = n // 4
        g = levels_graph([f"K{i}" for i in range(m)], [f"K{i % m}" for i in range(n)], level_of)
        works.append(work_of(hooks.evaluation_trace(g, text)))
        if n == 1000:
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), shape
    assert works[1] <= 4.5 * works[0], (shape, levels, works)


# Quantifiers over a group whose condition is a key test against the names
# around: the groups made once, each group's quantifiers decided from how
# many of its records hold the value's key.
def group_quantified(quantifier, test):
    return q(quantifier, "i", "g", test)


I_TESTS = {
    "i.k = f.k": binary("Equal", mem("i", "k"), mem("f", "k")),
    "i.k != f.k": binary("NotEqual", mem("i", "k"), mem("f", "k")),
    "f.k = i.k": binary("Equal", mem("f", "k"), mem("i", "k")),
    "dotted !=": binary("NotEqual", var("f.k"), var("i.k")),
    "not =": NOT(binary("Equal", mem("i", "k"), mem("f", "k"))),
}


def quantified_shapes():
    out = {}
    for key in ("level", "k", "name"):
        for quantifier in ("Exists", "ForAll", "ExistsUnique"):
            for name, test in I_TESTS.items():
                out[f"by {key}: {quantifier} i in g: {name}"] = q("ForAll", "f", "flows", grouping(
                    group_quantified(quantifier, test), key=key))
        unique_eq = group_quantified("ExistsUnique", I_TESTS["i.k = f.k"])
        unique_ne = group_quantified("ExistsUnique", I_TESTS["i.k != f.k"])
        out[f"by {key}: (exists =) or true"] = q("ForAll", "f", "flows", grouping(
            binary("Or", group_quantified("Exists", I_TESTS["i.k = f.k"]), lit(True)), key=key))
        out[f"by {key}: not unique !="] = q("ForAll", "f", "flows", grouping(NOT(unique_ne), key=key))
        out[f"by {key}: unique = or unique !="] = q("Exists", "f", "flows", grouping(
            binary("Or", unique_eq, unique_ne), key=key))
        out[f"by {key}: unique = and true, exists_unique over flows"] = q("ExistsUnique", "f", "flows", grouping(
            binary("And", unique_eq, lit(True)), key=key))
        out[f"by {key}: unique = or forall !="] = q("Exists", "f", "flows", grouping(
            binary("Or", unique_eq, group_quantified("ForAll", I_TESTS["i.k != f.k"])), key=key))
        # Two values, one of which may be null where the other is not.
        out[f"by {key}: two values"] = q("ForAll", "f", "flows", q("Exists", "h", "flows", grouping(binary(
            "Or", unique_eq, group_quantified("ExistsUnique", binary("Equal", mem("i", "k"), mem("h", "k")))),
            key=key)))
        out[f"by {key}: with a filter"] = q("Exists", "f", "flows", grouping(
            unique_ne, key=key, filter_=binary("GreaterThan", mem("g", "level"), lit(0))))
        out[f"by {key}: nested"] = q("Exists", "r", "resources", q("ExistsUnique", "f", "flows", grouping(
            binary("And", unique_eq, lit(True)), key=key)))
        out[f"by {key}: a failing operand beside"] = q("ForAll", "f", "flows", grouping(
            binary("Or", unique_eq, binary("LessThan", lit("a"), lit(1))), key=key))
        # The key test beside a part on the item alone, which may fail to
        # expand or to fold with the test's outcome (levels of every kind).
        level = binary("GreaterThanOrEqual", mem("i", "level"), lit(1))
        for quantifier in ("Exists", "ForAll", "ExistsUnique"):
            for name, test in (("!= or level >= 1", binary("Or", I_TESTS["i.k != f.k"], level)),
                               ("level >= 1 and =", binary("And", level, I_TESTS["f.k = i.k"])),
                               ("= or the level itself", binary("Or", I_TESTS["i.k = f.k"], mem("i", "level"))),
                               ("the level itself and !=", binary("And", mem("i", "level"), I_TESTS["i.k != f.k"])),
                               ("not = or level >= 1", binary("Or", I_TESTS["not ="], level))):
                out[f"by {key}: {quantifier} i in g: {name}"] = q("ForAll", "f", "flows", grouping(
                    group_quantified(quantifier, test), key=key))
        out[f"by {key}: exists_unique over flows, unique = and level"] = q("ExistsUnique", "f", "flows", grouping(
            group_quantified("ExistsUnique", binary("And", I_TESTS["i.k = f.k"], level)), key=key))
    return out


QUANTIFIED = quantified_shapes()
# Keys that group by the key itself (no array or object, whose key text
# fails, and no text beside the number it reads as): null, missing, numbers
# alike as doubles, limits, texts repeated.
SCALAR_KEYS = [None, MISSING, 1, 1.0, True, False, 0, -0.0, 2 ** 53, 2 ** 53 + 1, "", "a", "a", "b", 1e308, "K"]


@pytest.fixture(scope="module")
def scalar_graphs():
    import random
    from key_graphs import MIXED_LEVELS, SPARSE_LEVELS
    out = []
    for levels in (INTEGER_LEVELS, SPARSE_LEVELS, MIXED_LEVELS):
        for order in range(3):
            keys = list(SCALAR_KEYS)
            if order == 1:
                keys.reverse()
            elif order == 2:
                random.Random(11).shuffle(keys)
            out.append(levels_graph(keys, keys + ["a", None, 1, "c"], levels))
    return out


@pytest.mark.parametrize("label", sorted(QUANTIFIED)[::4 if SANITIZED else 1])
def test_quantifiers_over_a_group_by_key_give_what_the_expansion_gives(hooks, small_graphs, scalar_graphs, label):
    answers_as_the_expansion(hooks, small_graphs + scalar_graphs, label, policy(QUANTIFIED[label]))


# A grouping by the key whose own filter is `!=` on it: every group but the
# value's key's kept whole, each decided once.
def but_key_shapes():
    out = {}
    filters = {
        "g.k != f.k": binary("NotEqual", mem("g", "k"), mem("f", "k")),
        "f.k != g.k": binary("NotEqual", mem("f", "k"), mem("g", "k")),
        "dotted": binary("NotEqual", var("g.k"), var("f.k")),
    }
    conditions_ = {
        "SUM > -1": binary("GreaterThan", group_aggregation("Sum", None), lit(-1)),
        "COUNT < 2": binary("LessThan", group_aggregation("Count", None), lit(2)),
        "MIN < 1": binary("LessThan", group_aggregation("Min", None), lit(1)),
        "AVG > 0.5 and MAX = 2": binary("And", binary("GreaterThan", group_aggregation("Avg", None), lit(0.5)),
                                        binary("Equal", group_aggregation("Max", None), lit(2))),
        "true": lit(True),
    }
    for filter_name, filter_ in filters.items():
        for condition_name, condition in conditions_.items():
            for quantifier in ("ForAll", "Exists", "ExistsUnique"):
                out[f"{quantifier} filter {filter_name}: {condition_name}"] = q(quantifier, "f", "flows", grouping(
                    condition, key="k", filter_=filter_))
    out["nested"] = q("Exists", "r", "resources", q("ForAll", "f", "flows", grouping(
        conditions_["COUNT < 2"], key="k", filter_=filters["g.k != f.k"])))
    return out


BUT_KEY = but_key_shapes()


@pytest.mark.parametrize("label", sorted(BUT_KEY)[::4 if SANITIZED else 1])
def test_groupings_by_the_key_filtered_by_unequal_keys_give_what_the_expansion_gives(hooks, small_graphs,
                                                                                     scalar_graphs, label):
    answers_as_the_expansion(hooks, small_graphs + scalar_graphs, label, policy(BUT_KEY[label]))


GROUP_QUANTIFIED_GROWTH = {
    "by level: exists i in g: i.k != f.k": QUANTIFIED["by level: Exists i in g: i.k != f.k"],
    "by level: forall i in g: not =": QUANTIFIED["by level: ForAll i in g: not ="],
    "by level: (exists =) or true": QUANTIFIED["by level: (exists =) or true"],
    "by level: exists_unique !=": QUANTIFIED["by level: ExistsUnique i in g: i.k != f.k"],
    "by level: forall i in g: != or level >= 1": QUANTIFIED["by level: ForAll i in g: != or level >= 1"],
    "by k: exists_unique level >= 1 and =": QUANTIFIED["by k: ExistsUnique i in g: level >= 1 and ="],
    "by k: exists_unique =": QUANTIFIED["by k: ExistsUnique i in g: i.k = f.k"],
    "by name: unique = or unique !=": QUANTIFIED["by name: unique = or unique !="],
    "by k WHERE g.k != f.k: SUM > -1": BUT_KEY["ForAll filter g.k != f.k: SUM > -1"],
    "by k WHERE f.k != g.k: true": BUT_KEY["Exists filter f.k != g.k: true"],
}


@pytest.mark.parametrize("shape", sorted(GROUP_QUANTIFIED_GROWTH))
@pytest.mark.parametrize("keys", ["distinct", "half null"])
def test_group_quantifiers_and_groups_but_the_key_work_grows_with_the_records(hooks, shape, keys):
    text = policy(GROUP_QUANTIFIED_GROWTH[shape])
    entity_key = (lambda i: f"K{i}") if keys == "distinct" else (lambda i: None if i % 2 else f"K{i}")
    works = []
    for n in (1000, 4000):
        m = n // 4
        g = levels_graph([entity_key(i) for i in range(m)], [f"K{i % m}" for i in range(n)], [0.5, 1.25, 2.5, 6.5, 3.75])
        works.append(work_of(hooks.evaluation_trace(g, text)))
        if n == 1000:
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), shape
    assert works[1] <= 4.5 * works[0], (shape, keys, works)


def test_group_quantifiers_and_groups_but_the_key_name_their_route(hooks):
    g = levels_growth_graph(40, lambda i: f"K{i}", lambda i, m: f"K{i % m}")

    def ran(text):
        return [tuple(r) for r in hooks.evaluation_trace(g, policy(text))["routes"]
                if r[0].startswith("GroupBy g ran: ")]
    assert ran(QUANTIFIED["by level: Exists i in g: i.k != f.k"]) == [
        ("GroupBy g ran: each group's quantifiers decided from its records' keys, the groups made once",
         "KeyQuantifiers")]
    assert ran(BUT_KEY["ForAll filter g.k != f.k: SUM > -1"]) == [
        ("GroupBy g ran: the filter keeps every group but the value's key's, each decided once", "ButKey")]
    # `!=` on a member other than the grouping's key: the key decision's parts.
    other = q("ForAll", "f", "flows", grouping(binary("GreaterThan", group_aggregation("Sum", None), lit(-1)),
                                               filter_=binary("NotEqual", mem("g", "k"), mem("f", "k"))))
    assert ran(other)[0][1] == "KeyedParts"
    # The keys the differential draws take the routes.
    scalar = levels_graph(SCALAR_KEYS, SCALAR_KEYS, INTEGER_LEVELS)
    for text, route in ((BUT_KEY["ForAll filter g.k != f.k: true"], "ButKey"),
                        (QUANTIFIED["by k: ExistsUnique i in g: i.k = f.k"], "KeyQuantifiers")):
        assert [r[1] for r in hooks.evaluation_trace(scalar, policy(text))["routes"] if "ran" in r[0]] == [route]
    # A group holding two keys the index tells apart (1 and "1" group as
    # one): the same route.
    mixed = levels_graph([1, "1", 2], ["a"], INTEGER_LEVELS)
    routes = [tuple(r) for r in hooks.evaluation_trace(mixed, policy(BUT_KEY["ForAll filter g.k != f.k: true"]))["routes"]]
    assert ("GroupBy g ran: the filter keeps every group but the value's key's, each decided once", "ButKey") in routes
    # A quantifier whose condition reads the names around beside the key
    # test other than by a comparison with the item's member: the walk.
    reads_more = q("ForAll", "f", "flows", grouping(group_quantified("Exists", binary(
        "Or", I_TESTS["i.k != f.k"], binary("GreaterThan", binary("Plus", mem("i", "level"), mem("f", "level")),
                                            lit(0))))))
    assert ran(reads_more)[0][1] == "Walk"
    assert ran(QUANTIFIED["by level: ForAll i in g: != or level >= 1"])[0][1] == "KeyQuantifiers"


# One flow per graph and one group of every entity (by lane): the grouping
# is that flow's one group's quantifier, so a wrong count, or a wrong first
# error, under any one key changes the answer.
@pytest.fixture(scope="module")
def one_group_graphs():
    from key_graphs import MIXED_LEVELS, SPARSE_LEVELS
    out = []
    for levels in (INTEGER_LEVELS, SPARSE_LEVELS, MIXED_LEVELS):
        for order in (1, -1):
            for key in SCALAR_KEYS + ["c"]:
                out.append(levels_graph(SCALAR_KEYS[::order], [key], levels, lane=True))
    return out


ONE_GROUP = {label: shape for label, shape in QUANTIFIED.items()
             if label.startswith("by level: ") and " i in g: " in label}


@pytest.mark.parametrize("label", sorted(ONE_GROUP)[::4 if SANITIZED else 1])
def test_each_key_s_one_group_quantifier_gives_what_the_expansion_gives(hooks, one_group_graphs, label):
    quantifier = label.split(": ")[1].split(" ")[0]
    test = I_TESTS.get(label.split("i in g: ")[1])
    if test is None:
        test = QUANTIFIED[label]["Quantifier"]["condition"]["GroupBy"]["condition"]["Quantifier"]["condition"]
    text = policy(q("ForAll", "f", "flows", grouping(group_quantified(quantifier, test), key="lane")))
    seen = set()
    for i, g in enumerate(one_group_graphs):
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            ours = outcome(lambda: g.evaluate_policy(text))
            assert ours == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, i, three_valued)
            seen.add(str(ours[:2]))
    # No tautology where the count decides: some keys' group meets the
    # quantifier and others do not.
    if quantifier == "ExistsUnique" and label.split("i in g: ")[1] in ("i.k = f.k", "f.k = i.k", "level >= 1 and ="):
        assert len(seen) >= 2, (label, seen)


# Many groups (by name, a group per record; by k; by level over levels
# each record its own) and each value's key held by two or three records
# of different groups, a few null or of other kinds: the records of the
# value's key, fewer than the groups, grouped or folded by group, each
# group holding none of them decided once; filtered by `!=`, every group
# but the value's key's kept whole where each holds one key. Held to the expansion in both
# logics, in both record orders, with levels of mixed kinds and past 2^53.
def spread_graphs():
    keys = [f"K{i // 3}" if i % 7 != 4 else None for i in range(14)] + [MISSING, 5, 5.0, "5", [1], [1]]
    flows = ["K0", "K1", "K3", None, MISSING, 5, "5", [1], "K9"]
    out = []
    for levels in ([3 * i - 7 for i in range(20)], [2 ** 53 + i for i in range(20)],
                   [0, 1, "2.5", None, 1.5, 2 ** 53, -3, "x", 2, 4.25]):
        for order in (1, -1):
            out.append(levels_graph(keys[::order], flows[::order], levels[::order]))
    return out


SPREAD_ITEM = binary("And", EQ_A, binary("GreaterThanOrEqual", mem("item", "level"), lit(-3)))
SPREAD_BOTH = binary("And", binary("GreaterThanOrEqual", mem("item", "level"), mem("f", "level")),
                     NOT(binary("NotEqual", var("f.k"), var("item.k"))))


def spread_shapes():
    out = {}
    for key in ("name", "k", "level"):
        for function in ("Count", "Sum", "Min", "Max", "Avg"):
            for name, filter_ in (("= and item", SPREAD_ITEM), ("= and both", SPREAD_BOTH)):
                for op, value in (("LessThanOrEqual", 1), ("Equal", 0), ("GreaterThan", 2)):
                    out[f"by {key}: {function}({name}) {op} {value}"] = q("ForAll", "f", "flows", grouping(
                        binary(op, group_aggregation(function, filter_), lit(value)), key=key))
            out[f"by {key}: exists_unique {function}(= and item) = {function}(= and both)"] = q(
                "ExistsUnique", "f", "flows", grouping(binary(
                    "Equal", group_aggregation(function, SPREAD_ITEM), group_aggregation(function, SPREAD_BOTH)),
                    key=key))
        for name, filter_ in (("g.k = f.k", binary("Equal", mem("g", "k"), mem("f", "k"))),
                              ("= and level", binary("And", binary("Equal", mem("g", "k"), mem("f", "k")),
                                                     binary("GreaterThan", mem("g", "level"), lit(-3)))),
                              ("not !=", NOT(binary("NotEqual", mem("g", "k"), mem("f", "k")))),
                              ("!=", binary("NotEqual", mem("g", "k"), mem("f", "k")))):
            for condition_name, condition in (
                    ("COUNT = 1", binary("Equal", group_aggregation("Count", None), lit(1))),
                    ("SUM > 0", binary("GreaterThan", group_aggregation("Sum", None), lit(0))),
                    ("MIN = MAX", binary("Equal", group_aggregation("Min", None), group_aggregation("Max", None)))):
                for quantifier in ("ForAll", "Exists", "ExistsUnique"):
                    out[f"by {key}: {quantifier} filter {name}: {condition_name}"] = q(
                        quantifier, "f", "flows", grouping(condition, key=key, filter_=filter_))
    return out


SPREAD = spread_shapes()
SPREAD_ROUTES = ("GroupBy g ran: every filter keeps only the value's key's records, fewer than the groups: those "
                 "folded by group", "GroupBy g ran: the filter keeps only the value's key's records, fewer than "
                 "the groups", "GroupBy g ran: the filter keeps every group but the value's key's, each decided "
                 "once, each group of one key", "GroupBy g ran: a group holds records of several keys: the "
                 "filter's key decision folded by group")


@pytest.fixture(scope="module")
def spread():
    return spread_graphs()


@pytest.mark.parametrize("label", sorted(SPREAD)[::4 if SANITIZED else 1])
def test_the_value_keys_records_over_many_groups_give_what_the_expansion_gives(hooks, spread, label):
    answers_as_the_expansion(hooks, spread, label, policy(SPREAD[label]))


def test_the_value_keys_records_over_many_groups_take_their_routes(hooks, spread):
    # Each route runs on these graphs, so that the answers above hold it.
    ran = set()
    for label, shape in SPREAD.items():
        for g in spread[::2]:
            for node, _ in hooks.evaluation_trace(g, policy(shape))["routes"]:
                ran.add(node)
    assert set(SPREAD_ROUTES) <= ran


# Aggregations filtered by key tests beside other parts (a second key test,
# a part on the names around, one on the item), over many small groups: a
# group holding none of a value's keys decided once for what else the
# filters read of the names around, a group holding one walked, the answer
# kept for the keys found. Keys of every kind, two or three records each,
# a second key j over a third of them; levels of mixed kinds (a text that
# fails an ordering, decimals, past 2^53, null); each flow's keys held by
# others too, so that an answer kept for one is read for the next.
# Levels whose sums may round in some order: a sum or average of them is
# walked.
INEXACT_LEVELS = [0.000001, 1e25, -2, None, 3.5, 7, 4]
# key_group_graphs(): the first, that of inexact levels, and those whose
# flows' k is held by many groups (the last of inexact levels).
EXACT_GRAPH, INEXACT_GRAPH, MANY_GRAPH = 0, 6, 8


def key_group_graphs():
    # Arrays and objects make no group key: in reverse order only, where
    # grouping by k fails.
    keys = [f"K{i // 2}" if i % 9 != 4 else None for i in range(16)] + [MISSING, 5, 5.0, "5", [1], {"a": 1}]
    js = [None if i % 7 == 2 else f"J{i % 5}" for i in range(len(keys))]
    flows = [("K0", "J1", 0), ("K6", "J0", 2), ("K2", "J1", 1), (None, "J2", 0), (5, None, 1), (MISSING, "J3", 2),
             ("5", "J1", 0), ([1], "J4", 1), ({"a": 1}, "J9", 2), ("K9", "J0", 0), ("K7", "J3", 2), ("K0", "J1", 2),
             ("K5", "J2", 1)]
    out = []
    for levels in ([3 * i - 7 for i in range(22)], ["1.25", 0.5, 2 ** 53 + 1, None, "3.5", -2, 4, "0.75"],
                   [0, 1, "2.5", None, 1.5, "x", 2, 4.25, MISSING], INEXACT_LEVELS):
        for order in (1, -1):
            entities = [{"k": k if order < 0 or not isinstance(k, (list, dict)) else f"K{i}", "j": j,
                         "level": levels[i % len(levels)], "w": i % 6}
                        for i, (k, j) in enumerate(zip(keys, js))][::order]
            out.append(records_graph(entities, [(i % len(keys), (i + 1) % len(keys), float(i % 4 + 1),
                                                 {"k": k, "j": j, "level": level})
                                                for i, (k, j, level) in enumerate(flows[::order])]))
    # Three keys of eight records each, one of none, null j among them: a
    # flow's k held by many groups and often, decided with the groups
    # holding none of the keys.
    for order, inexact in ((1, False), (-1, False), (-1, True)):
        entities = [{"k": f"K{i % 3}", "j": None if i % 11 == 6 else f"J{i % 5}",
                     "level": INEXACT_LEVELS[i % 7] if inexact else 3 * i - 30, "w": i % 6}
                    for i in range(24)][::order]
        out.append(records_graph(entities, [(i % 24, (i + 1) % 24, float(i % 4 + 1),
                                              {"k": f"K{i % 4}", "j": f"J{(i // 4) % 6}", "level": i % 3})
                                             for i in range(20)][::order]))
    return out


def key_group_filters():
    eq, ne = EQ_A, NE_A
    eq_j = binary("Equal", mem("item", "j"), mem("f", "j"))
    ne_j = binary("NotEqual", var("f.j"), var("item.j"))
    return {
        "= and != j": binary("And", eq, ne_j),
        "!= or = j": binary("Or", ne, eq_j),
        "not (= or = j)": NOT(binary("Or", eq, eq_j)),
        "= and outer": binary("And", eq, binary("GreaterThan", mem("f", "quantity"), lit(2))),
        "outer or !=": binary("Or", binary("GreaterThan", mem("f", "level"), lit(0)), ne),
        "= and item": binary("And", eq, binary("GreaterThanOrEqual", mem("item", "level"), lit(1))),
        "not = and item": binary("And", NOT(eq), binary("GreaterThanOrEqual", mem("item", "w"), lit(3))),
    }


def key_group_shapes():
    """Groupings under the flow bound as `f`. A grouping holds where every
    group's condition does: beside the test of each fold, whether the
    group holds one of the flow's keys (k or j) leaves to it the groups
    holding one, or those holding none."""
    out = {}
    filters = key_group_filters()
    holding = group_aggregation("Count", binary("Or", EQ_A, binary("Equal", mem("item", "j"), mem("f", "j"))))
    for key in ("name", "k", "level"):
        for name, filter_ in filters.items():
            tests = {
                "COUNT >= 1": binary("GreaterThanOrEqual", group_aggregation("Count", filter_), lit(1)),
                "COUNT = 0": binary("Equal", group_aggregation("Count", filter_), lit(0)),
                "SUM < 20": binary("LessThan", group_aggregation("Sum", filter_), lit(20)),
                "MAX > 40": binary("GreaterThan", group_aggregation("Max", filter_), lit(40)),
                "MIN <= f.level": binary("LessThanOrEqual", group_aggregation("Min", filter_), mem("f", "level")),
                "AVG < 20": binary("LessThan", group_aggregation("Avg", filter_), lit(20)),
            }
            for test_name, test in tests.items():
                for groups, op, count in (("holding a key", "Equal", 0), ("holding none", "GreaterThanOrEqual", 1)):
                    out[f"by {key}, groups {groups}: {test_name} ({name})"] = grouping(
                        binary("Or", binary(op, holding, lit(count)), test), key=key)
    return out


KEY_GROUPS = key_group_shapes()
KEY_GROUPS_ROUTE = ("GroupBy g ran: the groups holding none of the values' keys decided once, those holding one "
                    "walked", "KeyGroups")
KEY_GROUPS_BY_ONE = ("GroupBy g ran: the groups holding none of the values' keys but one of many records decided once "
                     "for it, those holding another walked", "KeyGroups")
KEY_CANDIDATES_ROUTE = ("GroupBy g ran: the groups holding none of the values' keys decided once, those holding one "
                        "from what they keep less their candidates' part, plus what the candidates keep under the "
                        "value", "KeyGroups")
KEY_CANDIDATES_BY_ONE = ("GroupBy g ran: the groups holding none of the values' keys but one of many records decided "
                         "once for it, those holding another from what they keep less their candidates' part, plus "
                         "what the candidates keep under the value", "KeyGroups")


@pytest.fixture(scope="module")
def key_groups_graphs():
    return key_group_graphs()


def flows_holding(grouping_, n):
    """How many flows hold the grouping is n."""
    counted = {"AggregationComprehension": {"function": "Count", "variable": "f", "collection": var("flows"),
                                            "window": None, "predicate": grouping_, "projection": lit(1),
                                            "target_unit": None}}
    return policy(binary("Equal", counted, lit(n)))


def assert_flows_holding_as_the_reference(hooks, graphs, grouping_, label, most):
    """How many flows hold the grouping on each of `graphs` (named), in
    both logics, against the expansion: the first count from 0 that the
    expansion holds, or `most`, must hold here too."""
    for name, g in graphs:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            for n in range(most + 1):
                text = flows_holding(grouping_, n)
                want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
                if want[:2] != (False, False) or n == most:
                    assert outcome(lambda: g.evaluate_policy(text)) == want, (label, name, three_valued, n)
                    break


@pytest.mark.parametrize("label", sorted(KEY_GROUPS)[::4 if SANITIZED else 1])
def test_groups_holding_the_values_keys_walked_give_each_flow_what_the_expansion_gives(hooks, key_groups_graphs,
                                                                                        label):
    """How many flows hold each grouping, against the expansion: a flow
    answered wrong moves the count."""
    assert_flows_holding_as_the_reference(hooks, enumerate(key_groups_graphs), KEY_GROUPS[label], label, 21)


# Filters keeping only the flow's k, with its j a second key test beside
# a conjunct on both sides: the flows reading alike but for their keys (a
# level, null j or not) decide alike the records holding none of their
# keys, but where those records are kept or err for some of them (`or`
# the item, NOT, the mixed levels' texts).
def reading_shapes():
    eq_j = binary("Equal", mem("f", "j"), mem("item", "j"))
    both = binary("GreaterThanOrEqual", mem("item", "level"), mem("f", "level"))
    filters = {
        "both and = and = j": binary("And", both, binary("And", EQ_A, eq_j)),
        "= and = j and item": binary("And", binary("And", EQ_A, eq_j), binary("GreaterThanOrEqual", mem("item", "w"),
                                                                              lit(3))),
        "= and (= j or item)": binary("And", EQ_A, binary("Or", eq_j, binary("GreaterThanOrEqual", mem("item", "w"),
                                                                             lit(3)))),
        "= and (= j or both)": binary("And", EQ_A, binary("Or", eq_j, both)),
        # Kept but where j is the flow's: a candidate tells nothing of the others.
        "= and not = j": binary("And", EQ_A, NOT(eq_j)),
    }
    tests = {
        "COUNT >= 1": lambda f: binary("GreaterThanOrEqual", group_aggregation("Count", f), lit(1)),
        "SUM < 20": lambda f: binary("LessThan", group_aggregation("Sum", f), lit(20)),
        "MIN <= f.level": lambda f: binary("LessThanOrEqual", group_aggregation("Min", f), mem("f", "level")),
    }
    return {f"by {key}: {test_name} ({name})": grouping(test(filter_), key=key)
            for key in ("level", "name", "k") for name, filter_ in filters.items()
            for test_name, test in tests.items()}


READING_SHAPES = reading_shapes()


@pytest.fixture(scope="module")
def reading_graphs(key_groups_graphs):
    """Beside those above, every record one flow's j (each its candidate),
    then flows of the same level and k but a j no record holds."""
    entities = [{"k": "K0", "j": "J0", "level": i % 3, "w": i % 6} for i in range(6)]
    flows = [(0, 1, 1.0, {"k": "K0", "j": j, "level": 0}) for j in ("J0", "J1", "J2")]
    return key_groups_graphs + [records_graph(entities, flows), records_graph(entities[::-1], flows[::-1])]


@pytest.mark.parametrize("label", sorted(READING_SHAPES)[::4 if SANITIZED else 1])
def test_flows_reading_alike_but_their_keys_give_what_the_expansion_gives(hooks, reading_graphs, label):
    """How many flows hold each grouping, against the expansion."""
    assert_flows_holding_as_the_reference(hooks, enumerate(reading_graphs), READING_SHAPES[label], label, 21)


def test_groups_holding_the_values_keys_walked_take_their_route(hooks, key_groups_graphs):
    # By name and by k, every filter: the routes run on these graphs, so
    # that the answers above hold them; by name, with a key of many records
    # met often, that key's groups decided once for it. A group holding a
    # value's candidates is decided from them, but for a sum or average of
    # levels whose sums may round: its groups walked.
    for label, shape in KEY_GROUPS.items():
        if label.startswith("by level"):
            continue
        text = policy(q("ForAll", "f", "flows", binary("Or", shape, binary(
            "GreaterThanOrEqual", mem("f", "quantity"), lit(1)))))
        sums = "SUM" in label or "AVG" in label
        for graph, walked in ((EXACT_GRAPH, False), (INEXACT_GRAPH, sums)):
            routes = [tuple(r) for r in hooks.evaluation_trace(key_groups_graphs[graph], text)["routes"]]
            assert (KEY_GROUPS_ROUTE if walked else KEY_CANDIDATES_ROUTE) in routes, (label, graph, routes)
        if label.startswith("by name"):
            for graph, walked in ((MANY_GRAPH, False), (-1, sums)):
                routes = [tuple(r) for r in hooks.evaluation_trace(key_groups_graphs[graph], text)["routes"]]
                assert (KEY_GROUPS_BY_ONE if walked else KEY_CANDIDATES_BY_ONE) in routes, (label, graph, routes)


# Each record its own k, a third of them sharing a j: every flow's keys
# are held by a few groups, each flow's values its own.
KEY_GROUPS_GROWTH = {
    f"by {key}: {function}({name}) {op} {value}": grouping(binary(op, group_aggregation(function, filter_), lit(value)),
                                                           key=key)
    for key in ("name", "k") for function in ("Count", "Sum", "Max")
    for name, filter_ in key_group_filters().items() if name in ("= and != j", "!= or = j", "= and outer")
    for op, value in (("GreaterThan", 0), ("LessThan", 30))
}


@pytest.mark.skipif(SANITIZED, reason="sizes for a plain build")
@pytest.mark.parametrize("shape", sorted(KEY_GROUPS_GROWTH))
def test_groups_holding_the_values_keys_walked_work_grows_with_the_records(hooks, shape):
    # Every flow's grouping decided, whatever it answers.
    text = policy(q("ForAll", "f", "flows", binary("Or", KEY_GROUPS_GROWTH[shape], binary(
        "GreaterThanOrEqual", mem("f", "quantity"), lit(1)))))
    works = []
    for n in (1000, 4000):
        m = n // 4
        entities = [{"k": f"K{i}", "j": f"J{i % (m // 3)}", "level": f"{i}.{i % 100:02d}"} for i in range(m)]
        flows = [(i % m, (i + 1) % m, float(i % 5 + 1), {"k": f"K{(7 * i) % m}", "j": f"J{i % (m // 3)}",
                                                         "level": i % 3}) for i in range(n)]
        g = records_graph(entities, flows)
        works.append(work_of(hooks.evaluation_trace(g, text)))
        if n == 1000:
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), shape
    assert works[1] <= 4.5 * works[0], (shape, works)


def test_groups_decided_once_per_binding_give_way_to_the_walk_by_name(hooks):
    """A part on both reading each flow's own level: the groups holding
    none of the keys would be decided once per flow. Past as many sets as
    the records and bindings allow, grouped by name the walk, named; by a
    few levels, the parts. Each as the expansion answers."""
    unequal = binary("Or", NE_A, binary("GreaterThanOrEqual", mem("item", "level"), mem("f", "level")))
    m = 100
    entities = [{"k": f"K{i // 2}", "level": i % 7} for i in range(m)]
    flows = [(i % m, (i + 1) % m, 1.0, {"k": f"K{i % 40}", "level": i / 3}) for i in range(4 * m)]
    g = records_graph(entities, flows)
    for key, why in (("name", "GroupBy g ran: each binding reads its own of the names around, a group per record "
                              "or so: the walk"),
                     ("level", "GroupBy g ran: the parts a key decision keeps of the groups made once")):
        text = policy(q("ForAll", "f", "flows", grouping(binary(
            "GreaterThanOrEqual", group_aggregation("Count", unequal), lit(0)), key=key)))
        assert why in [r[0] for r in hooks.evaluation_trace(g, text)["routes"]], key
        assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))


# A filtered grouping over a few groups (fewer than the square root of the
# records), its filter a key test beside a part on the names around: each
# value's decision reads the groups its key's records fall in, never every
# group. The records walked grow as the records; the comparisons the key
# decision makes are held by the drawn walks' tests.
def few_groups_graph(m):
    levels = math.isqrt(m) // 2
    entities = [{"k": f"K{i // 2}", "level": i % levels - 2} for i in range(m)]
    flows = [(i % m, (i + 1) % m, 1.0, {"k": f"K{(i * 7) % (m // 2)}", "level": i % 3}) for i in range(m)]
    return records_graph(entities, flows)


FEW_GROUPS_FILTER = binary("And", binary("Equal", mem("g", "k"), mem("f", "k")),
                           binary("GreaterThanOrEqual", mem("f", "level"), lit(0)))
FEW_GROUPS = {f"{quantifier} {function}": q(quantifier, "f", "flows", grouping(binary(
    "GreaterThanOrEqual", group_aggregation(function, None), lit(-1)), filter_=FEW_GROUPS_FILTER))
    for quantifier in ("ForAll", "Exists") for function in ("Min", "Max", "Sum")}


@pytest.mark.parametrize("label", sorted(FEW_GROUPS))
def test_a_filtered_grouping_s_value_reads_the_groups_its_parts_fall_in(hooks, label):
    text = policy(FEW_GROUPS[label])
    walked = []
    for m in (100, 400):
        g = few_groups_graph(m)
        trace = hooks.evaluation_trace(g, text)
        assert "KeyedParts" in [r[1] for r in trace["routes"]], label
        walked.append(trace["work"]["walked"])
        if m == 100:
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), label
    assert walked[1] <= 4.5 * walked[0], (label, walked)


# A literal the expansion keeps as written (a quantity, a time, an
# interval) beside a keyed aggregation in the condition: the test it stands
# in is no literal, so that a group reached makes the grouping false, but
# an aggregation that fails beside it (a sum over a text level) fails
# first. Either side, both sides, under And, Or and Not, filtered by the
# key or not; each group's folds still taken by key.
WRITTEN = {"quantity": {"QuantityLiteral": {"value": "0", "unit": "kg"}},
           "time": {"TimeLiteral": "2024-01-01T00:00:00Z"},
           "interval": {"IntervalLiteral": {"start": "2024-01-01T00:00:00Z", "end": "2024-01-02T00:00:00Z"}}}


def written_shapes():
    out = {}
    keyed = binary("Equal", mem("item", "k"), mem("f", "k"))
    for name, written in WRITTEN.items():
        for function in ("Count", "Sum", "Max"):
            a = group_aggregation(function, keyed)
            tests = {"left": binary("GreaterThanOrEqual", a, written), "right": binary("LessThan", written, a),
                     "both": binary("Equal", written, written)}
            conditions = {**tests,
                          "and": binary("And", binary("GreaterThanOrEqual", a, lit(1)), tests["left"]),
                          "or": binary("Or", tests["right"], binary("LessThan", a, lit(1))),
                          "not": NOT(tests["left"]), "both, and": binary("And", tests["both"], tests["left"])}
            for where, condition in conditions.items():
                out[f"{name}: {function} {where}"] = q("Exists", "f", "flows", grouping(condition))
                out[f"{name}: {function} {where}, filtered"] = q("ForAll", "f", "flows", grouping(
                    binary("Or", condition, binary("Equal", group_aggregation("Count", None), lit(0))), filter_=keyed))
    return out


WRITTEN_SHAPES = written_shapes()


@pytest.mark.parametrize("label", sorted(WRITTEN_SHAPES)[::4 if SANITIZED else 1])
def test_literals_kept_as_written_beside_keyed_aggregations_give_what_the_expansion_gives(hooks, small_graphs, label):
    answers_as_the_expansion(hooks, small_graphs, label, policy(WRITTEN_SHAPES[label]))


def test_literals_kept_as_written_leave_the_groups_folded_by_key(hooks, small_graphs):
    for label in ("quantity: Max left", "time: Count or", "interval: Sum both, and"):
        routes = [r[1] for r in hooks.evaluation_trace(small_graphs[0], policy(WRITTEN_SHAPES[label]))["routes"]]
        assert "Walk" not in routes, (label, routes)


# A condition testing a literal kept as written expands to no literal for
# any group: over groups alike under every binding (key and filter reading
# none of the names around) the first group's condition decides, its error
# else false, and no group at all holds. Grouped by a few levels, a member
# per record and the key; kept by a filter on the item, or by one keeping
# none; the written test beside a literal true under OR, under NOT, against
# an aggregation that fails (a sum over a text level), with a key that fails
# (a level plus one), nested under a second name.
def first_group_conditions():
    keyed = binary("Equal", mem("item", "k"), mem("f", "k"))
    written = WRITTEN["quantity"]
    at_least = binary("GreaterThanOrEqual", group_aggregation("Max", keyed), written)
    return {
        "MAX(=) >= 0 kg": at_least,
        "SUM(=) < 0 kg": binary("LessThan", group_aggregation("Sum", keyed), written),
        "SUM() = 0 kg": binary("Equal", group_aggregation("Sum", None), written),
        "COUNT() > time": binary("GreaterThan", group_aggregation("Count", None), WRITTEN["time"]),
        "true or MAX(=) >= 0 kg": binary("Or", lit(True), at_least),
        "MAX(=) >= 0 kg or true": binary("Or", at_least, lit(True)),
        "not MIN(=) = interval": NOT(binary("Equal", group_aggregation("Min", keyed), WRITTEN["interval"])),
        "COUNT(=) < 1 and 0 kg = 0 kg": binary("And", binary("LessThan", group_aggregation("Count", keyed), lit(1)),
                                               binary("Equal", written, written)),
        "MAX(name - 1 > 0) >= 0 kg": binary("GreaterThanOrEqual", group_aggregation("Max", binary(
            "GreaterThan", binary("Minus", mem("item", "name"), lit(1)), lit(0))), written),
        "not COUNT(level - f.level > 0) = time": NOT(binary("Equal", group_aggregation("Count", binary(
            "GreaterThan", binary("Minus", mem("item", "level"), mem("f", "level")), lit(0))), WRITTEN["time"])),
    }


def first_group_shapes():
    out = {}
    conditions = first_group_conditions()
    plus_one = binary("Plus", mem("g", "level"), lit(1))
    for name, condition in conditions.items():
        for key in ("level", "name", "k"):
            out[f"{name}, by {key}"] = q("Exists", "f", "flows", grouping(condition, key=key))
        out[f"{name}, by level + 1"] = q("ForAll", "f", "flows", {"GroupBy": {
            "variable": "g", "collection": var("entities"), "filter": None, "key": plus_one, "condition": condition}})
        for filter_name, filter_ in (("level > 0", binary("GreaterThan", mem("g", "level"), lit(0))),
                                     ("keeping none", binary("GreaterThan", mem("g", "level"), lit(2 ** 60)))):
            out[f"{name}, kept by {filter_name}"] = q("ForAll", "f", "flows", grouping(condition, filter_=filter_))
        out[f"{name}, nested"] = q("ExistsUnique", "f", "flows", q("Exists", "r", "resources", grouping(condition)))
    return out


FIRST_GROUP_SHAPES = first_group_shapes()


@pytest.mark.parametrize("label", sorted(FIRST_GROUP_SHAPES)[::4 if SANITIZED else 1])
def test_groups_whose_first_decides_give_what_the_expansion_gives(hooks, small_graphs, label):
    answers_as_the_expansion(hooks, small_graphs, label, policy(FIRST_GROUP_SHAPES[label]))


def test_the_first_group_decides_only_where_the_groups_are_alike_for_every_binding(hooks, small_graphs):
    routes = lambda text: [r[1] for r in hooks.evaluation_trace(small_graphs[0], text)["routes"]]  # noqa: E731
    for label in ("MAX(=) >= 0 kg, by name", "SUM() = 0 kg, kept by level > 0", "true or MAX(=) >= 0 kg, nested"):
        assert "FirstGroups" in routes(policy(FIRST_GROUP_SHAPES[label])), label
    condition = first_group_conditions()["MAX(=) >= 0 kg"]
    around = {
        "a filter reading the names around": grouping(condition, filter_=binary("Equal", mem("g", "k"), mem("f", "k"))),
        "a key reading the names around": {"GroupBy": {"variable": "g", "collection": var("entities"),
                                                       "filter": None, "key": mem("f", "level"),
                                                       "condition": condition}},
        "no literal kept as written": grouping(binary("GreaterThanOrEqual", group_aggregation(
            "Max", binary("Equal", mem("item", "k"), mem("f", "k"))), lit(0))),
    }
    for label, shape in around.items():
        text = policy(q("Exists", "f", "flows", shape))
        assert "FirstGroups" not in routes(text), label
        answers_as_the_expansion(hooks, small_graphs[:3], label, text)


# The first groups' records read under each binding: a group per record
# costs one; a few large groups cost the records of the first, until the
# bindings have read them a few times over and the keyed route takes them.
# Every flow its own key, so that each is a binding of its own.
FIRST_GROUP_GROWTH = {
    f"by {key}, {function}": q("Exists", "f", "flows", grouping(binary(
        "GreaterThanOrEqual", group_aggregation(function, binary("Equal", mem("item", "k"), mem("f", "k"))),
        WRITTEN["quantity"]), key=key))
    for key in ("name", "level", "k") for function in ("Max", "Count")
}


@pytest.mark.parametrize("shape", sorted(FIRST_GROUP_GROWTH))
def test_groups_whose_first_decides_work_grows_with_the_records(hooks, shape):
    text = policy(FIRST_GROUP_GROWTH[shape])
    works = []
    for n in (1000, 4000):
        g = levels_growth_graph(n, lambda i: f"K{i}", lambda i, m: f"K{i % m}")
        works.append(work_of(hooks.evaluation_trace(g, text)))
        if n == 1000:
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), shape
    assert works[1] <= 4.5 * works[0], (shape, works)


# Groups by j of several keys each, so that a flow's candidates (the
# records of its k or of its j) stand among their group's other records:
# holding its least or greatest level (ties of other kinds and scales
# beside it, integers past 2^53, null and missing levels), or all it keeps.
CANDIDATE_LEVELS = {4: 2 ** 53 + 2, 5: "0.25", 8: None, 10: MISSING, 12: "5.0", 17: 5.0, 19: 2 ** 53 + 1, 23: "-9.00"}


def candidate_level(i):
    """Entity i's level: its own but for those above."""
    return CANDIDATE_LEVELS.get(i, (7 * i) % 26 - 9)

CANDIDATE_FILTERS = {
    "!=": NE_A,
    "!= or != j": binary("Or", NE_A, binary("NotEqual", mem("item", "j"), mem("f", "j"))),
    "!= and != j": binary("And", NE_A, binary("NotEqual", mem("f", "j"), mem("item", "j"))),
    "= or = j": binary("Or", EQ_A, binary("Equal", mem("item", "j"), mem("f", "j"))),
    "not (= and = j)": NOT(binary("And", EQ_A, binary("Equal", mem("item", "j"), mem("f", "j")))),
}


def candidate_graphs():
    out = []
    for order in (1, -1):
        entities = [{"k": None if i % 11 == 7 else f"K{i % 5}", "j": None if i % 13 == 4 else f"J{i % 3}",
                     "level": candidate_level(i)} for i in range(26)][::order]
        flows = [(i % 26, (i + 3) % 26, 1.0, {"k": None if i % 9 == 8 else f"K{i % 6}",
                                               "j": None if i % 7 == 6 else f"J{i % 4}",
                                               "level": [-9, 5, 0, 2 ** 53 + 1, 0.25, -4, 9][i % 7]})
                 for i in range(21)][::order]
        out.append(records_graph(entities, flows))
    return out


def candidate_groupings():
    out = {}
    for name, filter_ in CANDIDATE_FILTERS.items():
        for function in ("Min", "Max", "Sum", "Avg", "Count"):
            for test_name, op, other in (("<= f.level", "LessThanOrEqual", mem("f", "level")),
                                         (">= f.level", "GreaterThanOrEqual", mem("f", "level")),
                                         ("> 0", "GreaterThan", lit(0))):
                out[f"{function}({name}) {test_name}"] = grouping(
                    binary(op, group_aggregation(function, filter_), other), key="j")
    return out


CANDIDATE_GROUPINGS = candidate_groupings()


@pytest.mark.parametrize("label", sorted(CANDIDATE_GROUPINGS))
def test_groups_holding_a_values_candidates_give_each_flow_what_the_expansion_gives(hooks, label):
    """A group holding a value's candidates, decided from what its other
    records keep and what the candidates keep under the value, against the
    expansion, flow by flow; the route runs."""
    graphs_ = candidate_graphs()
    text = policy(q("ForAll", "f", "flows", CANDIDATE_GROUPINGS[label]))
    routes = [tuple(r) for r in hooks.evaluation_trace(graphs_[0], text)["routes"]]
    # One key test beside a literal: each key's share of the groups instead.
    if not label.endswith("(!=) > 0"):
        assert KEY_CANDIDATES_ROUTE in routes or KEY_CANDIDATES_BY_ONE in routes, (label, routes)
    for i, g in enumerate(graphs_):
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            for n in range(22):
                text = flows_holding(CANDIDATE_GROUPINGS[label], n)
                want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
                if want[:2] != (False, False) or n == 21:
                    assert outcome(lambda: g.evaluate_policy(text)) == want, (label, i, three_valued, n)
                    break
