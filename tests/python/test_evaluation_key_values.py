"""Exact values of the walks a key engine and its neighbours answer: an
aggregation whose filter reads only the names around it gives each binding
its own value; `!=` keeps no record whose key is null or missing, whatever
the aggregate; a walk deciding each distinct value once, and an index
filing equal arrays and objects once, read a record once however often
its key repeats. Each value is compared exactly (the outcome of a policy
comparing the aggregate with the value Python computes), in both record
orders, and beside the reference's outcome."""
import json
from decimal import Decimal

import pytest

from key_graphs import MISSING, aggregation, comprehension, written_graph
from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import SANITIZED, q, work_of


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def assert_outcome(hooks, g, expression, want, three_valued=True):
    """The policy's outcome is `want` ("true", "false", "unknown") and the
    reference's."""
    g.set_evaluation_mode(three_valued)
    text = policy(expression)
    got = outcome(lambda: g.evaluate_policy(text))
    assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), expression
    tristate = {"true": True, "false": False, "unknown": None}[want]
    assert got[:2] == (tristate is True, tristate), (json.dumps(expression), got)


# ------------------------------------- a filter reading only the names around
# COUNT and SUM over the entities whose filter reads only the flow around
# it: all the entities when its quantity is above 2, none otherwise. Each
# flow's own value is held as its attribute and compared exactly.
ONCE_LEVELS = [0, 1, 2, 5, MISSING, 7]


def once_graph(order):
    entities = [(f"K{i}", level) for i, level in enumerate(ONCE_LEVELS)]
    levels = [lv for lv in ONCE_LEVELS if lv is not MISSING]
    flows = []
    for i in range(10):
        above = i % 5 + 1 > 2
        flows.append({"quantity": float(i % 5 + 1), "count": len(entities) if above else 0, "sum": float(sum(levels)) if above else 0.0,
                      "max": float(max(levels)) if above else MISSING})
    return written_graph(entities[::order], flows[::order])


@pytest.mark.parametrize("order", [1, -1])
def test_an_aggregation_reading_only_the_bindings_around_gives_each_binding_its_value(hooks, order):
    g = once_graph(order)
    above = binary("GreaterThan", mem("f", "quantity"), lit(2))
    for function, member in [("Count", "count"), ("Sum", "sum")]:
        each = q("ForAll", "f", "flows", binary("Equal", aggregation(function, "entities", above), mem("f", member)))
        assert_outcome(hooks, g, each, "true", three_valued=False)
        assert_outcome(hooks, g, each, "true")
    # The total over the flows: 6 of 10 flows above 2, each counting all 6
    # entities.
    x_above = binary("GreaterThan", mem("x", "quantity"), lit(2))
    total = comprehension("Sum", "x", "flows", lit(True), aggregation("Count", "entities", x_above))
    for value, want in [(36, "true"), (6, "false"), (0, "false"), (60, "false")]:
        assert_outcome(hooks, g, binary("Equal", total, lit(value)), want)
    # MAX over none is null: Unknown for the four flows at or below 2.
    maxed = q("ForAll", "f", "flows", binary("Equal", aggregation("Max", "entities", above), mem("f", "max")))
    assert_outcome(hooks, g, maxed, "unknown")
    assert_outcome(hooks, g, q("Exists", "f", "flows", binary(
        "LessThan", aggregation("Count", "entities", above), lit(1))), "true")


# -------------------------------------------------------- `!=` and nulls
# Null and missing keys, with the extreme levels, beside keys of every
# kind: `entity.k != <value>` keeps none of them (the test meets null), nor
# anything for a null or missing value.
NULL_ENTITIES = [("a", 1), (None, -50), ("b", 2), (MISSING, 90), ("a", 3), ([1], 4), (None, 60),
                 ({"a": 1}, MISSING), (1, 5), ("1", 6), (True, 0)]
NULL_FLOW_KEYS = ["a", "b", [1], {"a": 1}, 1.0, "1", True, "zz", None, MISSING]


def expected(function, value, comprehended=False):
    """The aggregate over the entities whose key is unequal to `value`, as
    the reference computes it (a comprehension sums nothing to null); None
    for null."""
    if value is None or value is MISSING:
        levels = []
    else:
        levels = [level for key, level in NULL_ENTITIES if key is not None and key is not MISSING
                  and not same_key(key, value)]
    if function == "Count":
        return len(levels)
    read = [Decimal(v) for v in levels if v is not MISSING]
    if function == "Sum" and not comprehended:
        return float(sum(read))
    if not read:
        return None
    return float({"Sum": sum(read), "Min": min(read), "Max": max(read), "Avg": sum(read) / len(read)}[function])


def same_key(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return float(a) == float(b)
    return type(a) is type(b) and a == b


def unequal_walks(function, outer):
    """The aggregate over the entities whose key is unequal to `outer`'s, as
    a simple aggregation and as a comprehension (the test swapped, the
    item's key a dotted variable), each with whether it is comprehended."""
    return [(aggregation(function, "entities", binary("NotEqual", mem("entity", "k"), mem(outer, "k"))), False),
            (comprehension(function, "c", "entities", binary("NotEqual", mem(outer, "k"), var("c.k")),
                           mem("c", "level")), True)]


@pytest.mark.parametrize("function", ["Count", "Sum", "Min", "Max", "Avg"])
def test_an_unequal_key_keeps_no_record_whose_key_is_null(hooks, function):
    for order in (1, -1):
        for value in NULL_FLOW_KEYS:
            g = written_graph(NULL_ENTITIES[::order], [{"k": value}] * 3)
            for number, comprehended in unequal_walks(function, "f"):
                want = expected(function, value, comprehended)
                if want is None:
                    each = q("ForAll", "f", "flows", binary("GreaterThan", number, lit(-1000)))
                    assert_outcome(hooks, g, each, "unknown")
                else:
                    each = q("ForAll", "f", "flows", binary("Equal", number, lit(want)))
                    assert_outcome(hooks, g, each, "true")
                    assert_outcome(hooks, g, each, "true", three_valued=False)
        # All the flows together, each value its own, summed over the flows
        # by a comprehension (nulls contribute nothing).
        g = written_graph(NULL_ENTITIES[::order], [{"k": v} for v in NULL_FLOW_KEYS[::order]])
        for number, comprehended in unequal_walks(function, "x"):
            total = sum(Decimal(repr(v)) for v in (expected(function, value, comprehended) for value in NULL_FLOW_KEYS)
                        if v is not None)
            summed = comprehension("Sum", "x", "flows", lit(True), number)
            assert_outcome(hooks, g, binary("Equal", summed, lit(float(total))), "true")


@pytest.mark.parametrize("order", [1, -1])
def test_quantifiers_over_an_unequal_key_count_no_null_key(hooks, order):
    # Each flow's key, the entities' null keys making forall Unknown unless
    # some entity of another key is False.
    for value in NULL_FLOW_KEYS:
        g = written_graph(NULL_ENTITIES[::order], [{"k": value}])
        others = [level for key, level in NULL_ENTITIES
                  if key is not None and key is not MISSING and value is not None and value is not MISSING
                  and not same_key(key, value)]
        # exists_unique counts the records whose test is exactly true.
        exists_unique = q("ForAll", "f", "flows", q("ExistsUnique", "e", "entities", binary(
            "NotEqual", mem("e", "k"), mem("f", "k"))))
        assert_outcome(hooks, g, exists_unique, "true" if len(others) == 1 else "false")
        # "Every entity of another key than mine has a level of at least
        # 1", spelled as a disjunct and as not (key and not P).
        at_least = binary("GreaterThanOrEqual", mem("e", "level"), lit(1))
        failing = any(level is not MISSING and level < 1 for level in others)
        want = "false" if failing else "unknown"
        for spelled in (binary("Or", binary("Equal", mem("e", "k"), mem("f", "k")), at_least),
                        NOT(binary("And", binary("NotEqual", var("e.k"), mem("f", "k")), NOT(at_least)))):
            assert_outcome(hooks, g, q("ForAll", "f", "flows", q("ForAll", "e", "entities", spelled)), want)


# ------------------------------------------- read once per distinct value
def levelled(n, key=None):
    """n flows (quantities 1 to 5, serials apart) and n / 4 entities with
    levels 0 to 3; `key(i)` the key of entity or flow i, when given."""
    entities = [(key(i) if key else MISSING, i % 4) for i in range(n // 4)]
    return written_graph(entities, [{"k": key(i) if key else MISSING} for i in range(n)])


def flow_quantities(n):
    return [i % 5 + 1 for i in range(n)]


def entity_levels(n):
    return [i % 4 for i in range(n // 4)]


# Filters, predicates and projections that walk the entities for each value
# of the flow's quantity they read (five values): each value's walk once,
# whatever the number of flows. (A quantifier other than exists_unique
# expands to a chain, never to the literal true a filter keeps, so the
# walks here are counts.) (label, expression, its exact value at n, as
# Python computes it.)
def above(item):
    return binary("GreaterThanOrEqual", aggregation("Count", "entities", binary(
        "GreaterThan", mem("entity", "level"), mem(item, "quantity"))), lit(1))


def some_entity_above(n):
    return sum(1 for v in flow_quantities(n) if any(lv > v for lv in entity_levels(n)))


DISTINCT_READS = [
    ("a count's filter", lambda: aggregation("Count", "flows", above("flow")), some_entity_above),
    ("a comprehension's predicate", lambda: comprehension("Count", "x", "flows", above("x"), lit(1)),
     some_entity_above),
    ("a comprehension's projection", lambda: comprehension("Sum", "x", "flows", lit(True), aggregation(
        "Count", "entities", binary("GreaterThanOrEqual", mem("entity", "level"), mem("x", "quantity")))),
     lambda n: float(sum(sum(1 for lv in entity_levels(n) if lv >= v) for v in flow_quantities(n)))),
]


@pytest.mark.parametrize("label, expression, value", DISTINCT_READS, ids=[d[0] for d in DISTINCT_READS])
def test_a_walk_bound_to_each_item_decides_each_distinct_value_once(hooks, label, expression, value):
    # Exact at both sizes; the work for four times the records at most 4.5
    # times, where walking the entities for each flow takes sixteen times.
    n = 100 if SANITIZED else 400
    works = []
    for size in (n, 4 * n):
        g = levelled(size)
        assert_outcome(hooks, g, binary("Equal", expression(), lit(value(size))), "true")
        assert_outcome(hooks, g, binary("Equal", expression(), lit(value(size) + 1)), "false")
        works.append(work_of(hooks.evaluation_trace(g, policy(binary("Equal", expression(), lit(value(size)))))))
    assert 0 < works[1] <= 4.5 * works[0], (label, works)


# Keys repeated as arrays and objects: four contents among the entities, one
# entry each in the index, whatever the number of records holding them.
# Each flow is its own binding (its serial is read beside its key), so each
# looks its key up.
CONTAINERS = [("arrays", lambda i: [i % 4], lambda i: [i % 5]),
              ("objects", lambda i: {"a": [i % 4]}, lambda i: {"a": [i % 5]})]


def container_graph(n, entity_key, flow_key):
    entities = [(entity_key(i), i % 4) for i in range(n // 4)]
    return written_graph(entities, [{"k": flow_key(i)} for i in range(n)])


def matched(n):
    """The flows whose key some entity holds: four of every five."""
    return sum(1 for i in range(n) if i % 5 < 4)


def matched_by_serial(item):
    return binary("And", binary("Equal", mem("e", "k"), mem(item, "k")),
                  binary("GreaterThanOrEqual", mem(item, "serial"), lit(0)))


def container_joins(flow_key, n):
    """(expression, outcome) pairs over n flows: every flow whose key is not
    the unmatched one finds an entity; each flow's count of entities of its
    key (n / 16 each), summed."""
    unmatched, matched_key = flow_key(4), flow_key(3)
    found = q("Exists", "e", "entities", matched_by_serial("f"))
    counted = comprehension("Sum", "f", "flows", lit(True), aggregation("Count", "entities", binary("And", binary(
        "Equal", mem("entity", "k"), mem("f", "k")), binary("GreaterThanOrEqual", mem("f", "serial"), lit(0)))))
    total = float(matched(n) * (n // 16))
    return [(q("ForAll", "f", "flows", binary("Or", binary("Equal", mem("f", "k"), lit(unmatched)), found)), "true"),
            (q("ForAll", "f", "flows", binary("Or", binary("Equal", mem("f", "k"), lit(matched_key)), found)), "false"),
            (binary("Equal", counted, lit(total)), "true"), (binary("Equal", counted, lit(total + 1)), "false")]


def container_size():
    return 80 if SANITIZED else 320


@pytest.mark.parametrize("keys", CONTAINERS, ids=[c[0] for c in CONTAINERS])
@pytest.mark.parametrize("shape", range(4))
def test_joins_on_repeated_arrays_and_objects_answer_exactly(hooks, keys, shape):
    _, entity_key, flow_key = keys
    for size in (container_size(), 4 * container_size()):
        expression, want = container_joins(flow_key, size)[shape]
        assert_outcome(hooks, container_graph(size, entity_key, flow_key), expression, want)


# An entry per record instead of per content compares each record of a
# repeated content for each flow.
@pytest.mark.parametrize("keys", CONTAINERS, ids=[c[0] for c in CONTAINERS])
@pytest.mark.parametrize("shape", range(4))
def test_equal_arrays_and_objects_are_one_key_however_often_they_repeat(hooks, keys, shape):
    # The work for four times the records at most 4.5 times, where
    # comparing each record of a repeated content takes sixteen times.
    _, entity_key, flow_key = keys
    works = []
    for size in (container_size(), 4 * container_size()):
        expression, _ = container_joins(flow_key, size)[shape]
        works.append(work_of(hooks.evaluation_trace(container_graph(size, entity_key, flow_key), policy(expression))))
    assert 0 < works[1] <= 4.5 * works[0], works
