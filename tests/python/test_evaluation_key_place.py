"""A walk whose condition reads its item only through one keyed part (a
quantifier, or an aggregation or comprehension compared with a value read
directly) whose key test reads the item's key, and parts walking nothing:
the part's expansion is kept by where the item's key falls in the part's
key index (and what its parts on the names around expand to), each
item's decision made from it and the other parts. Every answer must be
the expansion's, errors and which comes first included: keys of every
kind (null, missing, 1 and 1.0, "1", true, arrays, objects, integers past
2^53), levels that fail to sum at some places, parts beside that fail or
read no number, in both record orders and both logics."""
import marrowquill as mq
import pytest

from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import MISSING, q, work_of


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


BIG = 2 ** 53 + 1
ENTITY_KEYS = ["a", 1, None, "b", 1.0, "a", [1], {"a": 1}, MISSING, "1", True, BIG, float(2 ** 53), "c"]
# Levels of numbers, decimals and one text, which a sum or an order fails
# to read: a keyed part's error stands at the places whose records hold it.
LEVELS = [0, 1, 2.5, 3, -1, 1, 2, 0.25, 4, 1, 2, 3, 5, "x"]
# A member of the flow holding every kind, numbers past 2^53 and alike
# ones written apart, compared with a keyed part.
RANKS = [1, None, 2, "1", 1.0, True, MISSING, 0, BIG, float(2 ** 53), -0.0, [1], 2.5, {"a": 1}, 3, "x"]
FLOW_KEYS = [
    ("every kind", ["a", None, 1, "zz", "b", None, 1.0, "a", "1", True, 1, [1], MISSING, {"a": 1}, [1], MISSING,
                    BIG, float(2 ** 53), 2 ** 53, "c", "c"]),
    ("texts", ["a", "b", "a", "zz", "b", "a", "1", "c", "yy"]),
    ("numbers alike", [1, 1.0, 1, True, "1", 1.0]),
    ("no entity's key and null", ["zz", None, "a", MISSING, "zz", None, "yy"]),
]


def key_graph(entity_keys, levels, flow_keys):
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids = []
    for i, (key, level) in enumerate(zip(entity_keys, levels)):
        e = mq.Entity(f"E{i}")
        if key is not MISSING:
            e.set_attribute("k", key)
        e.set_attribute("level", level)
        g.add_entity(e)
        ids.append(e.id)
    for i, key in enumerate(flow_keys):
        f = mq.Flow(steel.id, ids[i % len(ids)], ids[-1], float(i % 5 + 1))
        f.set_attribute("lane", "ab"[i % 2])
        rank = RANKS[i % len(RANKS)]
        if rank is not MISSING:
            f.set_attribute("rank", rank)
        if key is not MISSING:
            f.set_attribute("k", key)
        g.add_flow(f)
    return g


def graphs(flow_keys, levels=LEVELS):
    return [key_graph(ENTITY_KEYS[::order], levels[::order], flow_keys[::order]) for order in (1, -1)]


def aggregation(function, filter, field="level"):
    return {"Aggregation": {"function": function, "collection": var("entities"),
                            "field": None if function == "Count" else field, "filter": filter}}


def comprehension(function, predicate, projection):
    return {"AggregationComprehension": {"function": function, "variable": "c", "collection": var("entities"),
                                         "window": None, "predicate": predicate, "projection": projection,
                                         "target_unit": None}}


def key(item="entity", test="Equal", swapped=False):
    sides = (mem(item, "k"), mem("f", "k"))
    return binary(test, *(sides[::-1] if swapped else sides))


def forall(condition, quantifier="ForAll"):
    return q(quantifier, "f", "flows", condition)


def grouped(condition, filter=None, by="level"):
    return {"GroupBy": {"variable": "g", "collection": var("entities"), "filter": filter, "key": mem("g", by),
                        "condition": condition}}


def of_group(function, filter, field="level"):
    return {"Aggregation": {"function": function, "collection": var("g"),
                            "field": None if function == "Count" else field, "filter": filter}}


def summed(projection, predicate=None, function="Sum"):
    """A comprehension over the flows (named f) projecting `projection`."""
    return {"AggregationComprehension": {"function": function, "variable": "f", "collection": var("flows"),
                                         "window": None, "predicate": predicate or lit(True),
                                         "projection": projection, "target_unit": None}}


QUANTIFIERS = ("ForAll", "Exists", "ExistsUnique")

# Filters whose key test reads the flow's key: `=`, `!=`, under NOT, with
# a part on the record alone (in an AND or an OR) or on the flow alone.
FILTERS = [
    key(),
    key(test="NotEqual", swapped=True),
    NOT(key(test="NotEqual")),
    binary("Or", key(), binary("GreaterThanOrEqual", mem("entity", "level"), lit(2))),
    binary("And", key(test="NotEqual"), binary("GreaterThan", mem("f", "quantity"), lit(2))),
    binary("Or", key(), binary("Equal", mem("f", "lane"), lit("a"))),
    binary("And", key(), binary("GreaterThan", mem("f", "lane"), lit(1))),
]

# (label, policies): each must answer as the reference and take ByKeyPlace.
SHAPES = [
    ("an aggregation beside the flow's quantity", [
        forall(binary(op, aggregation(function, filter), mem("f", "quantity")), quantifier)
        for function in ("Count", "Sum", "Min", "Max", "Avg")
        for op, filter, quantifier in [("GreaterThanOrEqual", FILTERS[0], "ForAll"),
                                       ("LessThan", FILTERS[1], "Exists"),
                                       ("GreaterThan", FILTERS[2], "ExistsUnique"),
                                       ("LessThanOrEqual", FILTERS[3], "ForAll"),
                                       ("NotEqual", FILTERS[4], "Exists")]]),
    ("an aggregation beside a literal, a member no flow holds, and a text", [
        forall(binary(op, left, right), quantifier)
        for quantifier in QUANTIFIERS
        for op, left, right in [("LessThan", lit(1), aggregation("Count", FILTERS[5])),
                                ("Equal", aggregation("Sum", FILTERS[0]), lit(1)),
                                ("GreaterThan", aggregation("Max", FILTERS[1]), mem("f", "absent")),
                                ("GreaterThan", aggregation("Count", FILTERS[6]), mem("f", "lane")),
                                ("Equal", mem("f", "lane"), aggregation("Min", FILTERS[3]))]]),
    ("a comprehension counting or summing", [
        forall(binary(op, comprehension(function, filter, projection), right), quantifier)
        for quantifier in QUANTIFIERS
        for function, filter, projection, op, right in [
            ("Count", key("c"), lit(1), "GreaterThanOrEqual", lit(1)),
            ("Sum", key("c", "NotEqual"), binary("Multiply", mem("c", "level"), lit(2)), "GreaterThan",
             mem("f", "quantity")),
            ("Sum", binary("And", key("c"), binary("GreaterThan", mem("c", "level"), lit(0))), mem("c", "level"),
             "LessThan", lit(3)),
            ("Max", binary("Or", key("c", swapped=True), binary("LessThan", mem("f", "quantity"), lit(2))),
             mem("c", "level"), "Equal", lit(2)),
            ("Avg", key("c"), mem("c", "level"), "GreaterThanOrEqual", mem("f", "quantity")),
        ]]),
    # Past a place's first flow, the part kept there is compared with the
    # flow's member as the comparison folds them: on either side, every
    # kind of member, errors of the part or of the comparison.
    ("the part compared with a member of the flow, on either side", [
        forall(binary(op, part, mem("f", member)) if part_left else binary(op, mem("f", member), part), quantifier)
        for quantifier in QUANTIFIERS
        for op in ("LessThan", "GreaterThanOrEqual", "Equal", "NotEqual")
        for part_left in (True, False)
        for part, member in [(aggregation("Count", FILTERS[0]), "rank"), (aggregation("Sum", FILTERS[1]), "rank"),
                             (comprehension("Max", key("c"), mem("c", "level")), "quantity"),
                             (aggregation("Min", FILTERS[3]), "lane"), (aggregation("Count", FILTERS[2]), "absent")]]),
    ("a keyed part under ANDs, ORs and NOTs beside parts on the flow", [
        forall(condition, quantifier)
        for quantifier in QUANTIFIERS
        for condition in [
            binary("And", binary("GreaterThanOrEqual", aggregation("Count", FILTERS[0]), lit(1)),
                   binary("Equal", mem("f", "lane"), lit("a"))),
            binary("Or", NOT(binary("GreaterThan", aggregation("Sum", FILTERS[1]), lit(2))),
                   binary("GreaterThan", mem("f", "quantity"), lit(3))),
            binary("And", binary("GreaterThan", mem("f", "absent"), lit(0)),
                   binary("Equal", aggregation("Count", FILTERS[2]), lit(0))),
            binary("Or", binary("GreaterThan", mem("f", "lane"), lit(1)),
                   binary("LessThan", comprehension("Count", key("c"), lit(1)), lit(2))),
            binary("And", binary("GreaterThanOrEqual", comprehension("Sum", key("c"), mem("c", "level")),
                                 mem("f", "quantity")), lit(True)),
            NOT(binary("And", q("Exists", "e", "entities", binary("And", key("e"), binary(
                "GreaterThan", mem("e", "level"), lit(1)))), binary("LessThan", mem("f", "quantity"), lit(4)))),
            # A key test on another member of the flow, its lane.
            binary("GreaterThan", aggregation("Count", binary("Equal", mem("entity", "k"), mem("f", "lane"))),
                   mem("f", "quantity")),
        ]]),
]


# A comprehension over the flows whose projection is the keyed part: its
# value kept for each place. Each compared with every value it could take.
def each_value(expression):
    return [binary("Equal", expression, lit(c)) for c in (0, 1, 2, 3, 4, 6, 8, 10.5, 12)] + \
        [binary("GreaterThan", expression, lit(-1))]


SHAPES += [
    # A grouping reading the flow only through key tests on its key: in a
    # quantifier over a group, a group's aggregation, the grouping's filter.
    ("a grouping keyed by the flow", [
        forall(condition, quantifier)
        for quantifier in QUANTIFIERS
        for condition in [
            grouped(q("Exists", "i", var("g"), key("i", "NotEqual"))),
            grouped(q("ForAll", "i", var("g"), binary("Or", key("i", "NotEqual"), binary(
                "GreaterThan", mem("i", "level"), lit(1))))),
            grouped(binary("GreaterThanOrEqual", of_group("Count", key("item")), lit(1))),
            grouped(binary("GreaterThan", of_group("Sum", key("item", "NotEqual", swapped=True)), lit(2))),
            grouped(binary("GreaterThan", of_group("Count", None), lit(1)), filter=key("g")),
            grouped(binary("LessThan", of_group("Sum", None), lit(3)), filter=NOT(key("g", "NotEqual")), by="k"),
            binary("And", grouped(q("Exists", "i", var("g"), key("i"))),
                   binary("GreaterThan", mem("f", "quantity"), lit(2))),
            binary("Or", NOT(grouped(binary("Equal", of_group("Count", key("item")), lit(0)))),
                   binary("Equal", mem("f", "lane"), lit("a"))),
        ]]),
    ("a comprehension projecting a keyed count", each_value(summed(comprehension("Count", key("c"), lit(1))))),
    ("a comprehension projecting a keyed sum, filtered",
     each_value(summed(aggregation("Sum", FILTERS[1]), binary("GreaterThan", mem("f", "quantity"), lit(2))))),
    ("a comprehension projecting keyed sums that fail at places",
     each_value(summed(aggregation("Sum", FILTERS[0]))) + each_value(summed(aggregation("Max", FILTERS[3])))),
    ("a comprehension counting keyed averages", each_value(summed(comprehension(
        "Avg", key("c", "NotEqual"), mem("c", "level")), function="Count"))),
]


def assert_as_the_reference(hooks, graphs_, expressions, label, routes=None):
    """Each expression on each graph, in both logics, answers as the
    expansion; `routes(g, text, expression)` checks the route taken."""
    for g in graphs_:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            for expression in expressions:
                text = policy(expression)
                assert outcome(lambda: g.evaluate_policy(text)) == \
                    outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, three_valued, expression)
                if routes:
                    routes(g, text, expression)


@pytest.mark.parametrize("label, policies", SHAPES, ids=[s[0] for s in SHAPES])
@pytest.mark.parametrize("keys_label, flow_keys", FLOW_KEYS, ids=[k[0] for k in FLOW_KEYS])
def test_a_keyed_part_kept_by_key_place_answers_as_the_reference(hooks, label, policies, keys_label, flow_keys):
    def taken(g, text, expression):
        routes = {w for _, w in hooks.evaluation_trace(g, text)["routes"]}
        assert "ByKeyPlace" in routes, (label, expression, routes)
    assert_as_the_reference(hooks, graphs(flow_keys), policies, (label, keys_label), taken)



# Parts whose condition is the key test alone (however negated) and whose
# value reads none of their records: each place decided as the places
# whose key meets as many records (keys held twice, once, by no record,
# null). Literal projections that fail to sum or divide, numbers past 2^53.
COUNTED = [
    forall(binary(op, part, right), quantifier)
    for quantifier in QUANTIFIERS
    for op, part, right in [
        ("GreaterThanOrEqual", comprehension("Count", key("c"), lit(1)), lit(2)),
        ("Equal", comprehension("Count", key("c", "NotEqual"), lit(1)), lit(11)),
        ("GreaterThan", comprehension("Sum", key("c"), lit("x")), lit(0)),
        ("LessThan", comprehension("Sum", NOT(key("c", "NotEqual")), binary("Divide", lit(1), lit(0))), lit(1)),
        ("Equal", comprehension("Avg", key("c", swapped=True), lit(2.5)), lit(2.5)),
        ("GreaterThan", comprehension("Max", key("c", "NotEqual"), lit(BIG)), lit(2 ** 53)),
        ("Equal", comprehension("Sum", key("c"), lit(BIG)), lit(2 * BIG)),
        ("LessThan", aggregation("Count", key()), lit(2)),
        ("Equal", aggregation("Count", NOT(key(test="NotEqual"))), mem("absent", "x")),
    ]
] + [
    forall(around(part), quantifier)
    for quantifier in ("ForAll", "ExistsUnique")
    for around in (NOT, lambda part: binary("Or", part, lit(False)))
    for part in (q("Exists", "e", "entities", key("e")), q("ExistsUnique", "e", "entities", key("e", "NotEqual")),
                 q("ForAll", "e", "entities", NOT(key("e"))))
]
# Parts whose decision needs more than the count: a projection or a field
# reading the records, a condition with more than the key test.
NOT_COUNTED = [
    forall(binary("GreaterThan", comprehension("Sum", key("c"), mem("c", "level")), lit(2))),
    forall(binary("GreaterThan", aggregation("Sum", key()), lit(2))),
    forall(binary("GreaterThan", comprehension("Count", FILTERS[3], lit(1)), lit(1))),
    forall(binary("GreaterThan", comprehension("Count", key("c"), lit(1)), mem("f", "quantity"))),
]
SAID_COUNTED = "places whose key meets as many records"


def counted_route(hooks, g, text):
    said = [label for label, way in hooks.evaluation_trace(g, text)["routes"] if way == "ByKeyPlace"]
    return bool(said) and SAID_COUNTED in said[0]


@pytest.mark.parametrize("keys_label, flow_keys", FLOW_KEYS, ids=[k[0] for k in FLOW_KEYS])
def test_places_decided_by_their_key_counts_answer_as_the_reference(hooks, keys_label, flow_keys):
    assert_as_the_reference(hooks, graphs(flow_keys), COUNTED + NOT_COUNTED, keys_label)
    g = graphs(flow_keys)[0]
    taken = [counted_route(hooks, g, policy(e)) for e in COUNTED]
    # A key test under NOT is decided per place; a quantifier keyed by the
    # item may be taken by a join instead.
    assert taken[:27] == [i % 9 not in (3, 8) for i in range(27)] and any(taken[27:]), taken
    assert not any(counted_route(hooks, g, policy(e)) for e in NOT_COUNTED)




# The same parts as a comprehension's projection over the flows: each
# place's value made as the places' whose key meets as many records.
# (part, counted)
PROJECTED = [
    (comprehension("Count", key("c"), lit(1)), True),
    (comprehension("Count", key("c", "NotEqual"), lit(1)), True),
    (comprehension("Sum", key("c"), lit("x")), True),
    (comprehension("Sum", key("c"), binary("Divide", lit(1), lit(0))), True),
    (comprehension("Avg", key("c", swapped=True), lit(2.5)), True),
    (comprehension("Max", key("c", "NotEqual"), lit(BIG)), True),
    (comprehension("Sum", key("c"), lit(0.1)), True),
    (aggregation("Count", key()), True),
    (aggregation("Count", NOT(key(test="NotEqual"))), None),
    (comprehension("Sum", key("c"), mem("c", "level")), False),
    (aggregation("Sum", key()), False),
    (comprehension("Count", FILTERS[3], lit(1)), False),
]


@pytest.mark.parametrize("keys_label, flow_keys", FLOW_KEYS, ids=[k[0] for k in FLOW_KEYS])
def test_projections_by_their_key_counts_answer_as_the_reference(hooks, keys_label, flow_keys):
    expressions = [[cmp(summed(part, function=function)) for function, cmp in [
        ("Sum", lambda v: binary("GreaterThan", v, lit(-1))),
        ("Sum", lambda v: binary("Equal", v, lit(2))),
        ("Max", lambda v: binary("GreaterThanOrEqual", v, lit(1))),
        ("Avg", lambda v: binary("LessThan", v, lit(1))),
        ("Count", lambda v: binary("Equal", v, lit(len(flow_keys))))]] for part, _ in PROJECTED]
    assert_as_the_reference(hooks, graphs(flow_keys), sum(expressions, []), keys_label)
    g = graphs(flow_keys)[0]
    for (part, counted), each in zip(PROJECTED, expressions):
        if counted is not None:
            assert counted_route(hooks, g, policy(each[0])) == counted, part


# Groupings reading the flow only as the whole condition of a quantifier or
# a count over a group: places decided alike where their keys' records fall
# in the same groups as many times. Levels of every kind (1, 1.0 and true,
# "1", null, arrays) group the records.
MIXED_LEVELS = [1, 1.0, True, "1", None, 2, 1, "x", 2.0, None, [1], {"a": 1}, 1, True]
GROUPED_COUNTED = [
    forall(condition, quantifier)
    for quantifier in QUANTIFIERS
    for condition in [
        grouped(q("Exists", "i", var("g"), key("i", "NotEqual"))),
        grouped(q("ForAll", "i", var("g"), NOT(key("i")))),
        grouped(q("ExistsUnique", "i", var("g"), key("i", swapped=True)), by="k"),
        grouped(binary("GreaterThanOrEqual", of_group("Count", key("item")), lit(1))),
        grouped(binary("And", q("Exists", "i", var("g"), key("i")), binary(
            "GreaterThan", of_group("Sum", None), lit(2)))),
        grouped(binary("Or", NOT(q("ForAll", "i", var("g"), key("i", "NotEqual"))), binary(
            "Equal", of_group("Count", NOT(key("item", "NotEqual"))), lit(2)))),
        NOT(grouped(binary("LessThan", of_group("Count", key("item", "NotEqual")), lit(3)))),
    ]
]
GROUPED_NOT_COUNTED = [
    forall(grouped(q("Exists", "i", var("g"), binary("Or", key("i", "NotEqual"), binary(
        "GreaterThan", mem("i", "level"), lit(1)))))),
    forall(grouped(binary("GreaterThan", of_group("Sum", key("item", "NotEqual")), lit(2)))),
    forall(grouped(binary("GreaterThan", of_group("Count", None), lit(1)), filter=key("g"))),
    forall(grouped(binary("GreaterThan", of_group("Count", key("item")), mem("f", "quantity")))),
]


@pytest.mark.parametrize("levels", [LEVELS, MIXED_LEVELS], ids=["levels", "mixed levels"])
@pytest.mark.parametrize("keys_label, flow_keys", FLOW_KEYS, ids=[k[0] for k in FLOW_KEYS])
def test_groupings_decided_by_where_their_keys_fall_answer_as_the_reference(hooks, levels, keys_label, flow_keys):
    assert_as_the_reference(hooks, graphs(flow_keys, levels), GROUPED_COUNTED + GROUPED_NOT_COUNTED, keys_label)
    g = graphs(flow_keys, levels)[0]
    assert all(counted_route(hooks, g, policy(e)) for e in GROUPED_COUNTED)
    assert not any(counted_route(hooks, g, policy(e)) for e in GROUPED_NOT_COUNTED)


def own_keys_graph(n, spread):
    """n / 4 entities of their own keys, n flows over all those keys
    (`spread`) or all of one."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids = []
    for i in range(n // 4):
        e = mq.Entity(f"E{i}")
        e.set_attribute("k", f"K{i}")
        e.set_attribute("level", i % 7)
        g.add_entity(e)
        ids.append(e.id)
    for i in range(n):
        f = mq.Flow(steel.id, ids[0], ids[-1], 1.0)
        f.set_attribute("k", f"K{(i * 7) % (n // 4) if spread else 0}")
        g.add_flow(f)
    return g


# Places that meet as many records share one decision: flows over n / 4
# keys held once each walk what flows of one key walk, at n and 4n; a
# decision per place walks once more for every key.
@pytest.mark.parametrize("expression", [COUNTED[0], COUNTED[2], COUNTED[7], COUNTED[28]])
def test_places_meeting_as_many_records_share_one_decision(hooks, expression):
    text = policy(expression)
    for n in (1000, 4000):
        walked = [hooks.evaluation_trace(own_keys_graph(n, spread), text)["work"]["walked"]
                  for spread in (False, True)]
        assert walked[1] - walked[0] <= 5, (n, walked, expression)


# Shapes the route cannot take: the plan leaves them to the way they take
# today, which answers as the reference.
NOT_TAKEN = [
    ("a projection reading the flow",
     [forall(binary("Equal", comprehension("Sum", key("c"), mem("f", "quantity")), lit(c)), quantifier)
      for quantifier in QUANTIFIERS for c in (2, 6)]),
    ("a part on both sides",
     [forall(binary("GreaterThan", aggregation("Count", binary("And", key(), binary(
         "GreaterThanOrEqual", mem("entity", "level"), mem("f", "quantity")))), lit(0)))]),
    ("two keyed parts",
     [forall(binary("Or", binary("GreaterThan", aggregation("Count", key()), lit(1)),
                    binary("GreaterThan", aggregation("Sum", key(test="NotEqual")), lit(1))))]),
    ("a projection whose filter reads the flow beside its key",
     [binary("GreaterThan", summed(aggregation("Count", FILTERS[4])), lit(c)) for c in (0, 5, 20)]),
    ("a grouping reading the flow beside its key",
     [forall(grouped(binary("GreaterThan", of_group("Count", None), lit(0)), filter=binary(
         "GreaterThanOrEqual", mem("g", "level"), mem("f", "quantity"))))]),
    ("a grouping testing two members of the flow",
     [forall(grouped(q("Exists", "i", var("g"), binary("Or", key("i"), binary(
         "Equal", mem("i", "level"), mem("f", "lane"))))))]),
    ("a grouping whose key reads the flow",
     [forall({"GroupBy": {"variable": "g", "collection": var("entities"), "filter": None,
                          "key": binary("Equal", mem("g", "k"), mem("f", "k")),
                          "condition": q("Exists", "i", var("g"), key("i"))}})]),
    # A flow around named `item`, as a group's aggregation names its
    # records: the test reads that flow, no record.
    ("a grouping whose records go by a name bound around",
     [q(quantifier, "item", "flows", forall(grouped(binary("GreaterThanOrEqual", of_group("Count", binary(
         "Equal", mem("item", "k"), mem("f", "k"))), lit(c))), "Exists"))
      for quantifier in ("ForAll", "Exists") for c in (1, 2)]),
    ("an operand read by expanding it",
     [forall(binary("GreaterThanOrEqual", aggregation("Count", key()),
                    binary("Plus", mem("f", "quantity"), lit(1))))]),
]


@pytest.mark.parametrize("label, policies", NOT_TAKEN, ids=[s[0] for s in NOT_TAKEN])
def test_a_shape_the_route_cannot_take_answers_by_its_own_way(hooks, label, policies):
    def not_taken(g, text, expression):
        routes = {w for _, w in hooks.evaluation_trace(g, text)["routes"]}
        assert "ByKeyPlace" not in routes, (label, routes)
    assert_as_the_reference(hooks, graphs(FLOW_KEYS[0][1]), policies, label, not_taken)


def test_the_trace_names_the_route_and_why(hooks):
    g = graphs(FLOW_KEYS[1][1])[0]
    routes = hooks.evaluation_trace(g, policy(forall(binary(
        "GreaterThanOrEqual", aggregation("Count", key()), mem("f", "quantity")))))["routes"]
    said = [label for label, way in routes if way == "ByKeyPlace"]
    assert said and "an aggregation filtered by a key test on the item" in said[0], routes
    routes = hooks.evaluation_trace(g, policy(forall(binary(
        "GreaterThanOrEqual", comprehension("Count", key("c"), lit(1)), lit(0)))))["routes"]
    said = [label for label, way in routes if way == "ByKeyPlace"]
    assert said and "no other part reading the item" in said[0], routes


def many_flows_graph(n, entities=40, quantities=5):
    """`entities` entities of their own keys; n flows, every fifth of an
    entity's key, the rest each of its own key no entity holds."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids = []
    for i in range(entities):
        e = mq.Entity(f"E{i}")
        e.set_attribute("k", f"K{i}")
        e.set_attribute("level", i % 3 + 0.5)
        g.add_entity(e)
        ids.append(e.id)
    for i in range(n):
        f = mq.Flow(steel.id, ids[0], ids[-1], float(i % quantities + 1))
        f.set_attribute("k", f"K{i % entities}" if i % 5 == 0 else f"own{i}")
        g.add_flow(f)
    return g


# (label, policy, how many quantities the flows hold: 0 for one per flow)
GROWTH = [
    ("an aggregation beside the quantity",
     forall(binary("GreaterThanOrEqual", aggregation("Sum", key(test="NotEqual")), mem("f", "quantity"))), 5),
    ("an aggregation beside a quantity of each flow's own",
     forall(binary("GreaterThanOrEqual", aggregation("Sum", key(test="NotEqual")), mem("f", "quantity"))), 0),
    ("a count alone", forall(binary("GreaterThanOrEqual", comprehension("Count", key("c"), lit(1)), lit(0))), 5),
    ("a sum projecting a count", binary("GreaterThan", summed(comprehension("Count", key("c"), lit(1))), lit(-1)), 5),
    ("a quantifier beside the quantity",
     forall(binary("Or", q("Exists", "e", "entities", binary("And", key("e"), binary(
         "GreaterThan", mem("e", "level"), lit(1)))), binary("GreaterThan", mem("f", "quantity"), lit(0)))), 5),
]


# The keyed part is expanded once for each place its key falls at, and each
# decision made once for each place and quantity (while quantities repeat):
# past its own walk and its key's read (and its condition's expansion,
# where its quantity is its own), an added flow reads no record and looks
# up no other key. Expanding each flow's part, or its condition,
# reads the records or looks its key up again for every flow.
@pytest.mark.parametrize("label, expression, quantities", GROWTH, ids=[g[0] for g in GROWTH])
def test_decisions_kept_by_place_read_records_once_per_place(hooks, label, expression, quantities):
    text = policy(expression)
    walked, total = [], []
    for n in (1000, 4000):
        g = many_flows_graph(n, quantities=quantities or n)
        g.set_evaluation_mode(True)
        trace = hooks.evaluation_trace(g, text)
        assert "ByKeyPlace" in {w for _, w in trace["routes"]}
        walked.append(trace["work"]["walked"])
        total.append(work_of(trace))
        assert trace["work"]["looked_up"] <= n + 100, (label, n, trace["work"])
    # A flow of its own quantity expands its condition, the part given;
    # each flow's members read are numbered once beside the graph, which
    # tells flows alike in all of them before any key is placed.
    assert walked[1] - walked[0] <= (3 if quantities else 4) * 3000 + 40, (label, walked)
    assert total[1] <= 4.5 * total[0], (label, total)
