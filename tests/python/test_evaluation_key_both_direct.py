"""A comparison on both sides of a keyed walk (`e.level >= f.cap` beside
`e.k = f.k`) folded of the two members' values, the bound side read once
for each value, not expanded for each record: held to the reference on one
member holding every kind side by side (integers at their limits, floats,
decimal texts, quantities in two units, texts, bools, null, absent,
containers) against flows holding each of them, every ordering and
equality either way round, under each quantifier and in a filter, in both
logics, both record orders, each flow alone (so that its own error shows),
and nested under a second binding the comparison reads."""
import pytest

import marrowquill as mq

from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from key_graphs import MISSING, q, records_graph


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def quantity(value, unit):
    return {"__quantity_value": value, "__quantity_unit": unit}


# Every kind one member may hold, side by side in one collection.
VALUES = [3, -1, 0, 0.5, -0.0, 2 ** 53, 2 ** 53 + 1, 2 ** 63 - 1, -(2 ** 63), 2 ** 64 - 1, 1e308, "7.00", "0.10",
          "x", True, None, MISSING, quantity(2, "kg"), quantity(2000, "g"), quantity(0.5, "kg"), [1], {"a": 1}]
NUMBERS = [v for v in VALUES if isinstance(v, (int, float)) and not isinstance(v, bool)]


def graph(levels, caps, order=1, only=None):
    """Entities of four keys, each key holding levels of several kinds;
    flows of five keys (one no entity holds, one null) whose `cap` is each
    of `caps` in turn (with `only`, that flow alone)."""
    entities = [{"k": f"K{i % 4}", "level": level, "rank": levels[(i * 7) % len(levels)]}
                for i, level in enumerate(levels)][::order]
    flows = []
    for i, cap in enumerate(caps):
        if only is not None and i != only:
            continue
        flows.append((i % len(entities), (i + 1) % len(entities), float(i % 3 + 1),
                      {"k": None if i % 6 == 5 else f"K{i % 5}", "cap": cap}))
    return records_graph(entities, flows[::order], sand=False)


OPS = ["Equal", "NotEqual", "LessThan", "LessThanOrEqual", "GreaterThan", "GreaterThanOrEqual"]


def compared(op, item_left, item="e", member="level", outer="f", outer_member="cap"):
    sides = (mem(item, member), mem(outer, outer_member))
    return binary(op, *(sides if item_left else sides[::-1]))


def key(item="e", outer="f", test="Equal"):
    return binary(test, mem(item, "k"), mem(outer, "k"))


def places(part):
    """The comparison beside a key test, under each quantifier and in
    COUNT's filter, each way the key test may stand beside it."""
    out = []
    for joint in ("and", "or unequal", "not"):
        condition = {"and": lambda e: binary("And", key(e), part(e)),
                     "or unequal": lambda e: binary("Or", key(e, test="NotEqual"), part(e)),
                     "not": lambda e: NOT(binary("And", key(e), NOT(part(e))))}[joint]
        for quantifier in ("Exists", "ForAll", "ExistsUnique"):
            out.append((f"{joint}, {quantifier}", q("ForAll", "f", "flows", q(
                quantifier, "e", "entities", condition("e")))))
        out.append((f"{joint}, Count", q("ForAll", "f", "flows", binary("GreaterThanOrEqual", {"Aggregation": {
            "function": "Count", "collection": var("entities"), "field": None,
            "filter": condition("entity")}}, lit(1)))))
    return out


def held_to_the_reference(hooks, text, graphs):
    for where, g in graphs:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            got = outcome(lambda: g.evaluate_policy(text))
            want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
            assert got == want, (where, three_valued, got, want)


def graphs_of(levels, caps):
    out = [(f"order {order}", graph(levels, caps, order)) for order in (1, -1)]
    out += [(f"flow {i} alone", graph(levels, caps, 1, i)) for i in range(len(caps))]
    return out


@pytest.mark.parametrize("op", OPS)
@pytest.mark.parametrize("item_left", [True, False], ids=["item left", "item right"])
def test_a_comparison_on_both_sides_answers_as_the_reference(hooks, op, item_left):
    graphs = graphs_of(VALUES, VALUES)
    for label, expression in places(lambda e: compared(op, item_left, e)):
        text = policy(expression)
        routes = [way for _, way in hooks.evaluation_trace(graphs[0][1], text)["routes"]]
        assert "Keyed" in routes, (label, routes)
        held_to_the_reference(hooks, text, graphs)


@pytest.mark.parametrize("op", OPS)
def test_numbers_alone_answer_as_the_reference(hooks, op):
    # No comparison fails: every bool counts, each flow's as each record's.
    graphs = graphs_of(NUMBERS + [None, MISSING], NUMBERS)
    for label, expression in places(lambda e: compared(op, True, e)):
        held_to_the_reference(hooks, policy(expression), graphs)


def test_two_comparisons_and_computed_members_answer_as_the_reference(hooks):
    # Two parts on both sides, one of them a flow's quantity (a member the
    # record computes) or an entity's name, the bound side read off a
    # second binding around the walk.
    graphs = graphs_of(VALUES, VALUES)
    cases = [
        ("two parts", q("ForAll", "f", "flows", q("Exists", "e", "entities", binary("And", binary(
            "And", key(), compared("GreaterThanOrEqual", True)), compared("LessThan", False, member="rank",
                                                                         outer_member="quantity"))))),
        ("names", q("ForAll", "f", "flows", q("ForAll", "e", "entities", binary("Or", key(test="NotEqual"),
                                                                              compared("LessThan", True, member="name",
                                                                                       outer_member="cap"))))),
        ("a flow's quantity", q("ForAll", "x", "entities", q("Exists", "f", "flows", binary("And", key(
            "f", "x"), compared("GreaterThanOrEqual", True, "f", "quantity", "x", "level"))))),
        ("nested, the bound side two bindings out", q("ForAll", "x", "entities", q("ForAll", "f", "flows", q(
            "Exists", "e", "entities", binary("And", key(), compared("GreaterThan", False, outer="x",
                                                                      outer_member="rank")))))),
    ]
    for label, expression in cases:
        text = policy(expression)
        routes = [way for _, way in hooks.evaluation_trace(graphs[0][1], text)["routes"]]
        assert "Keyed" in routes, (label, routes)
        held_to_the_reference(hooks, text, graphs[:4] if label.startswith("nested") else graphs)


def test_a_bound_side_of_each_value_is_its_own(hooks):
    # Flows of one key whose caps step past the key's only level, in
    # several orders: each flow's comparison reads its own cap, not the
    # first flow's.
    text = policy(q("ForAll", "f", "flows", q("Exists", "e", "entities", binary(
        "And", key(), compared("GreaterThanOrEqual", True)))))
    for caps in ([4, 4.5, 6, 5], [5, 4, 4.5], [6, 5, 4], [4.5, 5, 5.5]):
        flows = [(0, 1, 1.0, {"k": "A", "cap": cap}) for cap in caps]
        g = records_graph([{"k": "A", "level": 5}, {"k": "B", "level": 1}], flows, sand=False)
        assert g.evaluate_policy(text).is_satisfied_tristate is all(5 >= cap for cap in caps), caps
        assert "Keyed" in [way for _, way in hooks.evaluation_trace(g, text)["routes"]]


def test_records_the_key_test_misses_answer_as_the_reference(hooks):
    # Two comparisons on both sides beside a key test the records of other
    # keys (and null keys) fail or meet as null: where that alone decides
    # the condition their comparisons are not read, yet a comparison that
    # errs on them, or a null beside a false, answers as the expansion does;
    # where the comparisons still count (an OR around the test) each bool
    # counts.
    level = lambda e: compared("GreaterThanOrEqual", True, e)  # noqa: E731
    rank = lambda e, op="LessThan": compared(op, False, e, member="rank", outer_member="quantity")  # noqa: E731
    conditions = [
        ("and, or of two", lambda e: binary("And", key(e), binary("Or", level(e), rank(e)))),
        ("and, not and an equality", lambda e: binary("And", binary("And", key(e), NOT(level(e))),
                                                      rank(e, "Equal"))),
        ("or around the test", lambda e: binary("Or", binary("And", key(e), level(e)), rank(e))),
        ("unequal or both", lambda e: binary("Or", key(e, test="NotEqual"), binary("And", level(e), rank(e)))),
        ("not of and", lambda e: NOT(binary("And", key(e), binary("And", level(e), rank(e, "NotEqual"))))),
    ]
    for levels in (VALUES, NUMBERS + [None, MISSING]):
        graphs = graphs_of(levels, VALUES)
        for label, condition in conditions:
            for quantifier in ("Exists", "ForAll", "ExistsUnique"):
                text = policy(q("ForAll", "f", "flows", q(quantifier, "e", "entities", condition("e"))))
                routes = [way for _, way in hooks.evaluation_trace(graphs[0][1], text)["routes"]]
                assert "Keyed" in routes, (label, quantifier, routes)
                held_to_the_reference(hooks, text, graphs)
            held_to_the_reference(hooks, policy(q("ForAll", "f", "flows", binary("GreaterThanOrEqual", {
                "Aggregation": {"function": "Count", "collection": var("entities"), "field": None,
                                "filter": condition("entity")}}, lit(1)))), graphs)
