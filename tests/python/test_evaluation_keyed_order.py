"""A keyed decision asked only for its outcome takes a group whose records an
ordering on both sides tells apart by the group's classes in the compared
member's order: the bools change at one place, found by halving, and each
side's records are counted. Its answers stay the expansion's, in both
logics and either record order, on members at the number limits (integers
past 2^53 that compare equal as doubles, the largest floats, minus zero),
mixed with nulls, absent members and texts; and a value's work grows with
the halving, not with the records."""
import pytest

from key_graphs import MISSING, q, records_graph
from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, policy
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import work_of


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


BIG = 2 ** 53
# Entity levels: ties as doubles past 2^53, each limit, a level twice (an
# exactly-one count sees it), nulls and absent levels, and enough others
# that a group is worth ordering; and the same with a text, which the
# ordering meets as no number.
LEVELS = [BIG, BIG + 1, BIG + 2, -BIG, 0, -0.0, -0.5, 0.5, 1e308, -1e308, 7, 7.0, 2 ** 63, -3, 7, None, MISSING,
          3, BIG + 1, 1e308, 12, 13.5, -20, 40, 2 ** 40, -(2 ** 40), 99, 1.25, -7, 8, 9.75]


def keyed_by_place(levels):
    """Keyed a, b, a, ... but null at the fifth and absent at each ninth after."""
    return [("ab"[i % 2] if i % 9 != 4 else (None if i == 4 else MISSING), lv) for i, lv in enumerate(levels)]


# Of key a, one level below zero and two above; of b, one below and many
# above; one null key: where a value of key a meets them below zero, an
# exactly-one count sees each side's records counted on their side.
FEW = [("a", -3), ("a", 5), ("a", BIG), ("b", -2), (None, 9)] + [("b", 6 + i) for i in range(20)]
LEVEL_SETS = [keyed_by_place(LEVELS), keyed_by_place(LEVELS[:5] + ["L7"] + LEVELS[5:]), FEW]
# Flow values: (key, level), the key held by many, by none, null or absent.
FLOWS = [(k, lv) for k in ("a", "zz", None, MISSING) for lv in (BIG, BIG + 1, -1e308, 1e308, 7, 6.5, -0.0, None, "t")]


def graph(order, key, level, entities):
    entities = [{"k": k, "level": lv} for k, lv in entities]
    return records_graph(entities[::order], [(0, 1, 2.0, {"k": key, "level": level})])


def key(test="Equal", negated=False):
    t = binary(test, mem("e", "k"), mem("f", "k"))
    return {"Unary": {"op": "Not", "operand": t}} if negated else t


def compared(op, swapped=False):
    return binary(op, mem("f", "level"), mem("e", "level")) if swapped else binary(op, mem("e", "level"),
                                                                                    mem("f", "level"))


# (label, the item's condition): a key test beside one ordering, where the
# ordering's bools tell apart the records the key test holds on, fails on
# or meets null on.
CONDITIONS = [
    ("not key or at least", binary("Or", key(negated=True), compared("GreaterThanOrEqual"))),
    ("key or above", binary("Or", key(), compared("GreaterThan"))),
    ("other key and below", binary("And", key("NotEqual"), compared("LessThan"))),
    ("other key and at most, swapped", binary("And", key("NotEqual"), compared("GreaterThanOrEqual", True))),
    ("not other key or not at least", binary("Or", key("NotEqual", negated=True),
                                              {"Unary": {"op": "Not", "operand": compared("GreaterThanOrEqual")}})),
    ("at most, or key and a literal", binary("Or", compared("LessThanOrEqual", True),
                                              binary("And", key(), binary("GreaterThan", mem("e", "level"),
                                                                          lit(5))))),
]


def placed(quantifier, condition, nested):
    inner = q(quantifier, "e", "entities", condition)
    if nested:
        inner = q("Exists", "x", "flows", inner)
    return q("ForAll", "f", "flows", inner)


@pytest.mark.parametrize("label, condition", CONDITIONS, ids=[c[0] for c in CONDITIONS])
def test_a_decision_by_order_answers_as_the_reference(hooks, label, condition):
    ordered = 0
    answers = set()
    for quantifier in ("Exists", "ForAll", "ExistsUnique"):
        for nested in (False, True):
            text = policy(placed(quantifier, condition, nested))
            for levels in LEVEL_SETS:
                for order in (1, -1):
                    for k, level in FLOWS:
                        g = graph(order, k, level, levels)
                        for three_valued in (False, True):
                            g.set_evaluation_mode(three_valued)
                            answer = outcome(lambda: g.evaluate_policy(text))
                            assert answer == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                                (label, quantifier, nested, LEVEL_SETS.index(levels), order, k, level, three_valued)
                            answers.add(repr(answer[:2]))
                        routes = hooks.evaluation_trace(g, text)["routes"]
                        ordered += any(way == "ByOrder" for _, way in routes)
    # The route under test ran for many of the values, which met true,
    # false and errors.
    assert ordered >= len(FLOWS), (label, ordered)
    assert len(answers) >= 3, (label, answers)


def test_a_decision_by_order_costs_a_value_the_halving_not_the_records(hooks):
    """Levels unique per record and keys two per key: each flow's decision
    over the entities whose key is not its own (or all, where its key is
    null) reads a halving's classes, so the work grows with the flows."""
    # Every flow read: its outcome is met beside one that holds.
    text = policy(q("ForAll", "f", "flows", binary("Or", q("ForAll", "e", "entities", CONDITIONS[0][1]),
                                                   binary("GreaterThan", mem("f", "quantity"), lit(0)))))

    def work(n):
        m = n // 4
        entities = [{"k": f"K{i // 2}" if i % 13 != 5 else None, "level": BIG + 3 * i} for i in range(m)]
        flows = [(i % m, (i + 1) % m, 1.0, {"k": f"K{i % (m // 2)}" if i % 17 != 5 else None,
                                            "level": BIG + 3 * ((7 * i) % m) + i % 2}) for i in range(n)]
        g = records_graph(entities, flows)
        g.set_evaluation_mode(True)
        trace = hooks.evaluation_trace(g, text)
        if n == 400:
            assert outcome(lambda: g.evaluate_policy(text)) == outcome(
                lambda: hooks.evaluate_policy_by_expansion(g, text))
        assert any(way == "ByOrder" for _, way in trace["routes"]), trace["routes"]
        return work_of(trace)

    small, large = work(400), work(1600)
    assert large <= 4.5 * small, (small, large)
