"""A walk over the entities whose condition, filter or predicate tests a
member of its item against a value of the names bound around it (a key
test) is one join, wherever it stands and however it is spelled: under a
quantifier, in an aggregation's filter, a comprehension's predicate or
projection, a grouping's condition, filter or own aggregations, at any
depth, bound by any enclosing name; the test written as a member access or
a dotted variable, on either side, under NOTs, `!=` as a disjunct or
`not (key and not P)`; beside conjuncts on the item, on the outer names, on
both, or an OR; consumed by exists, forall, exists_unique or any aggregate;
over keys all distinct, all equal, four values repeated, repeated arrays
and objects, half null or of mixed kinds.

Shapes are drawn across all of these with fixed seeds. Each must give the
reference's outcome (error text included) in both logics, and its counted
work for four times the records must grow at most 4.5 times; with a
conjunct on both sides, at most as the pairs the key test joins grow."""
import json
import random

import pytest

from key_graphs import FLIPPED, aggregation, all_of, comprehension, grouping, keyed, lanes_graphs, lanes_growth_graph
from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import expansion_fault, outcome
from test_evaluation_joins import SANITIZED, q, work_of
from key_walks_reading_pairs import reading_pairs

FUNCTIONS = ["Count", "Sum", "Min", "Max", "Avg"]


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


# ------------------------------------------------------------ expressions
def use(variable, member, dotted):
    return var(f"{variable}.{member}") if dotted else mem(variable, member)


def key_test(shape, test, item, outer):
    """`item`'s k against `outer`'s k by `test`, spelled as drawn."""
    mine = use(item, "k", shape["item_dotted"])
    theirs = use(outer, "k", shape["outer_dotted"])
    left, right = (theirs, mine) if shape["swapped"] else (mine, theirs)
    if shape["spelling"] == "negated":
        return NOT(binary(FLIPPED[test], left, right))
    if shape["spelling"] == "twice negated":
        return NOT(NOT(binary(test, left, right)))
    return binary(test, left, right)


def other(kind, item, outer):
    """A conjunct beside the key test: on the item, on the outer names (a
    member of five values, or one each flow holds alone, so that no two
    flows are alike), on both, or an OR over both."""
    if kind == "item":
        return binary("GreaterThanOrEqual", mem(item, "level"), lit(1))
    if kind == "outer":
        return binary("GreaterThan", mem(outer, "quantity"), lit(2))
    if kind == "outer serial":
        return binary("GreaterThan", mem(outer, "serial"), lit(3))
    if kind == "both":
        return binary("GreaterThanOrEqual", mem(item, "level"), mem(outer, "quantity"))
    return binary("Or", binary("Equal", mem(item, "level"), lit(2)), binary("GreaterThan", mem(outer, "quantity"),
                                                                              lit(3)))


def condition(shape, item, outer):
    """The key test with the other conjuncts drawn beside it. As a disjunct,
    `x != y OR P` (every item of my key has P) and `not (x = y and not P)`
    join on x = y, P being the others (the item's level when none)."""
    test = shape["test"]
    terms = [other(kind, item, outer) for kind in shape["others"]]
    if shape["spelling"] in ("disjunct", "not and not"):
        p = all_of(terms, shape["left_deep"]) if terms else other("item", item, outer)
        if shape["spelling"] == "not and not":
            return NOT(binary("And", key_test(shape, test, item, outer), NOT(p)))
        flipped = key_test(shape, FLIPPED[test], item, outer)
        return binary("Or", flipped, p) if shape["key_at"] % 2 == 0 else binary("Or", p, flipped)
    terms.insert(shape["key_at"] % (len(terms) + 1), key_test(shape, test, item, outer))
    return all_of(terms, shape["left_deep"])


def compared(shape, number, outer):
    """An aggregate's value held against what the shape drew: a literal the
    values straddle, or a member of the outer item."""
    op, right = shape["compare"]
    return binary(op, number, mem(outer, "quantity") if right == "quantity" else lit(right))


def inner(shape, outer):
    """The walk over the entities holding the key test against `outer`, as a
    truth value, and as a number when it is an aggregate."""
    kind, function = shape["inner"], shape["function"]
    if kind == "quantifier":
        return q(shape["quantifier"], "e", "entities", condition(shape, "e", outer)), None
    if kind == "aggregation":
        number = aggregation(function, "entities", condition(shape, "entity", outer))
    elif kind == "comprehension":
        projection = mem("c", "level") if shape["projection"] == "level" else lit(1)
        number = comprehension(function, "c", "entities", condition(shape, "c", outer), projection)
    elif kind == "grouping aggregation":
        return grouping("h", "entities", "level", None,
                        compared(shape, aggregation(function, "h", condition(shape, "item", outer)), outer)), None
    else:  # a grouping's filter
        return grouping("h", "entities", "level", condition(shape, "h", outer),
                        compared(shape, aggregation(function, "h", None), outer)), None
    return compared(shape, number, outer), number


def place(shape):
    """The drawn walk in its drawn place, the outer item named as drawn where
    the place names it."""
    where, o, outer_q = shape["place"], shape["outer_name"], shape["outer"]
    if where == "quantifier":
        return q(outer_q, o, "flows", inner(shape, o)[0])
    if where == "two levels down":
        return q(outer_q, o, "flows", q("ForAll", "r", "resources", inner(shape, o)[0]))
    if where == "aggregation filter":
        return binary("GreaterThanOrEqual", aggregation("Count", "flows", inner(shape, "flow")[0]), lit(2))
    if where == "comprehension predicate":
        return binary("GreaterThan", comprehension("Sum", o, "flows", inner(shape, o)[0], mem(o, "quantity")),
                      lit(3))
    if where == "comprehension projection":
        truth, number = inner(shape, o)
        projection = number if number is not None else aggregation("Count", "flows", truth)
        return binary("GreaterThanOrEqual", comprehension(
            "Sum", o, "flows", binary("GreaterThan", mem(o, "quantity"), lit(1)), projection), lit(3))
    if where == "comprehension under a quantifier":
        return q(outer_q, "r", "resources", binary("GreaterThanOrEqual", comprehension(
            "Count", o, "flows", inner(shape, o)[0], lit(1)), lit(2)))
    if where == "grouping condition":
        return grouping("g", "flows", "lane", None, q(outer_q, o, var("g"), inner(shape, o)[0]))
    if where == "grouping filter":
        return grouping("g", "flows", "lane", inner(shape, "g")[0],
                        binary("GreaterThan", aggregation("Count", "g", None), lit(1)))
    if where == "grouping aggregation":
        return grouping("g", "flows", "lane", None,
                        binary("GreaterThanOrEqual", aggregation("Count", "g", inner(shape, "item")[0]), lit(2)))
    if where == "under an outer filter":
        return q(outer_q, o, "flows", binary("GreaterThanOrEqual", aggregation("Count", "flows", inner(shape, o)[0]),
                                             lit(1)))
    raise AssertionError(where)


PLACES = ["quantifier", "two levels down", "aggregation filter", "comprehension predicate",
          "comprehension projection", "comprehension under a quantifier", "grouping condition", "grouping filter",
          "grouping aggregation", "under an outer filter"]
INNERS = ["quantifier", "quantifier", "aggregation", "comprehension", "grouping aggregation", "grouping filter"]
SPELLINGS = ["plain", "negated", "twice negated", "disjunct", "not and not"]
OTHERS = ["item", "outer", "outer serial", "both", "or"]
KEYS = ["distinct", "all equal", "four", "arrays", "objects", "half null", "mixed"]
COMPARE = [("GreaterThanOrEqual", 1), ("Equal", 2), ("LessThan", 2), ("NotEqual", 1),
           ("LessThanOrEqual", "quantity")]


def draw(rng):
    return {
        "place": rng.choice(PLACES),
        "inner": rng.choice(INNERS),
        "quantifier": rng.choice(["Exists", "ForAll", "ExistsUnique"]),
        "function": rng.choice(FUNCTIONS),
        "projection": rng.choice(["level", "one"]),
        "compare": list(rng.choice(COMPARE)),
        "outer": rng.choice(["ForAll", "Exists", "ExistsUnique"]),
        "test": rng.choice(["Equal", "NotEqual"]),
        "spelling": rng.choice(SPELLINGS),
        "swapped": rng.random() < 0.5,
        "item_dotted": rng.random() < 0.3,
        "outer_dotted": rng.random() < 0.3,
        "others": rng.sample(OTHERS, rng.randrange(4)),
        "key_at": rng.randrange(4),
        "left_deep": rng.random() < 0.5,
        # Named like the implicit items of the flows, the entities and a
        # grouping's aggregation, or plainly.
        "outer_name": rng.choice(["f", "flow", "entity", "item", "x"]),
        "keys": rng.choice(KEYS),
    }


SHAPES = [draw(random.Random(seed)) for seed in range(720)]
# The sanitized build draws every fourth: the same paths, at its cost.
DRAWN = range(0, len(SHAPES), 4 if SANITIZED else 1)


# ------------------------------------------------------------- checking
def answer_fault(hooks, shape):
    """None when the shape gives the reference's outcome in both logics on
    the small graphs and on one with four times the flows of its entities
    (the reference walks nested places pair by pair, so it stays small);
    else which."""
    graphs = lanes_graphs(shape["keys"]) + [lanes_growth_graph(24, shape["keys"])[0]]
    return expansion_fault(hooks, policy(place(shape)), ((g, "") for g in graphs))


def growth_size():
    # One size in both runs: a route chosen by how many groups there are
    # beside the records changes between sizes, and the sanitized run is to
    # see what the plain one sees.
    return 80


def growth_bound(shape, pairs):
    """4.5 times; with a conjunct on both sides, at most as the joined pairs
    grow (and an eighth more)."""
    if not {"both", "or"} & set(shape["others"]):
        return 4.5
    small, large = (p[shape["test"]] for p in pairs)
    return max(4.5, 1.125 * large / max(small, 1))


def work_fault(hooks, shape, expression=None):
    """None when the shape's counted work (or that of `expression`, for the
    shape's key data and conjuncts) for four times the records grows within
    its bound in both logics; else the work at both sizes."""
    text = policy(expression or place(shape))
    n = growth_size()
    graphs = [lanes_growth_graph(size, shape["keys"]) for size in (n, 4 * n)]
    bound = growth_bound(shape, [p for _, p in graphs])
    for three_valued in (False, True):
        works = []
        for g, _ in graphs:
            g.set_evaluation_mode(three_valued)
            works.append(work_of(hooks.evaluation_trace(g, text)))
        if works[1] > bound * max(works[0], 1):
            return f"work {works[0]} -> {works[1]} over {bound} ({'three' if three_valued else 'two'}-valued)"
    return None


@pytest.mark.parametrize("index", DRAWN)
def test_drawn_key_walks_answer_as_the_reference(hooks, index):
    shape = SHAPES[index]
    assert answer_fault(hooks, shape) is None, (answer_fault(hooks, shape), json.dumps(shape), json.dumps(place(shape)))


# Before the key engine 292 of the 720 drawn here grew with the pairs.
@pytest.mark.parametrize("index", reading_pairs(DRAWN, "engine "))
def test_drawn_key_walks_work_grows_with_the_records(hooks, index):
    shape = SHAPES[index]
    assert work_fault(hooks, shape) is None, (work_fault(hooks, shape), json.dumps(shape))


# The walks a modeller and a hostile user wrote, each where it failed to
# read a record once: (label, expression, key data).
def exists_with(conjunct):
    return q("ForAll", "f", "flows", q("Exists", "e", "entities", binary("And", keyed("e", "f"), conjunct)))


def counted_comprehension(outer):
    return comprehension("Count", "c", "entities", keyed("c", outer), lit(1))


LEVEL_AT_LEAST_0 = binary("GreaterThanOrEqual", mem("e", "level"), lit(0))
TABLE = [
    ("a comprehension's predicate", q("ForAll", "f", "flows", binary(
        "GreaterThanOrEqual", counted_comprehension("f"), lit(1))), "mixed"),
    ("a comprehension's projection holding one", binary("GreaterThan", comprehension(
        "Sum", "v", "flows", lit(True), counted_comprehension("v")), lit(2)), "mixed"),
    ("a grouping's condition", q("ForAll", "f", "flows", grouping("g", "entities", "level", None, binary(
        "GreaterThanOrEqual", aggregation("Count", "g", keyed("item", "f")), lit(1)))), "mixed"),
    ("a grouping's filter", q("ForAll", "f", "flows", grouping("g", "entities", "level", keyed("g", "f"), binary(
        "GreaterThanOrEqual", aggregation("Count", "g", None), lit(1)))), "mixed"),
    *[(f"{function} over an unequal key", q("ForAll", "f", "flows", binary("GreaterThan", aggregation(
        function, "entities", keyed("entity", "f", "NotEqual")), lit(0))), "mixed") for function in FUNCTIONS],
    ("repeated arrays", exists_with(LEVEL_AT_LEAST_0), "arrays"),
    ("repeated objects", exists_with(LEVEL_AT_LEAST_0), "objects"),
    ("four texts, every flow its own", exists_with(binary("GreaterThan", mem("f", "serial"), lit(0))), "four texts"),
    ("four texts, a count to every flow's own", q("ForAll", "f", "flows", binary("GreaterThanOrEqual", aggregation(
        "Count", "entities", keyed("entity", "f")), mem("f", "serial"))), "four texts"),
    ("every item of my key, half null", q("ForAll", "f", "flows", q("ForAll", "e", "entities", binary(
        "Or", keyed("e", "f", "NotEqual"), LEVEL_AT_LEAST_0))), "half null"),
    ("not (key and not P), half null", q("ForAll", "f", "flows", q("ForAll", "e", "entities", NOT(binary(
        "And", keyed("f", "e"), NOT(LEVEL_AT_LEAST_0))))), "half null"),
    # Keys each record its own, so that the pairs joined grow as the records.
    ("a conjunct on both sides", exists_with(binary("GreaterThanOrEqual", mem("e", "level"), mem("f", "quantity"))),
     "distinct"),
]


@pytest.mark.parametrize("label, expression, kind", TABLE, ids=[t[0] for t in TABLE])
def test_the_walks_found_reading_every_pair_answer_as_the_reference(hooks, label, expression, kind):
    text = policy(expression)
    for g in lanes_graphs(kind) + [lanes_growth_graph(24, kind)[0]]:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, three_valued)


@pytest.mark.parametrize("label, expression, kind", TABLE, ids=[t[0] for t in TABLE])
def test_the_walks_found_reading_every_pair_grow_with_the_records(hooks, label, expression, kind):
    shape = {"others": ["both"] if "both sides" in label else [], "test": "Equal", "keys": kind}
    assert work_fault(hooks, shape, expression) is None, label
