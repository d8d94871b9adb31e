"""The evaluator against the reference expansion where a fast path could
answer by record order: nested quantifiers and aggregations that compare an
inner member with an outer one, over members whose values mix numbers,
texts, booleans, null and missing within one collection. The same records
are evaluated as a graph collection and as an array literal, and in several
record orders; magnitudes sit at the edges of the decimal range and of
binary floating point."""
import random

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import marrowquill as mq
from key_graphs import MISSING
from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, policy, var
from test_evaluation_differential import assert_each_agrees, outcome
from test_evaluation import op as binary

MIXED = [MISSING, None, True, False, 0, 1, 2, -2, 5, 2.5, 0.1, "a", "b", "x", "alpha", "Beta", "5", "2.5", [1],
         {"k": 1}, {"__quantity_value": "2", "__quantity_unit": "kg"}]
# Near 2^96 - 1 (the decimal range), 2^53 +- 1, 15 to 17 significant
# digits, 28 fraction digits.
EDGES = ["79228162514264337593543950335", "-79228162514264337593543950335", "79228162514264337593543950334",
         7.92281625142643e28, -7.92281625142643e28, 2 ** 64 - 1, -(2 ** 63), 2 ** 63,
         2 ** 53 - 1, 2 ** 53, 2 ** 53 + 1, -(2 ** 53 + 1), 9007199254740993.0, 10 ** 15, -(10 ** 15),
         123456789012345.6, 0.1234567890123456, 1.2345678901234567,
         "0.0000000000000000000000000001", "-0.0000000000000000000000000001", "7.9228162514264337593543950335",
         1e-28, 1e30, 0.5]
MEMBERS = ["a", "site"]
OPERATORS = ["Equal", "NotEqual", "GreaterThan", "LessThanOrEqual", "Contains"]
KINDS = ["entities", "resources", "flows"]
ITEM_NAME = {"entities": "entity", "resources": "resource", "flows": "flow"}


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


class Records:
    """Records of each kind as (name, attributes) in insertion order; built
    into a graph in any order of each kind, or read as array items. Flows
    run from the first entity in the first resource; a graph with flows but
    no entity or resource gets a "Hub" or "Steel" first."""

    def __init__(self, entities, resources, flows):
        self.records = {"entities": entities, "resources": resources, "flows": flows}
        self.extra = {"entities": [("Hub", {})] if flows and not entities else [],
                      "resources": [("Steel", {})] if flows and not resources else [], "flows": []}

    def __repr__(self):
        return f"Records({self.records['entities']!r}, {self.records['resources']!r}, {self.records['flows']!r})"

    def graph(self, order=lambda rows: rows):
        g = mq.Graph()
        made = {"entities": lambda name: mq.Entity(name), "resources": lambda name: mq.Resource(name, "kg"),
                "flows": lambda name: mq.Flow(first["resources"].id, first["entities"].id, first["entities"].id, 1.0)}
        add = {"entities": g.add_entity, "resources": g.add_resource, "flows": g.add_flow}
        first = {}
        for kind, rows in self.records.items():
            for name, attributes in self.extra[kind] + order(list(rows)):
                element = made[kind](name)
                for key, value in attributes.items():
                    if value is not MISSING:
                        element.set_attribute(key, value)
                add[kind](element)
                first.setdefault(kind, element)
        return g

    def items(self, kind):
        """The records' items as the graph gives them, for the members the
        shapes read."""
        rows = []
        for name, attributes in self.extra[kind] + self.records[kind]:
            item = {"quantity": 1.0} if kind == "flows" else {"name": name}
            item.update({k: v for k, v in attributes.items() if v is not MISSING})
            rows.append(item)
        return rows


def nested(shape, outer, inner, collection, pair):
    """A shape comparing a member of inner y with one of outer x; collection
    gives the collection expression of a kind."""
    q1, q2, test, m1, m2 = shape
    compare = binary(test, mem("y", m1), mem("x", m2)) if pair == "inner first" else \
        binary(test, mem("x", m2), mem("y", m1))
    if q2 == "Count":
        name = ITEM_NAME[inner] if collection(inner).get("Variable") else "item"
        filtered = binary(test, mem(name, m1), mem("x", m2))
        inside = binary("GreaterThanOrEqual", {"Aggregation": {"function": "Count", "collection": collection(inner),
                                                               "field": None, "filter": filtered}}, lit(1))
    elif q2 == "Sum":
        name = ITEM_NAME[inner] if collection(inner).get("Variable") else "item"
        filtered = binary(test, mem(name, m1), mem("x", m2))
        inside = binary("GreaterThan", {"Aggregation": {"function": "Sum", "collection": collection(inner),
                                                        "field": m1, "filter": filtered}}, lit(0))
    else:
        inside = {"Quantifier": {"quantifier": q2, "variable": "y", "collection": collection(inner),
                                 "condition": compare}}
    return {"Quantifier": {"quantifier": q1, "variable": "x", "collection": collection(outer), "condition": inside}}


def graph_collection(kind):
    return var(kind)


# Values of every type, or mostly a few texts beside values of no text,
# so that a member of enough records is kept as a coded text column.
POOLS = [MIXED, ["alpha", "Beta", MISSING, MISSING, None, 1, True]]


def rows(prefix, size, pool):
    return st.lists(st.fixed_dictionaries({m: st.sampled_from(pool) for m in MEMBERS}), min_size=size[0],
                    max_size=size[1]).map(lambda attributes: [(f"{prefix}{i}", a) for i, a in enumerate(attributes)])


records = st.sampled_from(POOLS).flatmap(
    lambda pool: st.builds(Records, rows("E", (0, 8), pool), rows("R", (0, 4), pool), rows("F", (0, 8), pool)))
shapes = st.tuples(st.sampled_from(["ForAll", "Exists", "ExistsUnique"]),
                   st.sampled_from(["ForAll", "Exists", "ExistsUnique", "Count", "Sum"]),
                   st.sampled_from(OPERATORS), st.sampled_from(MEMBERS + ["name"]), st.sampled_from(MEMBERS))
ORDERS = [lambda rows: rows, lambda rows: rows[::-1], lambda rows: rows[1:] + rows[:1]]


def check_everywhere(hooks, recs, make):
    """make(collection) builds the expression over the collections it is
    given: each record order of the graph agrees with the reference, and the
    array literal of the same items agrees with the graph."""
    for three_valued in (False, True):
        verdicts = []
        for order in ORDERS:
            g = recs.graph(order)
            g.set_evaluation_mode(three_valued)
            text = policy(make(graph_collection))
            got = outcome(lambda: g.evaluate_policy(text))
            assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (three_valued, order)
            verdicts.append(got)
            if order is ORDERS[0]:
                array_text = policy(make(lambda kind: lit(recs.items(kind))))
                assert outcome(lambda: g.evaluate_policy(array_text)) == got, three_valued
        yield verdicts


@settings(max_examples=500, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])
@given(recs=records, shape=shapes, outer=st.sampled_from(KINDS), inner=st.sampled_from(KINDS),
       pair=st.sampled_from(["inner first", "outer first"]))
def test_nested_comparisons_over_mixed_members_follow_the_reference_in_every_order(hooks, recs, shape, outer, inner,
                                                                                   pair):
    for verdicts in check_everywhere(hooks, recs, lambda c: nested(shape, outer, inner, c, pair)):
        # A verdict does not depend on record order; which error comes
        # first may.
        assert len({v[0] == "error" for v in verdicts}) == 1, verdicts
        assert len({repr(v) for v in verdicts if v[0] != "error"}) <= 1, verdicts


# Enough records holding few distinct texts for the member to be kept as a
# coded text column, tested against the texts of each outer item in turn.
FEW_TEXTS = ["alpha", "Beta", MISSING, MISSING, MISSING, None, 1, True]


@settings(max_examples=300, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])
@given(inner_rows=rows("E", (4, 12), FEW_TEXTS), outer_rows=rows("R", (1, 4), ["alpha", "Beta", "gamma", MISSING]),
       shape=st.tuples(st.sampled_from(["ForAll", "Exists", "ExistsUnique"]),
                       st.sampled_from(["ForAll", "Exists", "ExistsUnique", "Count"]),
                       st.sampled_from(["Equal", "NotEqual", "Contains"]), st.sampled_from(MEMBERS),
                       st.sampled_from(MEMBERS)),
       pair=st.sampled_from(["inner first", "outer first"]))
def test_tests_of_coded_texts_follow_each_outer_item(hooks, inner_rows, outer_rows, shape, pair):
    recs = Records(inner_rows, outer_rows, [])
    for _ in check_everywhere(hooks, recs, lambda c: nested(shape, "resources", "entities", c, pair)):
        pass


def attributes(**members):
    return {m: members.get(m, MISSING) for m in MEMBERS}


# Every case that ever failed: (records, shape, outer kind, inner kind).
FOUND = [
    (Records([("E0", attributes(a=True))], [], [("F0", attributes(a="b")), ("F1", attributes(a=2))]),
     ("Exists", "ForAll", "Equal", "a", "a"), "flows", "entities"),
    (Records([("Hub", attributes())], [], [("F0", attributes()), ("F1", attributes(site=1))]),
     ("ForAll", "Exists", "Equal", "name", "site"), "flows", "entities"),
    (Records([("Hub", attributes())], [], [("F0", attributes(site=1)), ("F1", attributes())]),
     ("ForAll", "Exists", "Equal", "name", "site"), "flows", "entities"),
    (Records([("E0", attributes(site="a")), ("E1", attributes(site=1))], [],
             [("F0", attributes(site="a")), ("F1", attributes(site=1))]),
     ("Exists", "Exists", "Equal", "site", "site"), "flows", "entities"),
    (Records([], [("R0", attributes(a=False)), ("R1", attributes(a=-2))], []),
     ("ForAll", "Exists", "Equal", "a", "a"), "resources", "resources"),
    (Records([("E0", attributes()), ("E1", attributes(a=5))], [("R0", attributes(a="x"))], []),
     ("Exists", "ExistsUnique", "NotEqual", "a", "a"), "entities", "resources"),
    (Records([("E0", attributes()), ("E1", attributes(a=5))], [("R0", attributes(a="x"))], []),
     ("Exists", "ExistsUnique", "GreaterThan", "a", "a"), "entities", "resources"),
    (Records([("E0", attributes()), ("E1", attributes(a="alpha")), ("E2", attributes()), ("E3", attributes())],
             [("R0", attributes(a="Beta")), ("R1", attributes(a="alpha"))], []),
     ("Exists", "ExistsUnique", "Equal", "a", "a"), "resources", "entities"),
    (Records([("Hub", attributes())], [("Steel", attributes()), ("R0", attributes(site=0))], []),
     ("ForAll", "ForAll", "Equal", "name", "site"), "resources", "entities"),
]


@pytest.mark.parametrize("recs, shape, outer, inner", FOUND)
@pytest.mark.parametrize("pair", ["inner first", "outer first"])
def test_nested_comparisons_found_failing(hooks, recs, shape, outer, inner, pair):
    for _ in check_everywhere(hooks, recs, lambda c: nested(shape, outer, inner, c, pair)):
        pass


def test_the_found_cases_give_what_the_expansion_gives():
    # The outcomes the reproducers must come to, in two- and three-valued
    # logic, whatever the path.
    expected = [(False, False), (("error", "Expected boolean literal, got: null"), False),
                (("error", "Expected boolean literal, got: null"), False), (True, True), (True, True),
                (True, True), (("error", "Left operand is not numeric"),) * 2, (True, True),
                (("error", "Expected boolean literal, got: null"), False)]
    for (recs, shape, outer, inner), want in zip(FOUND, expected):
        got = []
        for three_valued in (False, True):
            g = recs.graph()
            g.set_evaluation_mode(three_valued)
            r = outcome(lambda: g.evaluate_policy(policy(nested(shape, outer, inner, graph_collection,
                                                                "inner first"))))
            got.append(("error", r[1].removeprefix("Policy evaluation error: ")) if r[0] == "error" else r[1])
        assert tuple(got) == want, (shape, outer, inner)


def aggregation(function, collection, field, filter=None):
    return {"Aggregation": {"function": function, "collection": collection, "field": field, "filter": filter}}


def sums(kind, collection):
    """The aggregations of member "a" whose value is a decimal sum, alone,
    filtered, grouped and as a comprehension."""
    name = ITEM_NAME[kind] if collection.get("Variable") else "item"
    keep = binary("NotEqual", mem(name, "site"), lit("skip"))
    comprehension = {"AggregationComprehension": {"function": "Sum", "variable": "x", "collection": collection,
                                                  "window": None, "predicate": lit(True),
                                                  "projection": mem("x", "a"), "target_unit": None}}
    return [binary("GreaterThan", aggregation("Sum", collection, "a"), lit(0)),
            binary("LessThan", aggregation("Avg", collection, "a"), lit(0)),
            binary("GreaterThan", aggregation("Sum", collection, "a", keep), lit(0)),
            binary("GreaterThan", comprehension, lit(0)),
            {"GroupBy": {"variable": "g", "collection": collection, "key": mem("g", "site"), "filter": None,
                         "condition": binary("GreaterThan", aggregation("Sum", var("g"), "a"), lit(0))}}]


def sums_against_the_reference(hooks, recs, which):
    """Sum shape `which` over the records' entities in both logics, held to
    the expansion; yields each graph and its outcome."""
    for three_valued in (False, True):
        g = recs.graph()
        g.set_evaluation_mode(three_valued)
        text = policy(sums("entities", var("entities"))[which])
        got = outcome(lambda: g.evaluate_policy(text))
        assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
        yield g, got


@settings(max_examples=300, deadline=None, derandomize=True,
          suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])
@given(recs=st.builds(Records, st.lists(st.fixed_dictionaries({"a": st.sampled_from(EDGES + [MISSING, "x", 1, -1]),
                                                                "site": st.sampled_from(["p", "skip", MISSING])}),
                                        max_size=5).map(lambda a: [(f"E{i}", x) for i, x in enumerate(a)]),
                      st.just([]), st.just([])), which=st.integers(0, 4))
def test_sums_at_the_edges_of_the_decimal_range_follow_the_reference(hooks, recs, which):
    for g, got in sums_against_the_reference(hooks, recs, which):
        array_text = policy(sums("entities", lit(recs.items("entities")))[which])
        assert outcome(lambda: g.evaluate_policy(array_text)) == got


# A sum whose running total leaves the decimal range and comes back, or
# reaches its edge exactly, at either side of a block boundary.
@pytest.mark.parametrize("size", [511, 512, 513])
@pytest.mark.parametrize("tail", [[7.92281625142643e28, 10 ** 15, -(10 ** 15)],
                                  ["79228162514264337593543950335", 1, -1],
                                  ["79228162514264337593543950334", 1, -1],
                                  # Room for ten: eleven out and back is an error.
                                  ["79228162514264337593543950325", 11, -11],
                                  ["79228162514264337593543950325", 3, 7, -10],
                                  ["-79228162514264337593543950335", -1, 1],
                                  ["7922816251426433759354395033.4", 1, -1],
                                  [2 ** 53 + 1, 2 ** 53 - 1, 0.5]])
@pytest.mark.parametrize("which", range(5))
def test_sums_across_blocks_report_the_first_overflow(hooks, size, tail, which):
    head = [(f"E{i}", attributes(a=i % 3, site="p")) for i in range(size - len(tail))]
    recs = Records(head + [(f"T{i}", attributes(a=v, site="p")) for i, v in enumerate(tail)], [], [])
    for _, got in sums_against_the_reference(hooks, recs, which):
        if which == 0 and tail[0] == 7.92281625142643e28:
            assert got == ("error", "Policy evaluation error: Number exceeds maximum value that can be represented.")


def test_sums_over_flow_quantities_report_the_first_overflow(hooks):
    g = mq.Graph()
    steel, hub = mq.Resource("Steel", "kg"), mq.Entity("Hub")
    g.add_resource(steel)
    g.add_entity(hub)
    for q in [7.92281625142643e28, 1e15, -1e15]:
        g.add_flow(mq.Flow(steel.id, hub.id, hub.id, q))
    overflow = ("error", "Policy evaluation error: Number exceeds maximum value that can be represented.")
    comprehension = {"AggregationComprehension": {"function": "Sum", "variable": "x", "collection": var("flows"),
                                                  "window": None, "predicate": lit(True),
                                                  "projection": mem("x", "quantity"), "target_unit": None}}
    for shape in [binary("GreaterThan", aggregation("Sum", var("flows"), "quantity"), lit(0)),
                  binary("GreaterThan", aggregation("Avg", var("flows"), "quantity"), lit(0)),
                  binary("GreaterThan", comprehension, lit(0))]:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            text = policy(shape)
            assert outcome(lambda: g.evaluate_policy(text)) == overflow
            assert outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)) == overflow


# Groups of one grouping whose values meet the edge of the decimal range in
# their own orders. A group folds the integers a column holds apart from
# other values until it meets one of those (or its sum passes 64 bits); each
# group keeps its own first error, and the first group in order whose
# condition fails or errs decides.
GROUP_EDGES = [7.92281625142643e28, -7.92281625142643e28, 10 ** 15, -(10 ** 15), 2 ** 53, -(2 ** 53), 1, 2.5]


def keyed_graph(kind, rows):
    """Entities holding `a`, or flows whose quantity is `a`, each keyed by `k`."""
    g = mq.Graph()
    steel, hub = mq.Resource("Steel", "kg"), mq.Entity("Hub")
    # Every record keyed, so that keys are read from their column; the hub
    # holds no value.
    hub.set_attribute("k", "hub")
    g.add_resource(steel)
    g.add_entity(hub)
    for i, (key, value) in enumerate(rows):
        element = mq.Entity(f"E{i}") if kind == "entities" else mq.Flow(steel.id, hub.id, hub.id, float(value))
        if kind == "entities":
            element.set_attribute("a", value)
        element.set_attribute("k", key)
        (g.add_entity if kind == "entities" else g.add_flow)(element)
    return g


def keyed_groupings(kind):
    field = "a" if kind == "entities" else "quantity"
    item = "item"
    over = {f: aggregation(f, var("g"), field) for f in ["Sum", "Avg", "Min", "Max"]}
    tests = [binary(op, over[f], lit(0)) for f in over for op in ["GreaterThan", "LessThan"]]
    tests += [binary("GreaterThan", aggregation("Sum", var("g"), field, binary("NotEqual", mem(item, field), lit(1))),
                     lit(0)),
              binary("And", binary("GreaterThan", over["Max"], lit(0)), binary("GreaterThan", over["Sum"], lit(0)))]
    return [{"GroupBy": {"variable": "g", "collection": var(kind), "key": mem("g", "k"), "filter": None,
                         "condition": t}} for t in tests]


@pytest.mark.parametrize("kind", ["entities", "flows"])
@pytest.mark.parametrize("seed", range(24))
def test_group_sums_at_the_edges_keep_each_groups_first_error(hooks, kind, seed):
    rng = random.Random(seed)
    rows = [(rng.choice("pqr"), rng.choice(GROUP_EDGES)) for _ in range(rng.randint(2, 12))]
    assert_each_agrees(hooks, keyed_graph(kind, rows), keyed_groupings(kind), rows)


@pytest.mark.parametrize("kind", ["entities", "flows"])
@pytest.mark.parametrize("tail", [[], [2.5], [-(2 ** 53)] * 3, [7.92281625142643e28]], ids=str)
def test_group_sums_of_integers_past_64_bits_stay_exact(hooks, kind, tail):
    # 1,100 integers of 2^53 pass 2^63 at the 1,025th in group p, then the
    # tail; group q's come and go around zero.
    rows = [("p", 2 ** 53)] * 1100 + [("q", (-1) ** i * 2 ** 53) for i in range(1101)] + [("p", v) for v in tail]
    g = keyed_graph(kind, rows)
    field = "a" if kind == "entities" else "quantity"
    total = float(1100 * 2 ** 53)
    shapes = keyed_groupings(kind) + [
        {"GroupBy": {"variable": "g", "collection": var(kind), "key": mem("g", "k"), "filter": None,
                     "condition": binary(op, aggregation(f, var("g"), field), lit(value))}}
        for f, value in [("Sum", total), ("Sum", 2.0 ** 53), ("Avg", 2.0 ** 53), ("Sum", 9.9e18)]
        for op in ["GreaterThanOrEqual", "LessThanOrEqual", "Equal"]]
    assert_each_agrees(hooks, g, shapes, tail)


def grouping(filter, key):
    return {"GroupBy": {"variable": "g", "collection": var("entities"), "key": key, "filter": filter,
                        "condition": lit(True)}}


@pytest.mark.parametrize("first", [0, 1])
def test_a_grouping_filters_every_item_before_it_reads_a_key(hooks, first):
    rows = [("E0", {"tag": 8, "k": [1]}), ("E1", {"tag": "x"})]
    rows = rows[first:] + rows[:first]
    recs = Records(rows, [], [])
    for three_valued in (False, True):
        g = recs.graph()
        g.set_evaluation_mode(three_valued)
        for key in [mem("g", "k"), binary("Plus", mem("g", "k"), lit(1))]:
            text = policy(grouping(binary("LessThan", mem("g", "tag"), lit(1000)), key))
            want = ("error", "Policy evaluation error: Left operand is not numeric")
            assert outcome(lambda: g.evaluate_policy(text)) == want
            assert outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)) == want


# Group keys of every scalar type in one member: numbers that print alike or
# apart (1 and 1.0, -0.0 and 0, 2^53 and 2^53 + 1, a double past 2^53, the
# 64-bit limits, 1e300), texts that spell them, bools, null and a missing
# key, each held twice, by records in a drawn order.
SCALAR_KEYS = [MISSING, None, "null", True, "true", False, 0, 0.0, -0.0, "0", "-0", 1, 1.0, "1", "1.0",
               2 ** 53, 2 ** 53 + 1, 9007199254740993.0, 2 ** 64 - 1, -(2 ** 63), 1e300, "1e+300", 2.5, "2.50",
               "79228162514264337593543950335", "a"]


def scalar_keyed(kind, seed, filtered=()):
    """Each key of SCALAR_KEYS held by two records of `kind` numbered by `n`
    (the first copies 0 to 25, in order; the second in a drawn order), each
    with a number `tag`, a text where `filtered` names its `n`."""
    rng = random.Random(seed)
    second = list(range(len(SCALAR_KEYS)))
    rng.shuffle(second)
    rows = []
    for n, key in enumerate(list(range(len(SCALAR_KEYS))) + second):
        rows.append((f"R{n}", {"k": SCALAR_KEYS[key], "n": n, "tag": "x" if n in filtered else n % 7}))
    head = rng.randrange(len(rows))
    rows = rows[head:] + rows[:head]
    return Records(*[rows if k == kind else [] for k in KINDS])


def item_is(n):
    return binary("Equal", mem("item", "n"), lit(n))


# The member, read from its column, and the same member named as a dotted
# variable, which the walk evaluates item by item.
KEYS = [mem("g", "k"), var("g.k")]


def keyed_by_k(kind, condition, filter=None, key=KEYS[0]):
    return {"GroupBy": {"variable": "g", "collection": var(kind), "key": key, "filter": filter,
                        "condition": condition}}


@pytest.mark.parametrize("key", KEYS, ids=["member", "dotted"])
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("seed", range(3))
def test_groups_of_scalar_keys_are_those_of_the_reference(hooks, kind, seed, key):
    # Whether record b shares record a's group, for every first copy a and
    # second copy b; and which of the two groups comes first, where a's
    # group fails on a text and b's is false. With a filter that drops the
    # tags below 2 the groups form among the kept records, in their order.
    g = scalar_keyed(kind, seed).graph()
    size = len(SCALAR_KEYS)
    count = {"Aggregation": {"function": "Count", "collection": var("g"), "field": None, "filter": None}}
    fails = binary("GreaterThan", aggregation("Sum", var("g"), "k"), lit(0))
    shapes = []
    for a in range(size):
        for b in range(size, 2 * size):
            holds_a = binary("GreaterThan", aggregation("Count", var("g"), None, item_is(a)), lit(0))
            holds_b = binary("GreaterThan", aggregation("Count", var("g"), None, item_is(b)), lit(0))
            shapes.append(keyed_by_k(kind, binary("Or", {"Unary": {"op": "Not", "operand": holds_a}}, holds_b),
                                     key=key))
            shapes.append(keyed_by_k(kind, binary("And", {"Unary": {"op": "Not", "operand": holds_b}},
                                                  binary("Or", {"Unary": {"op": "Not", "operand": holds_a}}, fails)),
                                     binary("GreaterThanOrEqual", mem("g", "tag"), lit(2 if b % 3 else 0)), key))
    shapes += [keyed_by_k(kind, binary("LessThan", count, lit(limit)), filter, key)
               for limit in [2, 3, 4] for filter in [None, binary("GreaterThan", mem("g", "tag"), lit(3))]]
    assert_each_agrees(hooks, g, shapes, kind, seed)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("filtered", [(), (0,), (51,), (7, 30)], ids=str)
@pytest.mark.parametrize("refused", [[1], {"k": 1}, MISSING], ids=str)
@pytest.mark.parametrize("at", [0, 25, 51])
@pytest.mark.parametrize("key", KEYS, ids=["member", "dotted"])
def test_scalar_keys_beside_an_array_or_object_key_keep_the_reference_errors(hooks, kind, filtered, refused, at, key):
    # A key that is an array or an object is an error, and a filter's error
    # anywhere comes before it; a filter that keeps every record reads every
    # key, and one that drops the refused key's record leaves no error.
    recs = scalar_keyed(kind, at, filtered)
    for row in recs.records[kind]:
        if row[1]["n"] == at and refused is not MISSING:
            row[1]["k"] = refused
    g = recs.graph()
    count = {"Aggregation": {"function": "Count", "collection": var("g"), "field": None, "filter": None}}
    shapes = [keyed_by_k(kind, binary("GreaterThan", count, lit(0)), filter, key)
              for filter in [None, binary("LessThan", mem("g", "tag"), lit(1000)),
                             binary("NotEqual", mem("g", "n"), lit(at))]]
    assert_each_agrees(hooks, g, shapes, kind, filtered, refused, at)


def test_more_groups_than_a_block_counts_follow_the_reference(hooks):
    # 70,000 number keys, each held as an integer and later as its text or
    # its double: the groups and their order as the reference makes them,
    # read from the column and item by item.
    size = 70_000
    g = mq.Graph()
    for i in range(2 * size):
        k = (i * 7919) % size if i < size else i - size
        e = mq.Entity(f"E{i}")
        e.set_attribute("k", k if i < size or k % 3 == 0 else float(k) if k % 3 == 1 else str(k))
        e.set_attribute("n", i)
        e.set_attribute("m", k % 3)
        g.add_entity(e)
    count = {"Aggregation": {"function": "Count", "collection": var("g"), "field": None, "filter": None}}
    least_m = aggregation("Min", var("g"), "m")
    # Holds only where an integer and its text share a group and its
    # double is apart.
    shapes = [keyed_by_k("entities", binary("Or", binary("Equal", count, lit(2)), binary("Equal", least_m, lit(1)))),
              keyed_by_k("entities", binary("Or", binary("Equal", count, lit(1)), binary("NotEqual", least_m, lit(1)))),
              keyed_by_k("entities", binary("LessThanOrEqual", count, lit(1))),
              keyed_by_k("entities", binary("LessThan", aggregation("Sum", var("g"), "n"), lit(3 * size - 3)),
                         binary("GreaterThan", mem("g", "n"), lit(5)))]
    shapes += [dict(shape, GroupBy=dict(shape["GroupBy"], key=KEYS[1])) for shape in shapes]
    g.set_evaluation_mode(False)
    for shape in shapes:
        text = policy(shape)
        assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("quantifier", ["ForAll", "Exists"])
@pytest.mark.parametrize("test", ["Equal", "NotEqual"])
def test_joins_on_scalar_keys_look_up_only_texts(hooks, seed, quantifier, test):
    # Entities named as the texts of keys; a resource's site is a number, a
    # bool, null or missing beside texts that spell those, in a drawn order:
    # a site that only prints as an entity's name matches none.
    rng = random.Random(seed)
    sites = SCALAR_KEYS * 2
    rng.shuffle(sites)
    recs = Records([(name, {}) for name in ["1", "1.0", "true", "null", "0", "2.5", "a"]],
                   [(f"R{i}", {"site": site}) for i, site in enumerate(sites)], [])
    g = recs.graph()
    shapes = [{"Quantifier": {"quantifier": outer, "variable": "r", "collection": var("resources"),
                              "condition": {"Quantifier": {"quantifier": quantifier, "variable": "e",
                                                           "collection": var("entities"),
                                                           "condition": binary(test, mem("e", "name"),
                                                                               mem("r", "site"))}}}}
              for outer in ["ForAll", "Exists"]]
    shapes += [{"Aggregation": {"function": "Count", "collection": var("resources"), "field": None,
                                "filter": {"Quantifier": {"quantifier": quantifier, "variable": "e",
                                                          "collection": var("entities"),
                                                          "condition": binary(test, mem("e", "name"),
                                                                              mem("resource", "site"))}}}}]
    shapes[-1] = binary("Equal", shapes[-1], lit(sum(1 for s in sites if isinstance(s, str))))
    assert_each_agrees(hooks, g, shapes, seed, sites)
