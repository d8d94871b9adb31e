"""A quantifier, aggregation, comprehension, grouping or any other node
that reads none of the names bound around it answers the same under every
binding: it is made once per evaluation and its answer (an error
included) kept, where a walk around it would make it again per item. So a
name it holds (`R.name`, `"E" has_role ...`) is found once per evaluation;
a condition finding a record by a name its item gives (`f.tag has_role`)
once per distinct set of the item's read members.

The walks are counted where they read (items walked, lookups by name) at n
and 4n: at most 4.5 times the work, where making the node per item reads
16 times. Each shape answers as the reference expansion does, in both
logics, records in both orders, nested under another walk, with failing
sums among them."""
import marrowquill as mq
import pytest

from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op
from test_evaluation_differential import outcome
from test_evaluation_joins import q

N = 500


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def agg(function, collection, field=None, filter=None):
    return {"Aggregation": {"function": function, "collection": var(collection), "field": field,
                            "filter": filter}}


def comprehension(function, variable, collection, predicate, projection):
    return {"AggregationComprehension": {"function": function, "variable": variable,
                                         "collection": var(collection), "window": None, "predicate": predicate,
                                         "projection": projection, "target_unit": None}}


def grouping(key, condition, filter=None, variable="g"):
    return {"GroupBy": {"variable": variable, "collection": var("flows"), "filter": filter,
                        "key": mem(variable, key), "condition": condition}}


def every(variable, collection, condition):
    return q("ForAll", variable, collection, condition)


def AND(left, right):
    return op("And", left, right)


def flows_graph(quantities, keys=None, tags=None, resources=0, roles=0, entity_roles=0):
    """Flows of the given quantities (and `k`, `tag` attributes), `resources`
    resources R0.., `roles` roles Role0.., and entity E bound to the first
    `entity_roles` of them."""
    g = mq.Graph.parse('entity "E"\nentity "B"\nresource "Ore" kg\n' +
                       "".join(f'resource "R{i}" kg\n' for i in range(resources)) +
                       "".join(f'role "Role{i}"\n' for i in range(max(roles, entity_roles))) +
                       "".join(f'role_binding "Role{i}" for "E"\n' for i in range(entity_roles)))
    ore = next(r for r in g.all_resources() if r.name == "Ore")
    a = next(e for e in g.all_entities() if e.name == "E")
    b = next(e for e in g.all_entities() if e.name == "B")
    for i, quantity in enumerate(quantities):
        f = mq.Flow(ore.id, a.id, b.id, quantity)
        f.set_attribute("lane", "ab"[i % 2])
        if keys is not None and keys[i] is not None:
            f.set_attribute("k", keys[i])
        if tags is not None:
            f.set_attribute("tag", tags[i])
        g.add_flow(f)
    return g


# ------------------------------------------------------------ growth

POSITIVE = op("GreaterThan", mem("flow", "quantity"), lit(0))

# Each row: the expression over n flows of quantities 1..n (each distinct,
# so a walk per distinct item is a walk per item), true on them.
WALK_ROWS = {
    "a sum of the flows under a quantifier over them":
        every("f", "flows", op("LessThan", mem("f", "quantity"), agg("Sum", "flows", "quantity"))),
    "a filtered count": every("f", "flows", op("LessThanOrEqual", mem("f", "quantity"),
                                                agg("Count", "flows", None, POSITIVE))),
    "a filter walking a collection": every("f", "flows", AND(op("GreaterThan", mem("f", "quantity"), lit(0)), op(
        "LessThanOrEqual", lit(0), agg("Count", "flows", None, q("Exists", "e", "entities", op(
            "Equal", mem("e", "name"), mem("flow", "k"))))))),
    "a comprehension": every("f", "flows", op("LessThanOrEqual", mem("f", "quantity"), comprehension(
        "Sum", "x", "flows", op("GreaterThan", mem("x", "quantity"), lit(0)), mem("x", "quantity")))),
    "a grouping": every("f", "flows", AND(op("GreaterThan", mem("f", "quantity"), lit(0)),
                                          grouping("lane", op("GreaterThan", agg("Count", "g"), lit(0))))),
    "a quantifier": every("f", "flows", AND(op("GreaterThan", mem("f", "quantity"), lit(0)),
                                            q("Exists", "x", "flows", op("GreaterThan", mem("x", "quantity"),
                                                                          lit(1))))),
    "nested under two walks": every("e", "entities", every("f", "flows", op(
        "LessThan", mem("f", "quantity"), agg("Sum", "flows", "quantity")))),
}


@pytest.mark.parametrize("row", WALK_ROWS)
def test_a_node_reading_no_names_around_is_walked_once(hooks, row):
    expression = WALK_ROWS[row]

    def walked(n):
        trace = hooks.evaluation_trace(flows_graph([float(i + 1) for i in range(n)]), policy(expression))
        assert trace["outcome"] == "true", (row, trace["outcome"])
        assert any(node.endswith(" answer") and way == "Once" for node, way in trace["routes"]), trace["routes"]
        return trace["work"]["walked"]

    small, large = walked(N), walked(4 * N)
    assert small > 0
    assert large <= 4.5 * small, (row, small, large)


# Each row: the graph for n, the expression, the answer. A name held by
# the condition is found once however many items there are.
NAME_ROWS = {
    "the last of n resources": (
        lambda n: flows_graph([1.0] * n, resources=n),
        lambda n: every("f", "flows", op("Equal", mem(f"R{n - 1}", "name"), lit(f"R{n - 1}"))), True),
    "beside a test of each item": (
        lambda n: flows_graph([float(i + 1) for i in range(n)], resources=n),
        lambda n: every("f", "flows", AND(op("GreaterThan", mem("f", "quantity"), lit(0)),
                                          op("Equal", mem(f"R{n - 1}", "name"), lit(f"R{n - 1}")))), True),
    "an entity with n roles": (
        lambda n: flows_graph([1.0] * n, entity_roles=n),
        lambda n: every("f", "flows", op("HasRole", lit("E"), lit(f"ROLE{n - 1}"))), True),
    "a tag naming the last of n roles": (
        lambda n: flows_graph([1.0] * n, tags=[f"Role{n - 1}"] * n, roles=n),
        lambda n: every("f", "flows", op("HasRole", mem("f", "tag"), lit(f"role{n - 1}"))), True),
    "nested under two walks": (
        lambda n: flows_graph([1.0] * n, resources=n),
        lambda n: every("e", "entities", every("f", "flows", op("Equal", mem(f"R{n - 1}", "name"),
                                                                   lit(f"R{n - 1}")))), True),
}


@pytest.mark.parametrize("row", NAME_ROWS)
def test_a_name_under_a_quantifier_is_found_once(hooks, row):
    graph_of, expression_of, answer = NAME_ROWS[row]

    def lookups(n):
        graph, text = graph_of(n), policy(expression_of(n))
        first = hooks.name_work(lambda: graph.evaluate_policy(text))
        assert graph.evaluate_policy(text).is_satisfied is answer
        # The graph has gathered what it keeps (an entity's roles): what is
        # left is the evaluation's own lookups.
        return first, hooks.name_work(lambda: graph.evaluate_policy(text))

    (small_first, small), (large_first, large) = lookups(N), lookups(4 * N)
    assert large_first <= 4.5 * small_first, (row, small_first, large_first)
    # A few lookups for the whole evaluation, not one per item.
    assert 0 < small <= 8 and large == small, (row, small, large)


# ------------------------------------------- answers as the reference

SUM_K = agg("Sum", "flows", "k")
SHAPES = {
    "a sum": every("f", "flows", op("LessThan", mem("f", "quantity"), agg("Sum", "flows", "quantity"))),
    "two aggregations, each kept": every("f", "flows", AND(
        op("LessThan", mem("f", "quantity"), agg("Sum", "flows", "quantity")),
        op("GreaterThanOrEqual", mem("f", "quantity"), agg("Min", "flows", "quantity")))),
    "a sum over mixed values, failing or not": every("f", "flows", op("LessThan", mem("f", "quantity"), SUM_K)),
    "a failing sum beside a test of each item":
        every("f", "flows", op("Or", op("GreaterThan", mem("f", "quantity"), lit(2)),
                               op("GreaterThan", SUM_K, lit(0)))),
    "a sum without a field": every("f", "flows", op("LessThan", mem("f", "quantity"), agg("Sum", "flows"))),
    "two failures, in order": q("Exists", "f", "flows", AND(op("GreaterThan", mem("f", "k"), lit(0)),
                                                           op("GreaterThan", SUM_K, mem("f", "quantity")))),
    "an exists over a filtered average":
        q("Exists", "f", "flows", op("GreaterThanOrEqual", mem("f", "quantity"),
                                     agg("Avg", "flows", "quantity", op("NotEqual", mem("flow", "k"), lit("a"))))),
    "a min of k":
        q("ExistsUnique", "f", "flows", op("Equal", mem("f", "k"), agg("Min", "flows", "k"))),
    "a comprehension projecting k":
        every("f", "flows", op("GreaterThan", comprehension("Sum", "x", "flows", op(
            "GreaterThan", mem("x", "quantity"), lit(1)), mem("x", "k")), mem("f", "quantity"))),
    "a grouping by k": every("f", "flows", op("Or", op("GreaterThan", mem("f", "quantity"), lit(3)), grouping(
        "k", op("GreaterThanOrEqual", agg("Sum", "g", "quantity"), lit(2))))),
    "a grouping by lane summing k": q("Exists", "f", "flows", AND(
        op("GreaterThan", mem("f", "quantity"), lit(1)),
        grouping("lane", op("GreaterThan", agg("Sum", "g", "k"), lit(0))))),
    "a quantifier reading no names": every("f", "flows", op("Or", op("Equal", mem("f", "k"), lit("a")), q(
        "Exists", "x", "flows", op("GreaterThan", mem("x", "k"), lit(1))))),
    # The inner answer a literal, which the outer one counts as each item's.
    "an exists_unique over a kept literal": q("ExistsUnique", "f", "flows", AND(
        op("Equal", mem("f", "k"), lit(4)), q("ExistsUnique", "x", "flows", op("Equal", mem("x", "k"), lit(4))))),
    "a resource by name": every("f", "flows", op("Equal", mem("R1", "name"), mem("f", "k"))),
    "a missing resource": q("Exists", "f", "flows", op("Equal", mem("Nothing", "unit"), mem("f", "k"))),
    "an entity's role": every("f", "flows", op("Or", op("HasRole", lit("E"), lit("role1")),
                                               op("Equal", mem("f", "k"), lit(1)))),
    "a tag's role": q("Exists", "f", "flows", op("HasRole", mem("f", "tag"), lit("ROLE0"))),
    # The same names bound around: substitution takes them, so each is read.
    "a walk naming its binding": every("f", "flows", op("LessThanOrEqual", mem("f", "quantity"), agg(
        "Count", "flows", None, op("LessThanOrEqual", mem("flow", "quantity"), mem("f", "quantity"))))),
}

KEYS = [
    ("numbers", [1, 2, 3.5, 1, 2, 4]),
    ("mixed", ["a", 1, None, 2.5, "a", True]),
    ("texts", ["a", "b", "a", "c", "b", "a"]),
    ("missing", [None] * 6),
    ("limits", [2 ** 63 - 1, 1, -(2 ** 63), 0.5, 1e308, 1]),
    # A sum past the largest decimal fails.
    ("overflowing", [7e28, 1, "a", 7e28, None, 2]),
]


def nested(expression):
    return every("outer", "entities", AND(op("Equal", mem("outer", "name"), mem("outer", "name")), expression))


@pytest.mark.parametrize("label", SHAPES)
@pytest.mark.parametrize("keys_label, keys", KEYS, ids=[k[0] for k in KEYS])
def test_answers_as_the_reference(hooks, label, keys_label, keys):
    for order in (1, -1):
        quantities = [float(i % 4 + 1) for i in range(len(keys))][::order]
        tags = ["Role0", "none", "role1", "x", "Role1", "y"][::order]
        g = flows_graph(quantities, keys[::order], tags, resources=3, roles=2, entity_roles=2)
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            for expression in (SHAPES[label], nested(SHAPES[label])):
                text = policy(expression)
                got = outcome(lambda: g.evaluate_policy(text))
                assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                    (label, keys_label, order, three_valued, got)
