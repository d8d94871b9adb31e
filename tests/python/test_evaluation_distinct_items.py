"""A walk whose condition, filter, predicate or projection walks a
collection and reads its item only through members decides each distinct
value of those members once. Each shape here exposes every item's own
answer (a forall or exists over a few items, an exists_unique over a
count, or a count or sum compared with each number it could be), over flows that repeat keys alike and of kinds
that compare equal (1, 1.0, "1", true), odd keys (missing, null, arrays,
objects), flows holding texts only (told apart by their key column), in
both orders and both logics: each must give what the expansion gives, and
the way that decides per distinct value must be the one taken."""
import marrowquill as mq
import pytest

from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_join_shapes import keyed_graph
from test_evaluation_joins import MISSING, q
from test_binding_calls import load_test_hooks


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def count(collection, filter):
    return {"Aggregation": {"function": "Count", "collection": var(collection), "field": None, "filter": filter}}


def keyed_count(outer):
    return count("entities", binary("Equal", mem("entity", "k"), mem(outer, "k")))


def levelled(outer, test="Equal"):
    """A key test beside another term, so that no plain join takes it."""
    return q("Exists", "e", "entities", binary("And", binary(test, mem("e", "k"), mem(outer, "k")),
                                                  binary("GreaterThanOrEqual", mem("e", "level"), lit(0))))


def keyed_beside(part, test, joint):
    """exists e in entities: e.k <test> f.k <joint> part, `part` reading f alone."""
    return q("Exists", "e", "entities", binary(joint, binary(test, mem("e", "k"), mem("f", "k")), part))


def unique(condition, collection="flows", variable="f"):
    return q("ExistsUnique", variable, collection, condition)


def equals(number):
    """The number compared with each value it could take."""
    return [binary("Equal", number, lit(c)) for c in range(13)]


def grouping(filter, condition):
    return {"GroupBy": {"variable": "g", "collection": var("flows"), "filter": filter, "key": mem("g", "lane"),
                        "condition": condition}}


# (label, policies, the way one of them must be seen taking)
SHAPES = [
    # A term on the inner item alone leaves each flow decided by its key
    # alone: a join whose inner walk the key engine decides, once per key.
    ("exists_unique over an exists beside another term", [unique(levelled("f"))], "Join"),
    ("exists_unique over an exists beside a term on both sides",
     [unique(q("Exists", "e", "entities", binary("And", binary("Equal", mem("e", "k"), mem("f", "k")),
                                                 binary("GreaterThanOrEqual", mem("e", "level"),
                                                        mem("f", "quantity")))))], "Distinct"),
    # A literal that leaves the test's truth as it is is no other term.
    ("exists_unique over not (e.k != f.k)",
     [unique(q("Exists", "e", "entities", NOT(binary("NotEqual", mem("e", "k"), var("f.k"))))),
      unique(q("Exists", "e", "entities", binary("And", NOT(binary("NotEqual", mem("e", "k"), var("f.k"))),
                                                 lit(True))))], "Join"),
    ("exists_unique over not (e.k != f.k) beside another term",
     [unique(q("Exists", "e", "entities", binary("And", NOT(binary("NotEqual", mem("e", "k"), var("f.k"))),
                                                 binary("GreaterThanOrEqual", mem("e", "level"), lit(0)))))],
     "Join"),
    ("exists_unique over a keyed count",
     [unique(binary("GreaterThanOrEqual", keyed_count("f"), lit(c))) for c in (1, 2)], "Distinct"),
    ("exists_unique over two members read",
     [unique(binary("And", levelled("f", "NotEqual"), binary("GreaterThan", mem("f", "quantity"), lit(2))))],
     "Distinct"),
    ("forall and exists over a keyed count",
     [q(quantifier, "f", "flows", binary(test, keyed_count("f"), lit(c)))
      for quantifier in ("ForAll", "Exists") for test in ("LessThanOrEqual", "GreaterThanOrEqual")
      for c in (0, 1, 2, 3)], "Distinct"),
    ("a count of flows filtered by a walk", equals(count("flows", levelled("flow"))), "Bound"),
    ("a sum projecting a keyed count",
     equals({"AggregationComprehension": {
         "function": "Sum", "variable": "x", "collection": var("flows"), "window": None,
         "predicate": binary("GreaterThan", mem("x", "quantity"), lit(0)), "projection": keyed_count("x"),
         "target_unit": None}}), "Bound"),
    ("a grouping filtered by a walk",
     [grouping(levelled("g"), binary("Equal", count("g", None), lit(c))) for c in range(7)], "Bound"),
    ("exists_unique over a group's records",
     [grouping(None, unique(binary("GreaterThanOrEqual", keyed_count("f"), lit(1)), var("g")))], "Distinct"),
    # A join beside parts on the outer item: each flow told by where its key
    # falls and what those parts expand to (compiled, or expanded where they
    # walk, read a name further out, fail to expand or are no bool).
    ("a join beside parts on the outer item", [
        q(quantifier, "f", "flows", keyed_beside(part, test, joint))
        for quantifier in ("ForAll", "Exists", "ExistsUnique")
        for part, test, joint in [
            (binary("GreaterThan", mem("f", "quantity"), lit(2)), "Equal", "And"),
            (binary("Equal", mem("f", "lane"), lit("a")), "NotEqual", "Or"),
            (binary("GreaterThan", mem("f", "lane"), lit(1)), "Equal", "And"),
            (mem("f", "lane"), "Equal", "Or"),
            (binary("GreaterThan", mem("f", "absent"), lit(0)), "Equal", "And"),
            (binary("GreaterThan", count("flows", binary("Equal", mem("flow", "lane"), mem("f", "lane"))), lit(3)),
             "Equal", "And"),
            (NOT(binary("LessThanOrEqual", mem("f", "quantity"), lit(3))), "NotEqual", "And"),
        ]] + [
        q("Exists", "x", "flows", q("ForAll", "f", "flows", keyed_beside(
            binary("GreaterThanOrEqual", mem("f", "quantity"), mem("x", "quantity")), "Equal", "And"))),
        q("ForAll", "f", "flows", q("Exists", "e", "entities", NOT(binary("Or", NOT(binary(
            "Equal", mem("e", "k"), mem("f", "k"))), binary("LessThan", mem("f", "quantity"), lit(4)))))),
    ], "ByKeyPlace"),
    # The same with parts beside the inner quantifier, under ANDs, ORs and
    # NOTs: compiled, read further out, failing to expand, or no bool; the
    # first two hold or fail on one flow alone (quantity 5).
    ("a join beside parts on the outer item, outside the inner quantifier", [
        q("Exists", "f", "flows", binary("And", q("Exists", "e", "entities", binary(
            "Equal", mem("e", "k"), mem("f", "k"))), binary("GreaterThan", mem("f", "quantity"), lit(4)))),
        q("ForAll", "f", "flows", binary("Or", NOT(q("Exists", "e", "entities", binary(
            "Equal", mem("e", "k"), mem("f", "k")))), binary("LessThan", mem("f", "quantity"), lit(5)))),
        q("ForAll", "f", "flows", binary("And", q("Exists", "e", "entities", binary(
            "Equal", mem("e", "k"), mem("f", "k"))), binary("GreaterThan", mem("f", "quantity"), lit(2)))),
        q("Exists", "f", "flows", binary("Or", NOT(keyed_beside(binary("Equal", mem("f", "lane"), lit("a")),
                                                                "NotEqual", "Or")),
                                         binary("LessThan", mem("f", "quantity"), lit(3)))),
        q("ExistsUnique", "f", "flows", binary("Or", keyed_beside(binary("GreaterThan", mem("f", "quantity"),
                                                                         lit(1)), "Equal", "And"), mem("f", "lane"))),
        q("ForAll", "f", "flows", binary("And", binary("GreaterThan", mem("f", "absent"), lit(0)), q(
            "ForAll", "e", "entities", binary("NotEqual", mem("e", "k"), mem("f", "k"))))),
        q("Exists", "f", "flows", binary("And", keyed_beside(lit(True), "Equal", "And"),
                                         binary("GreaterThan", mem("f", "lane"), lit(1)))),
        q("Exists", "x", "flows", q("ForAll", "f", "flows", binary("Or", NOT(q("Exists", "e", "entities", binary(
            "Equal", mem("e", "k"), mem("f", "k")))), binary("GreaterThanOrEqual", mem("f", "quantity"),
                                                             mem("x", "quantity"))))),
    ], "ByKeyPlace"),
]

ENTITY_KEYS = ["a", 1, None, "b", 1.0, "a", [1], {"a": 1}, MISSING, "1", True]
# Entities each holding a key: a flow whose key is null then meets
# another outcome than one whose key no entity holds.
ENTITY_KEY_SETS = [("some null", ENTITY_KEYS), ("every one held", ["a", 1, "b", [1], 1.0])]
FLOW_KEYS = [
    ("every kind", ["a", None, 1, "zz", "b", None, 1.0, "a", "1", True, 1, [1], MISSING, {"a": 1}, [1], MISSING]),
    ("texts", ["a", "b", "a", "zz", "b", "a", "1"]),
    ("one key", ["b"] * 5),
    # Values of kinds that compare equal or not, each decided on its own.
    ("kinds alike", [True, 1, 1.0, "1"]),
    ("missing and null", [MISSING, None, "a", None, MISSING]),
    ("no entity's key and null", ["zz", None, "a", MISSING, "zz", None]),
]


@pytest.mark.parametrize("label, policies, way", SHAPES, ids=[s[0] for s in SHAPES])
@pytest.mark.parametrize("keys_label, flow_keys", FLOW_KEYS, ids=[k[0] for k in FLOW_KEYS])
@pytest.mark.parametrize("entities_label, entity_keys", ENTITY_KEY_SETS, ids=[k[0] for k in ENTITY_KEY_SETS])
def test_each_distinct_value_decided_once_answers_as_the_reference(hooks, label, policies, way, keys_label,
                                                                   flow_keys, entities_label, entity_keys):
    seen = set()
    for order in (1, -1):
        g = keyed_graph(entity_keys[::order], flow_keys[::order], "missing")
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            for expression in policies:
                text = policy(expression)
                got = outcome(lambda: g.evaluate_policy(text))
                assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), \
                    (label, keys_label, order, three_valued, expression)
                seen.update(w for _, w in hooks.evaluation_trace(g, text)["routes"])
    assert way in seen, (label, seen)


def flow_with(g, resource, ends, key):
    f = mq.Flow(resource, ends[0], ends[-1], 1.0)
    f.set_attribute("lane", "a")
    if key is not MISSING:
        f.set_attribute("k", key)
    g.add_flow(f)


# A key of each kind added after an evaluation read the flows' keys by
# number: a number kept from before would stand for the wrong key, or for
# none where the new flow has no place.
@pytest.mark.parametrize("added", ["a", "new", 1.0, True, [1], {"a": 1}, None, MISSING],
                         ids=lambda k: "missing" if k is MISSING else repr(k))
def test_each_distinct_value_read_anew_after_the_flows_change(hooks, added):
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ends = []
    for i, key in enumerate(["a", 1, [1], "b"]):
        e = mq.Entity(f"E{i}")
        e.set_attribute("k", key)
        e.set_attribute("level", i % 3)
        g.add_entity(e)
        ends.append(e.id)
    for key in ["a", "a", 1, "zz"]:
        flow_with(g, steel.id, ends, key)
    texts = [policy(unique(levelled("f"))), policy(q("ForAll", "f", "flows", levelled("f"))),
             policy(q("Exists", "f", "flows", NOT(levelled("f"))))]
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for text in texts:
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
    flow_with(g, steel.id, ends, added)
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for text in texts:
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (added, three_valued, text)


# Flows alike in one member read and apart in the other (lanes a and b in
# turn): each set of the members read has its own answer.
def in_lane(outer, lane):
    return binary("And", binary("GreaterThanOrEqual", keyed_count(outer), lit(1)),
                  binary("Equal", mem(outer, "lane"), lit(lane)))


TWO_MEMBERS = [
    ("exists_unique", [unique(in_lane("f", "b"))]),
    ("a count filtered by both", equals(count("flows", in_lane("flow", "a")))),
]


@pytest.mark.parametrize("label, policies", TWO_MEMBERS, ids=[t[0] for t in TWO_MEMBERS])
@pytest.mark.parametrize("flow_keys", [["a", "a"], ["a", "a", "a", "a", "a"], [1, 1.0, 1, 1.0, 1]],
                         ids=["two", "five", "numbers"])
def test_each_distinct_set_of_members_decided_on_its_own(hooks, label, policies, flow_keys):
    for order in (1, -1):
        g = keyed_graph(["a", 1, "b"], flow_keys[::order], "none")
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            for expression in policies:
                text = policy(expression)
                assert outcome(lambda: g.evaluate_policy(text)) == \
                    outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, flow_keys, order)
                assert {w for _, w in hooks.evaluation_trace(g, text)["routes"]} & {"Distinct", "Bound"}


# More flows' keys than a walk keeps telling apart when few meet a decision
# kept before (each flow its own key): past that the walk decides the rest
# without telling, and every answer stays the expansion's. The last flows
# repeat a key with another quantity, so that only they can hold.
def own_keys_graph():
    """300 entities, each its own key; a flow of each key with quantity 1,
    then one flow of a key met before with quantity 5."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ends = []
    for i in range(300):
        e = mq.Entity(f"E{i}")
        e.set_attribute("k", f"K{i}")
        g.add_entity(e)
        ends.append(e.id)
    for key, quantity in [(f"K{i}", 1.0) for i in range(300)] + [("K7", 5.0)]:
        f = mq.Flow(steel.id, ends[0], ends[-1], quantity)
        f.set_attribute("k", key)
        g.add_flow(f)
    return g


def answers_as_the_reference_taking(hooks, g, policies, route):
    """Each policy answers on `g` as the reference in both logics, by `route`."""
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for expression in policies:
            text = policy(expression)
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (three_valued, expression)
            assert route in {w for _, w in hooks.evaluation_trace(g, text)["routes"]}


def test_a_walk_told_by_key_place_answers_as_the_reference_once_it_stops_telling(hooks):
    g = own_keys_graph()
    # Only the last flow holds (exists) or fails (forall).
    policies = [q("Exists", "f", "flows", keyed_beside(binary("GreaterThan", mem("f", "quantity"), lit(2)), "Equal",
                                                       "And")),
                q("ForAll", "f", "flows", keyed_beside(binary("LessThan", mem("f", "quantity"), lit(2)), "Equal",
                                                       "And")),
                q("ForAll", "f", "flows", keyed_beside(binary("LessThan", mem("f", "quantity"), lit(2)), "NotEqual",
                                                       "Or"))]
    answers_as_the_reference_taking(hooks, g, policies, "ByKeyPlace")


# The same for a keyed count under a walk: each flow's decision kept by
# where its key falls until few values meet one kept before, then decided
# without keeping. Only the last flow's count differs.
def test_keyed_decisions_answer_as_the_reference_once_they_stop_being_kept(hooks):
    g = own_keys_graph()
    keyed = binary("Equal", mem("entity", "k"), mem("f", "k"))
    policies = [q("ForAll", "f", "flows", binary(op, count("entities", binary(joint, keyed, binary(
                    "GreaterThan", mem("f", "quantity"), lit(2)))), lit(c)))
                for op, joint, c in (("LessThan", "And", 1), ("GreaterThanOrEqual", "Or", 1),
                                     ("LessThanOrEqual", "Or", 1))]
    answers_as_the_reference_taking(hooks, g, policies, "Keyed")
