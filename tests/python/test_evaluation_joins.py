"""A quantifier testing one member of its items for equality with one other
value is a join, answered from an index of its collection wherever it
stands: under a quantifier at any depth, in an aggregation's filter, in a
comprehension's predicate, in a grouping's condition. Records whose member
is missing, null, an array or an object, on either side, have their own
places in the index. Each case must give what the expansion gives, in both
logics, and the trace must show that a join's way answered it, not a walk
over the inner collection for each outer item."""
import json
import os

import pytest

import marrowquill as mq
from key_graphs import MISSING, q
from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome

SANITIZED = bool(os.environ.get("MARROWQUILL_SANITIZED"))

# Values a key can hold: texts, numbers that compare alike as doubles or
# apart (1 and 1.0 alike, the text "1" apart), a bool, and the odd kinds.
SCALARS = ["a", "b", 1, 1.0, "1", True]
ODD = {"missing": MISSING, "null": None, "array": [1], "object": {"a": 1}}


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def join(inner, test, outer_use, variable="e"):
    """`inner` e in entities: e.k `test` <outer_use>."""
    return q(inner, variable, "entities", binary(test, mem(variable, "k"), outer_use))


def count_where(collection, filter, function="Count", field=None):
    return {"Aggregation": {"function": function, "collection": var(collection), "field": field, "filter": filter}}


def comprehension(variable, predicate):
    return {"AggregationComprehension": {"function": "Count", "variable": variable, "collection": var("flows"),
                                         "window": None, "predicate": predicate,
                                         "projection": mem(variable, "quantity"), "target_unit": None}}


def grouping(condition):
    return {"GroupBy": {"variable": "g", "collection": var("flows"), "filter": None, "key": mem("g", "lane"),
                        "condition": condition}}


# Each place a join can stand, as a function of the inner quantifier, the
# test and the outer quantifier: (name, expression, the way that answers it).
def places(inner, test, outer):
    positive = binary("GreaterThanOrEqual", count_where("flows", join(inner, test, mem("flow", "k"))), lit(0))
    return [
        ("quantifier", q(outer, "f", "flows", join(inner, test, mem("f", "k"))), "Join"),
        ("two levels down", q(outer, "f", "flows", q("ForAll", "r", "resources", join(inner, test, mem("f", "k")))),
         "Lookup"),
        ("under a join", q(outer, "r", "resources", q(outer, "f", "flows", join(inner, test, mem("f", "k")))),
         "Join"),
        ("array literal", q(outer, "x", lit(["a", 1, None, [1], {"a": 1}, True]), join(inner, test, var("x"))),
         "Lookup"),
        ("aggregation filter", binary("GreaterThan", count_where("flows", join(inner, test, mem("flow", "k"))),
                                      lit(1)), "Lookup"),
        ("sum filter", binary("GreaterThan", count_where("flows", join(inner, test, mem("flow", "k")), "Sum",
                                                         "quantity"), lit(1)), "Lookup"),
        ("comprehension predicate", binary("GreaterThan", comprehension("x", join(inner, test, mem("x", "k"))),
                                           lit(1)), "Lookup"),
        ("grouping condition", grouping(q(outer, "x", var("g"), join(inner, test, mem("x", "k")))), "Lookup"),
        ("grouping aggregation", grouping(binary("GreaterThan", count_where("g", join(inner, test, mem("item", "k"))),
                                                 lit(0))), "Lookup"),
        ("grouping variable", grouping(join(inner, test, mem("g", "k"))), "Lookup"),
        ("under a filter", binary("And", positive, q(outer, "f", "flows", join(inner, test, mem("f", "k")))),
         "Lookup"),
    ]


def join_graph(entity_keys, flow_keys):
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    g.add_resource(mq.Resource("Sand", "kg"))
    ids = []
    for i, key in enumerate(entity_keys):
        e = mq.Entity(f"E{i}")
        if key is not MISSING:
            e.set_attribute("k", key)
        g.add_entity(e)
        ids.append(e.id)
    for i, key in enumerate(flow_keys):
        f = mq.Flow(steel.id, ids[0], ids[-1], float(i + 1))
        f.set_attribute("lane", "ab"[i % 2])
        if key is not MISSING:
            f.set_attribute("k", key)
        g.add_flow(f)
    return g


def assert_joined(hooks, g, shapes, *context, joins=True):
    """Each shape, in both logics, gives what the expansion gives, and (when
    `joins`) every quantifier over the entities was answered by its join's
    way."""
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for name, shape, way in shapes:
            text = policy(shape)
            got = outcome(lambda: g.evaluate_policy(text))
            assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                (*context, name, shape, three_valued)
            routes = [tuple(r) for r in hooks.evaluation_trace(g, text)["routes"]]
            assert not joins or all(w == "Lookup" for n, w in routes if n == "Quantifier e"), (name, routes)
            assert any(w == way for _, w in routes), (name, way, routes)
            assert not any(w == "ItemByItem" for n, w in routes if n in ("Aggregation", "Comprehension x")), \
                (name, routes)


# Each odd kind alone among scalar keys, on the inner side, on the outer
# side, and on both; and every kind mixed on both sides.
GRAPHS = [(f"inner {kind}", SCALARS[:3] + [value] + SCALARS[3:], SCALARS + ["zz"]) for kind, value in ODD.items()] + \
         [(f"outer {kind}", SCALARS, ["a", value, 1.0, "zz", "1"]) for kind, value in ODD.items()] + \
         [(f"both {kind}", ["a", value, 1], [value, "a", 2, True]) for kind, value in ODD.items()] + \
         [("mixed", ["a", MISSING, [1], None, 1, {"a": 1}, "b", [1]], [[1], "a", MISSING, {"a": 1}, None, 1.0, "c"])]


@pytest.mark.parametrize("label, entity_keys, flow_keys", GRAPHS, ids=[g[0] for g in GRAPHS])
def test_joins_with_odd_records_answer_by_lookup_as_the_expansion(hooks, label, entity_keys, flow_keys):
    for order in (1, -1):
        g = join_graph(entity_keys[::order], flow_keys[::order])
        shapes = [(f"{name} {inner} {test} {outer}", shape, way)
                  for inner in ("Exists", "ForAll", "ExistsUnique")
                  for test in ("Equal", "NotEqual")
                  for outer in ("ForAll", "Exists")
                  for name, shape, way in places(inner, test, outer)]
        assert_joined(hooks, g, shapes, label, order)


# Outer keys that group alike (a number, a bool or null and the text that
# names it) but find different records: the inner side holds 1 twice (1 and
# 1.0) and "1" once, so that an ExistsUnique tells them apart.
NAMED_ALIKE = [1, "1", True, "true", None, "null", 2.5, "2.5", "a"]


@pytest.mark.parametrize("order", [1, -1], ids=["as written", "reversed"])
def test_a_join_tells_apart_keys_that_group_alike(hooks, order):
    g = join_graph([1, 1.0, "1", "true", True, True, 2.5, "null", None], NAMED_ALIKE[::order])
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for inner in ("Exists", "ForAll", "ExistsUnique"):
            for test in ("Equal", "NotEqual"):
                for outer in ("ForAll", "Exists", "ExistsUnique"):
                    beside = binary("And", binary(test, mem("e", "k"), mem("f", "k")),
                                    binary("NotEqual", mem("e", "name"), lit("E0")))
                    for name, shape in (("bare", q(outer, "f", "flows", join(inner, test, mem("f", "k")))),
                                        ("beside a part", q(outer, "f", "flows", q(inner, "e", "entities", beside)))):
                        text = policy(shape)
                        assert outcome(lambda: g.evaluate_policy(text)) == \
                            outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                            (name, inner, test, outer, three_valued)
                        routes = [tuple(r) for r in hooks.evaluation_trace(g, text)["routes"]]
                        assert routes[0] == ("Quantifier f", "Join"), (name, routes)


def test_a_join_whose_inner_parts_read_the_outer_item_answers_as_the_expansion(hooks):
    # Flows of one key differ in their lane: a part reading it (alone or
    # beside the inner item) must be decided for each flow, not once for
    # the key's place.
    g = join_graph(["a", "b", "a", None, 1], ["a", "a", "b", "b", None, 1, "a"])
    key = binary("Equal", mem("e", "k"), mem("f", "k"))
    parts = [("on the outer item", binary("Equal", mem("f", "lane"), lit("a"))),
             ("on both", binary("NotEqual", mem("e", "name"), binary("Plus", lit("E"), mem("f", "lane"))))]
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for inner in ("Exists", "ForAll", "ExistsUnique"):
            for outer in ("ForAll", "Exists", "ExistsUnique"):
                for name, part in parts:
                    for condition in (binary("And", key, part), binary("Or", part, key)):
                        text = policy(q(outer, "f", "flows", q(inner, "e", "entities", condition)))
                        assert outcome(lambda: g.evaluate_policy(text)) == \
                            outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                            (name, inner, outer, three_valued)


def test_joins_over_an_empty_collection_expand_to_their_literals(hooks):
    # No entity instance: every join expands to true (ForAll) or false.
    g = join_graph(["a", None], ["a", MISSING, [1]])
    shapes = []
    for inner in ("Exists", "ForAll", "ExistsUnique"):
        for name, shape, way in places(inner, "Equal", "ForAll"):
            text = json.dumps(shape).replace('{"Variable": "entities"}', '{"Variable": "entity_instances"}')
            shapes.append((name, json.loads(text), way))
    assert_joined(hooks, g, shapes)


# Filters and predicates holding quantifiers that are no joins, walked with
# their item bound: a compiled quantifier inside, one whose variable hides
# the item's name, an unknown collection (its error before a missing
# field's), a nested aggregation, a collection named by the item itself.
BOUND_FILTERS = [
    q("Exists", "e", "entities", binary("GreaterThan", mem("e", "k"), mem("flow", "quantity"))),
    q("ForAll", "flow", "entities", binary("Equal", mem("flow", "k"), lit("a"))),
    q("Exists", "e", "nowhere", binary("Equal", mem("e", "k"), mem("flow", "k"))),
    binary("And", q("Exists", "x", lit([1, 2]), binary("Equal", var("x"), mem("flow", "quantity"))),
           binary("GreaterThan", count_where("entities", q("Exists", "y", "flows", binary(
               "Equal", mem("y", "k"), mem("entity", "k")))), lit(1))),
    q("Exists", "x", mem("flow", "k"), binary("Equal", var("x"), lit(1))),
    binary("Or", join("ExistsUnique", "NotEqual", mem("flow", "k")), binary("Contains", mem("flow", "k"), lit("a"))),
]


@pytest.mark.parametrize("index", range(len(BOUND_FILTERS)))
def test_filters_holding_quantifiers_walked_bound_equal_the_expansion(hooks, index):
    condition = BOUND_FILTERS[index]
    comprehended = json.loads(json.dumps(condition).replace('"flow"', '"x2"'))
    shapes = [(f"{function}", binary("GreaterThan", count_where("flows", condition, function, field), lit(0)), "Bound")
              for function, field in [("Count", None), ("Sum", "quantity"), ("Max", None)]]
    shapes.append(("comprehension", binary("GreaterThan", comprehension("x2", comprehended), lit(0)), "Bound"))
    for entity_keys, flow_keys in [(["a", 1, [1]], ["a", MISSING, [1, 2], "b"]), ([None, "a"], [1.0, "a"]),
                                   ([3, 0.5], [2, 1]), ([[1], ["a"]], [[1], MISSING, [2, 1]])]:
        g = join_graph(entity_keys, flow_keys)
        assert_joined(hooks, g, shapes, index, joins=False)


def test_a_join_against_a_use_no_binding_takes_is_no_lookup(hooks):
    # A collection named by a binding is that binding's value, and a test
    # against a member of the quantifier's own item is no join.
    g = join_graph(["a", "b"], ["a", MISSING])
    shapes = [
        q("ForAll", "entities", "flows", join("Exists", "Equal", mem("entities", "k"))),
        q("ForAll", "f", "flows", q("Exists", "e", "entities", binary("Equal", mem("e", "k"), mem("e", "name")))),
        q("ForAll", "f", "flows", q("Exists", "f", "entities", binary("Equal", mem("f", "k"), mem("f", "name")))),
    ]
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for shape in shapes:
            text = policy(shape)
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), shape
            assert "Lookup" not in [w for _, w in hooks.evaluation_trace(g, text)["routes"]], shape


# --------------------------------------------------------------- growth
def growth_graph(n, entity_odd=None, flow_missing_every=None):
    """n flows and n / 4 entities keyed "K<i>"; one entity (the middle one)
    holds `entity_odd` instead, and every `flow_missing_every`-th flow lacks
    its key."""
    sites = n // 4
    keys = [f"K{i}" for i in range(sites)]
    if entity_odd is not None:
        keys[sites // 2] = ODD[entity_odd]
    flow_keys = [MISSING if flow_missing_every and i % flow_missing_every == 0 else f"K{i % sites}"
                 for i in range(n)]
    return join_graph(keys, flow_keys)


GROWTH = [
    ("one entity missing", {"entity_odd": "missing"}, join("Exists", "Equal", mem("f", "k")), "ForAll"),
    ("one entity null", {"entity_odd": "null"}, join("Exists", "Equal", mem("f", "k")), "ForAll"),
    ("one entity array", {"entity_odd": "array"}, join("Exists", "Equal", mem("f", "k")), "ForAll"),
    ("one entity object", {"entity_odd": "object"}, join("Exists", "Equal", mem("f", "k")), "ForAll"),
    ("a tenth of the flows missing", {"flow_missing_every": 10}, join("Exists", "Equal", mem("f", "k")), "ForAll"),
    ("exists_unique in a count's filter", {}, None, None),
    ("two levels down", {"entity_odd": "null"}, q("ForAll", "r", "resources", join("Exists", "Equal", mem("f", "k"))),
     "ForAll"),
]


def growth_shape(condition, outer):
    if condition is None:
        return binary("GreaterThan", count_where("flows", join("ExistsUnique", "Equal", mem("flow", "k"))), lit(0))
    return q(outer, "f", "flows", condition)


def work_of(trace):
    """The records a walk read, indexed, looked up and compared. The hash
    tables' probes are held to their bound by the flooding tests: at a few
    dozen keys a table's doubling alone can make them grow 5 times for 4
    times the keys."""
    return sum(count for name, count in trace["work"].items() if name != "probes")


@pytest.mark.parametrize("label, data, condition, outer", GROWTH, ids=[g[0] for g in GROWTH])
def test_join_work_grows_with_the_records_not_their_pairs(hooks, label, data, condition, outer):
    # Four times the flows and the entities: at most 4.5 times the work
    # (records indexed, values looked up, values compared, items walked),
    # where comparing every pair would take sixteen times.
    n = 400 if SANITIZED else 2000
    text = policy(growth_shape(condition, outer))
    for three_valued in (False, True):
        works, routes = [], []
        for size in (n, 4 * n):
            g = growth_graph(size, **data)
            g.set_evaluation_mode(three_valued)
            trace = hooks.evaluation_trace(g, text)
            assert trace["outcome"] == outcome_text(g, text), (label, size)
            works.append(work_of(trace))
            routes += [w for _, w in trace["routes"]]
        assert works[0] > 0 and works[1] <= 4.5 * works[0], (label, three_valued, works)
        assert "Join" in routes or "Lookup" in routes, (label, routes)


def outcome_text(g, text):
    try:
        r = g.evaluate_policy(text)
    except ValueError as error:
        return "error: " + str(error).removeprefix("Policy evaluation error: ")
    return "unknown" if r.is_satisfied_tristate is None else str(r.is_satisfied_tristate).lower()


# --------------------------------------------------------------- spellings
def negated(e):
    return {"Unary": {"op": "Not", "operand": e}}


def spellings(inner, test, outer):
    """One join spelled with literals that leave a truth value as it is, on
    either side, nested, under a NOT and around the inner quantifier, each
    with the spelling it stands for; and spellings whose literal decides or
    errs instead (`and false`, `or true`, a number), which must still answer
    as the expansion does."""
    key = binary(test, mem("e", "k"), mem("f", "k"))

    def joined(condition, around=lambda x: x):
        return q(outer, "f", "flows", around(q(inner, "e", "entities", condition)))

    bare = joined(key)
    same = [
        ("and true", joined(binary("And", key, lit(True))), bare),
        ("true and", joined(binary("And", lit(True), key)), bare),
        ("or false", joined(binary("Or", key, lit(False))), bare),
        ("nested", joined(binary("Or", lit(False), binary("And", binary("And", key, lit(True)), lit(True)))), bare),
        # NOTs are never folded: a doubled one is a spelling of its own.
        ("under not", joined(negated(binary("And", negated(key), lit(True)))), joined(negated(negated(key)))),
        ("(exists) and true", joined(key, lambda x: binary("And", x, lit(True))), bare),
        ("false or (exists)", joined(key, lambda x: binary("Or", lit(False), x)), bare),
    ]
    other = [
        ("and false", joined(binary("And", key, lit(False)))),
        ("or true", joined(binary("Or", key, lit(True)))),
        ("(exists) or true", joined(key, lambda x: binary("Or", x, lit(True)))),
        ("and a number", joined(binary("And", key, lit(1)))),
        ("a number and true", joined(binary("And", binary("Plus", mem("e", "k"), lit(1)), lit(True)))),
    ]
    return same, other


@pytest.mark.parametrize("label, entity_keys, flow_keys", GRAPHS[-4:], ids=[g[0] for g in GRAPHS[-4:]])
def test_one_join_however_spelled_takes_the_same_route_and_work(hooks, label, entity_keys, flow_keys):
    # A literal that leaves a truth value as it is changes neither the
    # answer nor the way nor the work; one that decides or errs changes the
    # answer as the expansion says.
    g = join_graph(entity_keys, flow_keys)
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for inner in ("Exists", "ForAll", "ExistsUnique"):
            for test in ("Equal", "NotEqual"):
                for outer in ("ForAll", "Exists", "ExistsUnique"):
                    same, other = spellings(inner, test, outer)
                    for name, shape in [(n, s) for n, s, _ in same] + other:
                        text = policy(shape)
                        got = outcome(lambda: g.evaluate_policy(text))
                        assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                            (label, name, inner, test, outer, three_valued)
                    for name, shape, bare in same:
                        # Traced twice: the first evaluation on the graph
                        # also builds the key columns kept beside it.
                        hooks.evaluation_trace(g, policy(bare))
                        base = hooks.evaluation_trace(g, policy(bare))
                        assert [w for _, w in base["routes"]] == ["Join"], base["routes"]
                        trace = hooks.evaluation_trace(g, policy(shape))
                        assert (trace["outcome"], trace["routes"], trace["work"]) == \
                            (base["outcome"], base["routes"], base["work"]), (label, name, inner, test, outer)


# ------------------------------------------- a join beside parts on the item
def beside_item(inner, outer):
    """The join's test among parts that read the inner item alone or no
    binding: under AND, OR and NOT, on the same member, one that errs on
    some records, one that reads nothing."""
    key = binary("Equal", mem("e", "k"), mem("f", "k"))
    unequal = binary("NotEqual", mem("f", "k"), mem("e", "k"))
    named = binary("NotEqual", mem("e", "name"), lit("E1"))
    conditions = [
        ("and a part on the item", binary("And", key, named)),
        ("or a part on the item", binary("Or", unequal, named)),
        ("not, beside a part", negated(binary("And", unequal, negated(named)))),
        ("a part on the same member", binary("And", key, binary("NotEqual", mem("e", "k"), lit("a")))),
        ("a part that errs on texts", binary("And", key, binary("GreaterThan", mem("e", "k"), lit(0)))),
        ("a part reading nothing", binary("Or", binary("Equal", lit(1), lit(2)), key)),
    ]
    lane = binary("NotEqual", mem("e", "lane"), lit("a"))
    return [(name, q(outer, "f", "flows", q(inner, "e", "entities", c))) for name, c in conditions] + \
        [("a self-join", q(outer, "f", "flows", q(inner, "e", "flows", binary("And", key, lane))))]


@pytest.mark.parametrize("label, entity_keys, flow_keys", GRAPHS, ids=[g[0] for g in GRAPHS])
def test_a_join_beside_parts_on_the_inner_item_answers_as_the_expansion(hooks, label, entity_keys, flow_keys):
    # Each outer record is decided by its key's place in the index (a key,
    # null, no record's key), once per place: records of one place must
    # answer alike, whatever kind their keys are, in either order.
    for order in (1, -1):
        g = join_graph(entity_keys[::order], flow_keys[::order])
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            for inner in ("Exists", "ForAll", "ExistsUnique"):
                for outer in ("ForAll", "Exists", "ExistsUnique"):
                    for name, shape in beside_item(inner, outer):
                        text = policy(shape)
                        assert outcome(lambda: g.evaluate_policy(text)) == \
                            outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                            (label, order, three_valued, inner, outer, name)
                        routes = [tuple(r) for r in hooks.evaluation_trace(g, text)["routes"]]
                        assert routes[0] == ("Quantifier f", "Join"), (name, routes)
                        assert routes[1][0].startswith("Quantifier f keyed: "), (name, routes)


def test_a_join_beside_parts_on_the_inner_item_reads_each_record_once(hooks):
    # Four times the flows and entities, each entity its own key: at most
    # 4.5 times the work, where deciding each flow's walk over the entities
    # would take sixteen.
    n = 400 if SANITIZED else 2000
    text = policy(beside_item("Exists", "ForAll")[0][1])
    works = []
    for size in (n, 4 * n):
        g = growth_graph(size, entity_odd="null", flow_missing_every=10)
        trace = hooks.evaluation_trace(g, text)
        assert trace["outcome"] == outcome_text(g, text)
        assert [w for _, w in trace["routes"]][:2] == ["Join", "ByGroup"], trace["routes"]
        works.append(work_of(trace))
    assert works[0] > 0 and works[1] <= 4.5 * works[0], works
