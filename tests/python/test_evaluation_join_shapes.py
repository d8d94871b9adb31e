"""A join by key is a join by what it means: an equality between a member of
an inner item and a value of the variables bound around it, among other
conjuncts, spelled as a member access or a dotted variable, on either side
or under NOT, in every place a quantifier, aggregation or comprehension
stands. Shapes are drawn across those places and spellings, the other
conjuncts, the quantifiers and aggregations, the two tests, both logics and
odd keys; each must give what the expansion gives, and its work for four
times the records must grow at most 4.5 times."""
import json
import os
import random

import pytest

import marrowquill as mq

from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import MISSING, ODD, SANITIZED, q, work_of
from test_binding_calls import load_test_hooks

FLIPPED = {"Equal": "NotEqual", "NotEqual": "Equal"}


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def use(variable, member, dotted):
    return var(f"{variable}.{member}") if dotted else mem(variable, member)


def key_test(shape, item, outer):
    """The key test between `item`'s k and `outer`'s k, spelled as drawn."""
    mine = use(item, "k", shape["item_dotted"])
    theirs = use(outer, "k", shape["outer_dotted"])
    test = shape["test"]
    if shape["spelling"] == "negated":
        return NOT(binary(FLIPPED[test], mine, theirs))
    if shape["spelling"] == "swapped":
        return binary(test, theirs, mine)
    return binary(test, mine, theirs)


def condition(shape, item, outer):
    """The key test with the other conjuncts drawn beside it."""
    parts = {"inner": binary("GreaterThanOrEqual", mem(item, "level"), lit(1)),
             "outer": binary("GreaterThan", mem(outer, "quantity"), lit(2))}
    terms = [parts[o] for o in shape["others"]]
    terms.insert(shape["key_at"] % (len(terms) + 1), key_test(shape, item, outer))
    out = terms[0]
    for t in terms[1:]:
        out = binary("And", out, t) if shape["left_deep"] else binary("And", t, out)
    return out


def inner(shape, outer):
    """The quantifier or aggregation over the entities holding the join, as
    a truth value and, for an aggregation, as its number."""
    kind = shape["inner"]
    if kind in ("Exists", "ForAll", "ExistsUnique"):
        return q(kind, "e", "entities", condition(shape, "e", outer)), None
    number = {"Aggregation": {"function": kind, "collection": var("entities"),
                              "field": "level" if kind == "Sum" else None,
                              "filter": condition(shape, "entity", outer)}}
    return binary("GreaterThanOrEqual", number, lit(1)), number


def count(collection, filter):
    return {"Aggregation": {"function": "Count", "collection": var(collection), "field": None, "filter": filter}}


def comprehension(predicate, projection):
    return {"AggregationComprehension": {"function": "Sum", "variable": "x", "collection": var("flows"),
                                         "window": None, "predicate": predicate, "projection": projection,
                                         "target_unit": None}}


def grouping(filter, condition_):
    return {"GroupBy": {"variable": "g", "collection": var("flows"), "filter": filter, "key": mem("g", "lane"),
                        "condition": condition_}}


def place(shape):
    """The drawn shape in its drawn place; the outer variable is named as
    drawn where the place binds it."""
    where, o, outer_q = shape["place"], shape["outer_name"], shape["outer"]
    if where == "quantifier":
        return q(outer_q, o, "flows", inner(shape, o)[0])
    if where == "two levels down":
        return q(outer_q, o, "flows", q("ForAll", "r", "resources", inner(shape, o)[0]))
    if where == "aggregation filter":
        return binary("GreaterThan", count("flows", inner(shape, "flow")[0]), lit(0))
    if where == "comprehension predicate":
        return binary("GreaterThan", comprehension(inner(shape, "x")[0], mem("x", "quantity")), lit(0))
    if where == "comprehension projection":
        truth, number = inner(shape, "x")
        projection = number if number is not None else count("flows", truth)
        return binary("GreaterThanOrEqual", comprehension(binary("GreaterThan", mem("x", "quantity"), lit(0)),
                                                          projection), lit(0))
    if where == "grouping condition":
        return grouping(None, q(outer_q, o, var("g"), inner(shape, o)[0]))
    if where == "grouping filter":
        return grouping(inner(shape, "g")[0], binary("GreaterThan", count("g", None), lit(0)))
    if where == "grouping aggregation":
        return grouping(None, binary("GreaterThanOrEqual", count("g", inner(shape, "item")[0]), lit(0)))
    if where == "under an outer filter":
        return q(outer_q, o, "flows", binary("GreaterThanOrEqual", count("flows", inner(shape, o)[0]), lit(0)))
    raise AssertionError(where)


PLACES = ["quantifier", "two levels down", "aggregation filter", "comprehension predicate",
          "comprehension projection", "grouping condition", "grouping filter", "grouping aggregation",
          "under an outer filter"]
OTHERS = [[], ["inner"], ["outer"], ["inner", "outer"], ["outer", "inner"]]


def draw(rng):
    return {
        "place": rng.choice(PLACES),
        "inner": rng.choice(["Exists", "ForAll", "ExistsUnique", "Count", "Sum"]),
        "outer": rng.choice(["ForAll", "Exists"]),
        "test": rng.choice(["Equal", "NotEqual"]),
        "spelling": rng.choice(["member", "swapped", "negated"]),
        "item_dotted": rng.random() < 0.4,
        "outer_dotted": rng.random() < 0.4,
        "others": rng.choice(OTHERS),
        "key_at": rng.randrange(3),
        "left_deep": rng.random() < 0.5,
        # Named like the implicit item of the flows or of the entities.
        "outer_name": rng.choice(["f", "flow", "entity"]),
        "odd": rng.choice(sorted(ODD) + ["mixed"]),
    }


SHAPES = [draw(random.Random(seed)) for seed in range(320)]


def keyed_graph(entity_keys, flow_keys, odd):
    """The join graph with levels 0, 1, 2 on the entities (one lacking it
    when the odd kind drawn is the missing key)."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    g.add_resource(mq.Resource("Sand", "kg"))
    ids = []
    for i, key in enumerate(entity_keys):
        e = mq.Entity(f"E{i}")
        if key is not MISSING:
            e.set_attribute("k", key)
        if not (odd == "missing" and i == 1):
            e.set_attribute("level", i % 3)
        g.add_entity(e)
        ids.append(e.id)
    for i, key in enumerate(flow_keys):
        f = mq.Flow(steel.id, ids[0], ids[-1], float(i % 5 + 1))
        f.set_attribute("lane", "ab"[i % 2])
        if key is not MISSING:
            f.set_attribute("k", key)
        g.add_flow(f)
    return g


def small_graphs(odd):
    """Keys of every kind, the drawn odd kind on each side, in both orders;
    the flows repeat keys, alike and of kinds that compare equal (1, 1.0,
    "1", true), and one graph's flows hold texts only, so that an outer
    walk deciding each distinct key once meets each key again, by value
    and by its key column."""
    value = ODD.get(odd, MISSING)
    entity_keys = ["a", 1, value, "b", 1.0, "a"] if odd != "mixed" else ["a", MISSING, [1], None, 1, {"a": 1}]
    flow_keys = ["a", value, 1, "zz", "b", value, 1.0, "a", "1", True, 1] if odd != "mixed" else \
        [[1], "a", MISSING, {"a": 1}, None, 1.0, "a", [1], None, MISSING, 1, {"a": 1}]
    texts = ["a", "b", "a", "zz", "b", "a", "1"]
    return [keyed_graph(entity_keys[::order], keys[::order], odd)
            for keys in (flow_keys, texts) for order in (1, -1)]


def growth_graph(n, odd):
    """n flows and n / 4 entities keyed "K<i>", the middle entity holding
    the odd kind and every tenth flow no key."""
    sites = n // 4
    keys = [f"K{i}" for i in range(sites)]
    keys[sites // 2] = ODD.get(odd, MISSING) if odd != "mixed" else [1]
    flow_keys = [MISSING if i % 10 == 0 else f"K{i % sites}" for i in range(n)]
    return keyed_graph(keys, flow_keys, odd)


def check(hooks, shape):
    """None when the shape gives the reference's answer in both logics on
    the small graphs and its work grows at most 4.5 times; else why not."""
    text = policy(place(shape))
    for g in small_graphs(shape["odd"]):
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            got = outcome(lambda: g.evaluate_policy(text))
            want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
            if got != want:
                return f"answer {got} != {want} ({'three' if three_valued else 'two'}-valued)"
    n = 40 if SANITIZED else 80
    for three_valued in (False, True):
        works = []
        for size in (n, 4 * n):
            g = growth_graph(size, shape["odd"])
            g.set_evaluation_mode(three_valued)
            works.append(work_of(hooks.evaluation_trace(g, text)))
        if works[1] > 4.5 * max(works[0], 1):
            return f"work {works[0]} -> {works[1]} ({'three' if three_valued else 'two'}-valued)"
    return None


@pytest.mark.parametrize("index", range(len(SHAPES)))
def test_drawn_join_shapes_answer_as_the_reference_and_grow_with_the_records(hooks, index):
    shape = SHAPES[index]
    assert check(hooks, shape) is None, (check(hooks, shape), json.dumps(shape))


# The drawn shapes that failed before the join was known by its meaning
# (143 of the first 160 draws, every one by its work: the walk compared
# every pair, or every pair for every outer item), each kept as drawn.
with open(os.path.join(os.path.dirname(__file__), "data", "join_shapes_found.json")) as found:
    FOUND = json.load(found)


@pytest.mark.parametrize("index", range(len(FOUND)))
def test_the_shapes_found_failing_answer_as_the_reference_and_grow_with_the_records(hooks, index):
    assert check(hooks, FOUND[index]) is None, json.dumps(FOUND[index])
