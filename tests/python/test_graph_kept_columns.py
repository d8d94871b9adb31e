"""A graph keeps columns of its records' members for later evaluations,
within a bound: none for a member no record holds, and all of them
together at most a stated multiple of the graph's own bytes, the oldest
dropped first. A long-lived graph evaluating callers' policies, each naming
members of the caller's choosing, is counted after k and 4k of them: what
it keeps does not grow with k. Every answer is the one a graph that kept
nothing gives."""
import pytest

from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, op, policy, var
from test_evaluation_differential import outcome

FLOWS = 600
K = 150


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def source():
    # Flow i holds `lane`, `level` and a member of its own, m<i>.
    return ("".join(f'Entity "E{i}" in ns\n' for i in range(20)) + 'Resource "Steel" units in ns\n' +
            "".join(f'Flow "Steel" @lane "L{i % 7}" @level {i % 5} @m{i} {i} from "E{i % 20}" to "E{(i + 1) % 20}" '
                    f'quantity {i + 1}\n' for i in range(FLOWS)))


def q(quantifier, variable, collection, condition):
    return {"Quantifier": {"quantifier": quantifier, "variable": variable, "collection": var(collection),
                           "condition": condition}}


def count_of(collection):
    return {"Aggregation": {"function": "Count", "collection": var(collection), "field": None, "filter": None}}


# Keyed evaluations naming one member each: a grouping, a join, a
# comparison, a text test, a unique match, a quantity comparison.
SHAPES = [
    lambda m: {"GroupBy": {"variable": "g", "collection": var("flows"), "filter": None, "key": mem("g", m),
                           "condition": op("GreaterThan", count_of("g"), lit(0))}},
    lambda m: q("ForAll", "f", "flows", q("Exists", "e", "flows", op("Equal", mem("e", m), mem("f", "level")))),
    lambda m: q("ForAll", "f", "flows", op("GreaterThan", mem("f", m), lit(3))),
    lambda m: q("Exists", "f", "flows", op("StartsWith", mem("f", m), lit("L"))),
    lambda m: q("ExistsUnique", "f", "flows", op("Equal", mem("f", m), lit(7))),
    lambda m: q("ForAll", "f", "flows", op("LessThan", mem("f", m), {"QuantityLiteral": {"value": "5",
                                                                                       "unit": "units"}})),
]


def policies(members):
    return [policy(SHAPES[i % len(SHAPES)](m)) for i, m in enumerate(members)]


def evaluate_all(mq, graph, texts):
    """The outcomes of `texts` on `graph`, beside their outcomes on a graph
    fresh from the same source, which keeps nothing."""
    got = [outcome(lambda: graph.evaluate_policy(text)) for text in texts]
    fresh = [outcome(lambda: mq.Graph.parse(SOURCE).evaluate_policy(text)) for text in texts]
    return got, fresh


SOURCE = source()


def test_no_column_is_kept_for_members_no_record_holds(mq, hooks):
    graph = mq.Graph.parse(SOURCE)
    held = [policy(shape(m)) for shape in SHAPES for m in ("lane", "level", "m3")]
    # Twice: a key index built again numbers its member's contents, a
    # column only a graph evaluated more than once keeps.
    for _ in range(2):
        got, fresh = evaluate_all(mq, graph, held)
        assert got == fresh
    kept = hooks.kept_column_count(graph), hooks.kept_column_bytes(graph)
    assert kept[0] > 0
    counts = {}
    for k in (K, 4 * K):
        unknown = policies([f"unknown{k}_{j}" for j in range(k)])
        got, fresh = evaluate_all(mq, graph, unknown + held)
        assert got == fresh
        counts[k] = hooks.kept_column_count(graph), hooks.kept_column_bytes(graph)
    # The same columns as before any unknown member was named.
    assert counts[K] == kept and counts[4 * K] == kept, (kept, counts)


def test_kept_columns_stay_within_a_multiple_of_the_graph(mq, hooks):
    # Each member is held by one flow, so its column (an entry per flow)
    # takes far more than its cells: kept, 4k of them would take several
    # times the bound.
    graph = mq.Graph.parse(SOURCE)
    bound = hooks.kept_column_bound(graph)
    assert bound > 0
    counts = {}
    for k in (K, 4 * K):
        got, fresh = evaluate_all(mq, graph, policies([f"m{j}" for j in range(k)]))
        assert got == fresh
        counts[k] = hooks.kept_column_count(graph), hooks.kept_column_bytes(graph)
        assert counts[k][1] <= bound, (k, counts, bound)
    # Full at k already: 4k keeps as many columns.
    assert counts[4 * K][0] <= counts[K][0] + len(SHAPES), counts
