"""A grouping whose own filter holds a key test against a flow, beside
conjuncts on the flow alone, and whose condition reads the flow too: the
flows holding one key again, each with its own quantity, level and tag
(a number, or a text that ordering fails on), must each get their own
answer, counted flow by flow against the expansion on keys of every kind
in one member, in both logics; and where the same keys recur, the counted
work grows with the flows, not with the groups each key's records fall
in."""
import pytest

from key_graphs import KEYS, MISSING, lanes_growth_graph, records_graph
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import SANITIZED, work_of
from test_evaluation_key_differential import hooks  # noqa: F401

EQ = binary("Equal", mem("g", "k"), mem("flow", "k"))
NE = binary("NotEqual", var("flow.k"), mem("g", "k"))
QUANTITY = binary("GreaterThan", mem("flow", "quantity"), lit(2))
LEVEL = binary("GreaterThanOrEqual", mem("flow", "level"), lit(1))
# Ordering a text fails to expand: the flows tagged with one err.
TAG = binary("GreaterThan", mem("flow", "tag"), lit(1))

FILTERS = {
    "=": EQ,
    "= and quantity": binary("And", EQ, QUANTITY),
    "level and !=": binary("And", LEVEL, NE),
    "= and tag": binary("And", EQ, TAG),
    "tag and = and level": binary("And", TAG, binary("And", EQ, LEVEL)),
    "not (= and not quantity)": NOT(binary("And", EQ, NOT(QUANTITY))),
    "!= or quantity": binary("Or", NE, QUANTITY),
    # A conjunct on both sides: each record read against the flow.
    "= and g.level >= flow.level": binary("And", EQ, binary("GreaterThanOrEqual", mem("g", "level"),
                                                            mem("flow", "level"))),
}


def group_aggregation(function, field="level"):
    return {"Aggregation": {"function": function, "collection": var("g"),
                            "field": None if function == "Count" else field, "filter": None}}


CONDITIONS = {
    "true": lit(True),
    "MAX < 2": binary("LessThan", group_aggregation("Max"), lit(2)),
    # The flow's own values as bound operands.
    "MAX < flow.level": binary("LessThan", group_aggregation("Max"), mem("flow", "level")),
    "COUNT >= flow.quantity": binary("GreaterThanOrEqual", group_aggregation("Count"), mem("flow", "quantity")),
    "SUM > flow.tag": binary("GreaterThan", group_aggregation("Sum"), mem("flow", "tag")),
}


def grouping(filter_, condition):
    return {"GroupBy": {"variable": "g", "collection": var("entities"), "filter": filter_,
                        "key": mem("g", "level"), "condition": condition}}


def counted(expression, at_least):
    return binary("GreaterThanOrEqual", {"Aggregation": {"function": "Count", "collection": var("flows"),
                                                         "field": None, "filter": expression}}, lit(at_least))


FLOW_KEYS = (KEYS + ["a", [1.0], None, 1, "none's"]) * 3


def answers_graph(order):
    """Entities keyed by every kind, levels 0 to 2 (some missing); the flows
    holding the keys three times over, each time with another quantity,
    level and tag, in the order given."""
    entities = [{"k": key, "level": [0, 1, 2, MISSING, 1][i % 5]} for i, key in enumerate(KEYS)]
    flows = [(0, len(entities) - 1, float(i % 4 + 1),
              {"k": key, "level": i % 3, "tag": "t" if i % 11 == 6 else i % 5 - 1})
             for i, key in enumerate(FLOW_KEYS)]
    return records_graph(entities, flows[::order])


@pytest.fixture(scope="module")
def graphs():
    return [answers_graph(1), answers_graph(-1)]


def count_of(evaluate, expression, flows):
    """How many flows the grouping holds for, found by halving on
    `COUNT(flows WHERE grouping) >= n`; an error as it is met."""
    low, high = 0, flows  # it holds for at least `low`, not more than `high`
    while low < high:
        middle = (low + high + 1) // 2
        met = evaluate(policy(counted(expression, middle)))
        if met[0] == "error":
            return met
        if met[0]:
            low = middle
        else:
            high = middle - 1
    return low


LABELS = [(f, c) for f in sorted(FILTERS) for c in sorted(CONDITIONS)]


@pytest.mark.parametrize("filter_name, condition_name", LABELS[::4 if SANITIZED else 1])
def test_each_flow_of_a_recurring_key_gets_its_own_answer(hooks, graphs, filter_name, condition_name):
    expression = grouping(FILTERS[filter_name], CONDITIONS[condition_name])
    for i, g in enumerate(graphs):
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            ours = count_of(lambda text: outcome(lambda: g.evaluate_policy(text)), expression, len(FLOW_KEYS))
            theirs = count_of(lambda text: outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)),
                              expression, len(FLOW_KEYS))
            assert ours == theirs, (i, three_valued)


# Each key's records fall in more of the groups as the records grow (the
# mixed kinds: a few records per key, then every level); the flows' keys
# recur, so that a value whose key was met before costs a look-up.
GROWTH = {
    "= and serial": grouping(binary("And", binary("Equal", var("g.k"), mem("flow", "k")),
                                    binary("GreaterThan", mem("flow", "serial"), lit(3))),
                             binary("LessThan", group_aggregation("Max"), lit(2))),
    "= against quantity": grouping(binary("Equal", mem("g", "k"), mem("flow", "k")),
                                   binary("GreaterThanOrEqual", group_aggregation("Count"), mem("flow", "quantity"))),
}


@pytest.mark.skipif(SANITIZED, reason="sizes for a plain build")
@pytest.mark.parametrize("keys", ["mixed", "four"])
@pytest.mark.parametrize("label", sorted(GROWTH))
def test_recurring_keys_cost_a_look_up_each(hooks, label, keys):
    text = policy(counted(GROWTH[label], 1))
    works = []
    for n in (80, 320, 1280):
        g, _ = lanes_growth_graph(n, keys)
        works.append(work_of(hooks.evaluation_trace(g, text)))
    assert works[1] <= 4.5 * works[0] and works[2] <= 4.5 * works[1], works
