"""A grouping by the key whose filter is `g.k != f.k`, where one group
holds records of several keys: the number 5 and the text "5" form one group
while the index tells them apart, and 1 and 1.0 are one key in two groups.
For a flow's key, each group holding that key's records loses them (gone
when nothing is left) and stands where its first remaining record does.
Exact answers held to the expansion in both logics and both record orders,
the route named, and the counted work growing with the records."""
import pytest

from key_graphs import MISSING, records_graph
from test_evaluation import lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import q, work_of
from test_evaluation_key_differential import hooks  # noqa: F401


def aggregation(function, field):
    return {"Aggregation": {"function": function, "collection": var("g"),
                            "field": None if function == "Count" else field, "filter": None}}


def by_key_but_own(condition, quantifier="ForAll"):
    """`quantifier f in flows: group g in entities where g.k != f.k by g.k:
    condition`."""
    return q(quantifier, "f", "flows", {"GroupBy": {
        "variable": "g", "collection": var("entities"), "filter": binary("NotEqual", mem("g", "k"), mem("f", "k")),
        "key": mem("g", "k"), "condition": condition}})


CONDITIONS = {
    "COUNT < 2": binary("LessThan", aggregation("Count", None), lit(2)),
    "SUM(level) > 1": binary("GreaterThan", aggregation("Sum", "level"), lit(1)),
    "MIN(level) >= 1 and AVG(w) < 3": binary("And", binary(
        "GreaterThanOrEqual", aggregation("Min", "level"), lit(1)), binary("LessThan", aggregation("Avg", "w"), lit(3))),
    # A numeric level fails on the right, a numeric w (with no numeric
    # level) on the left, neither is null: which group comes first tells.
    "two errors": binary("Or", binary("GreaterThan", aggregation("Max", "level"), lit("zz")),
                         binary("LessThan", lit("zz"), aggregation("Max", "w"))),
}


def entity(k, level=None, w=None):
    return {"k": k, "level": level, "w": w}


# (entities, flow keys): each a group holding the flow's key alone, beside
# another key, or not at all.
CASES = {
    "key absent": ([entity(5, 1), entity("5", w=2), entity("a", 3)], ["zz"]),
    "value null": ([entity(5, 1), entity("5", w=2), entity(None, 2)], [None]),
    "value missing": ([entity(5, 1), entity("5", w=2)], [MISSING]),
    "held by a group alone": ([entity("a", 1), entity("b", 2, 1), entity("a", w=5)], ["a"]),
    "held beside another key": ([entity(5, 1), entity("5", w=2), entity("b", 2, 2)], [5]),
    "the text beside the number": ([entity(5, 1), entity("5", w=2), entity("b", 2, 2)], ["5"]),
    "one key in two groups": ([entity(1, 2), entity(1.0, w=1), entity("1", 3), entity(2, 1)], [1]),
    "one key in two groups, as 1.0": ([entity(1, 2), entity("1", w=1), entity(1.0, 3), entity(2, w=2)], [1.0]),
    "first record the value's, moved behind": ([entity(5, 1), entity("b", w=2), entity("5", w=4)], [5]),
    "moved behind an erring group": ([entity("5", 3), entity("b", 2), entity(5, w=1), entity("c", w=1)], ["5"]),
    "a group emptied": ([entity("a", 1), entity("a", 2), entity("b", w=1)], ["a"]),
    "null records beside the text null": ([entity(None, 1), entity("null", w=1), entity("x", 2, 2)], ["null"]),
    "null records, another value": ([entity(None, 1), entity(MISSING, 3), entity("null", w=1), entity(True, 2)],
                                    ["true"]),
    "bool beside its text": ([entity(True, 2), entity("true", w=2), entity(False, 1)], [True]),
    "errors in two groups": ([entity(5, 1), entity("c", w=2), entity("5", w=4), entity("d")], [5]),
    "errors in two groups, the text": ([entity(5, 1), entity("c", w=2), entity("5", w=4), entity("d")], ["5"]),
    "every flow, memo reused": ([entity(5, 1), entity("5", w=2), entity(1, 2), entity(1.0, w=1), entity("b", 2, 2)],
                                [5, "5", 1, 1.0, 5, "zz", None, "5", "b"]),
    # Keys answering apart, either first: a decision kept for one key and
    # read for the other shows under ForAll or Exists.
    "two keys answering apart": ([entity(5, 1), entity("5", w=2), entity(1, 2), entity(1.0, w=1)], [5, 1]),
    "two keys answering apart, reversed": ([entity(5, 1), entity("5", w=2), entity(1, 2), entity(1.0, w=1)], [1, 5]),
}


def graph_of(entities, flows):
    return records_graph(entities, [(0, len(entities) - 1, 1.0, {"k": k}) for k in flows])


@pytest.mark.parametrize("case", sorted(CASES))
def test_groups_of_several_keys_answer_as_the_expansion(hooks, case):
    entities, flows = CASES[case]
    for order in (1, -1):
        g = graph_of(entities[::order], flows)
        for name, condition in CONDITIONS.items():
            for quantifier in ("ForAll", "Exists"):
                text = policy(by_key_but_own(condition, quantifier))
                for three_valued in (False, True):
                    g.set_evaluation_mode(three_valued)
                    assert outcome(lambda: g.evaluate_policy(text)) == \
                        outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                        (case, order, name, quantifier, three_valued)
                routes = [r[1] for r in hooks.evaluation_trace(g, text)["routes"] if r[0].startswith("GroupBy g ran")]
                assert set(routes) == {"ButKey"}, (case, name, routes)


def test_a_grouping_that_fails_gives_way_to_the_walk_under_its_own_reason(hooks):
    # An object key fails to group where the filter keeps it: the walk
    # finds the error where it stands, named for that.
    g = graph_of([entity(5, 1), entity({"a": 1}, 2), entity("5", 1)], [5, {"a": 1}])
    text = policy(by_key_but_own(CONDITIONS["COUNT < 2"]))
    assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
    routes = [tuple(r) for r in hooks.evaluation_trace(g, text)["routes"] if r[0].startswith("GroupBy g ran")]
    assert routes == [("GroupBy g ran: the grouping fails: the walk meets its error", "WalkOnError")] * len(routes)
    assert routes


def growth_entity_key(i):
    """Entity i's key: pairs of a number and its text (one group, two
    keys), a number and its float (one key, two groups), nulls, texts."""
    return [i, str(i - 1), float(i - 2), None, f"K{i}", i, f"K{i}", str(i - 2)][i % 8]


GROWTH = {
    "SUM(level) > -1 and COUNT < 3": binary("And", binary("GreaterThan", aggregation("Sum", "level"), lit(-1)),
                                            binary("LessThan", aggregation("Count", None), lit(3))),
    "MAX(level) >= 0 or MIN(level) < 0": binary("Or", binary("GreaterThanOrEqual", aggregation("Max", "level"), lit(0)),
                                                binary("LessThan", aggregation("Min", "level"), lit(0))),
}


@pytest.mark.parametrize("shape", sorted(GROWTH))
def test_groups_of_several_keys_work_grows_with_the_records(hooks, shape):
    # Four times the flows and entities: at most 4.5 times the work, where
    # walking every group for each flow would take sixteen times.
    text = policy(by_key_but_own(GROWTH[shape]))
    works = []
    for n in (1000, 4000):
        m = n // 4
        entities = [entity(growth_entity_key(i), i % 5) for i in range(m)]
        g = graph_of(entities, [growth_entity_key(i % m) for i in range(n)])
        trace = hooks.evaluation_trace(g, text)
        assert {r[1] for r in trace["routes"] if r[0].startswith("GroupBy g ran")} == {"ButKey"}, trace["routes"]
        works.append(work_of(trace))
        if n == 1000:
            assert outcome(lambda: g.evaluate_policy(text)) \
                == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
    assert works[1] <= 4.5 * works[0], (shape, works)
