"""A key index takes each record's key off the member's content column
kept beside the graph, one key found per distinct content: records whose
contents differ but whose keys are one (1 and 1.0, 0 and -0.0, numbers
one as doubles), equal arrays and objects stored apart, null beside
missing, each held to the reference, in both record orders; a second
evaluation (the column kept) answers as the first, and a change to the
graph (the column dropped) is seen by the next."""
import pytest

from key_graphs import KEYS, aggregation, comprehension, q, records_graph
from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, policy
from test_evaluation import op as binary
from test_evaluation_differential import outcome

import marrowquill as mq


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def keyed(item, outer, op="Equal"):
    return binary(op, mem(item, "k"), mem(outer, "k"))


# Each shape reads the entities' index by `k`: a count per flow held to the
# flow's threshold (every count's value shows), a sum of counts, an exists
# and a forall beside a second conjunct, and `!=`, which meets nulls apart.
def shapes():
    count = aggregation("Count", "entities", keyed("entity", "f"))
    level_sum = aggregation("Sum", "entities", keyed("entity", "f"), "level")
    return [
        q("ForAll", "f", "flows", binary("GreaterThanOrEqual", count, mem("f", "t"))),
        q("ForAll", "f", "flows", binary("LessThan", count, mem("f", "t"))),
        binary("GreaterThan", comprehension("Sum", "f", "flows", lit(True), count), lit(40)),
        q("ForAll", "f", "flows", binary("GreaterThanOrEqual", level_sum, mem("f", "t"))),
        q("ForAll", "f", "flows", q("Exists", "e", "entities", binary("And", keyed("e", "f"), binary(
            "GreaterThanOrEqual", mem("e", "level"), mem("f", "t"))))),
        q("Exists", "f", "flows", q("ForAll", "e", "entities", binary("Or", keyed("e", "f", "NotEqual"), binary(
            "LessThan", mem("e", "level"), mem("f", "t"))))),
        q("ForAll", "f", "flows", binary("GreaterThanOrEqual", aggregation(
            "Count", "entities", keyed("entity", "f", "NotEqual")), mem("f", "t"))),
    ]


def graph(order):
    """Entities holding every kind of key, the i-th content 1 to 4 times in
    turn (its records apart, so that no two contents are held alike), in
    `order`; flows of every key, each with a threshold of 0 to 3 in turn."""
    entity_keys = [k for r in range(4) for i, k in enumerate(KEYS) if i % 4 >= r]
    entities = [{"k": k, "level": i % 5} for i, k in enumerate(entity_keys)][::order]
    flows = [(0, 1, 1.0, {"k": k, "t": i % 4, "serial": i}) for i, k in enumerate(KEYS + [2, "b", [2]])]
    return records_graph(entities, flows, sand=False)


def assert_as_reference(hooks, g, expression):
    text = policy(expression)
    for three_valued in (True, False):
        g.set_evaluation_mode(three_valued)
        got = outcome(lambda: g.evaluate_policy(text))
        assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (expression, three_valued)
        # A second evaluation finds the content column kept.
        assert outcome(lambda: g.evaluate_policy(text)) == got


@pytest.mark.parametrize("order", [1, -1])
@pytest.mark.parametrize("shape", range(len(shapes())))
def test_keys_found_per_content_answer_as_the_reference(hooks, order, shape):
    assert_as_reference(hooks, graph(order), shapes()[shape])


@pytest.mark.parametrize("shape", range(len(shapes())))
def test_a_change_to_the_graph_is_seen_by_the_next_index(hooks, shape):
    # An entity added after an evaluation (its column then kept) holds
    # keys that change every count: the next index must read it.
    g = graph(1)
    assert_as_reference(hooks, g, shapes()[shape])
    for k in (1, "a", [1], None, 2):
        e = mq.Entity(f"Late{k!r}")
        e.set_attribute("k", k)
        e.set_attribute("level", 4)
        g.add_entity(e)
    assert_as_reference(hooks, g, shapes()[shape])


# Each flow's own count and sum pinned: the flow's value held to every
# threshold around it, ours beside the reference, one flow at a time.
PINNED = [("count", lambda: aggregation("Count", "entities", keyed("entity", "f")), range(0, 8)),
          ("sum", lambda: aggregation("Sum", "entities", keyed("entity", "f"), "level"), range(0, 16)),
          ("unequal count", lambda: aggregation("Count", "entities", keyed("entity", "f", "NotEqual")), range(30, 60))]


@pytest.mark.parametrize("order", [1, -1])
@pytest.mark.parametrize("pinned", PINNED, ids=[p[0] for p in PINNED])
def test_each_flows_value_off_the_index_is_the_references(hooks, order, pinned):
    _, value, thresholds = pinned
    g = graph(order)
    g.set_evaluation_mode(True)
    seen = set()
    for serial in range(len(KEYS) + 3):
        for t in thresholds:
            text = policy(q("ForAll", "f", "flows", binary("Or", binary("NotEqual", mem("f", "serial"), lit(serial)),
                                                           binary("GreaterThanOrEqual", value(), lit(t)))))
            got = outcome(lambda: g.evaluate_policy(text))
            assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (serial, t)
            seen.add(got[1])
    assert seen >= {True, False}
