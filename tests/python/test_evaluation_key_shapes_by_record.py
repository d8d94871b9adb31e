"""Key walks drawn over data as modellers hold it: a level each record holds
alone (integers, integers past 2^53, floats, decimal texts, quantities in
kg and g, texts), a name that makes a group per record, keys each record
its own, a few records per key, four repeated, half null and of mixed
kinds; key tests alone, or two of them joined by AND or OR, beside
conjuncts on the item, the names around or both; under quantifiers,
aggregations, comprehensions (projections of members, products and
literals, a target unit), groupings by a level, by the key or by the name,
their filters and quantifiers over a group.

Each drawn shape, and each walk found reading every pair, gives the
reference walk's outcome (error text included) in both logics, and its
counted work grows at most 4.5 times from 250 to 1k flows and from 1k to
4k (with a conjunct on both sides, at most as the pairs its key tests keep
grow). Those that still read every pair are listed in
key_walks_reading_pairs.py."""
import json
import random
from collections import Counter

import pytest

import marrowquill as mq

from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import expansion_fault, outcome
from key_graphs import FLIPPED, MISSING, all_of, canonical, q
from key_graphs import aggregation as aggregate
from test_evaluation_joins import SANITIZED, work_of
from key_walks_reading_pairs import reading_pairs


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


# ------------------------------------------------------------------ data
KEYS = ["distinct", "two per key", "four", "half null", "mixed"]
LEVELS = ["integers", "past 2^53", "floats", "decimal texts", "quantities", "texts", "a few integers"]


def key_of(kind, i, m):
    """Entity i's key of the kind drawn, of m entities."""
    if kind == "distinct":
        return f"K{i}"
    if kind == "two per key":
        return f"K{i // 2}"
    if kind == "four":
        return i % 4
    if kind == "half null":
        return None if i % 2 == 0 else (MISSING if i % 6 == 1 else f"K{i}")
    return [f"K{i}", i, i + 0.5, [i], {"a": i}, None, MISSING, str(i)][i % 8]


def flow_key_of(kind, i, m):
    """Flow i's key: mostly one some entity holds, some no entity holds,
    some null or missing."""
    if kind != "four" and i % 17 == 5:
        return None
    if kind != "four" and i % 19 == 7:
        return MISSING
    if kind == "four":
        return i % 5
    # In descending order, the last two no entity's.
    return key_of("distinct" if kind == "half null" else kind, m + 1 - i % (m + 2), m)


def second_key(i, m):
    """A second key member, a third of the entities' count of values, a
    tenth null."""
    return None if i % 10 == 3 else f"J{i % max(m // 3, 1)}"


def level_of(kind, i):
    if kind == "integers":
        return 7 * i - 1000
    if kind == "past 2^53":
        return 2 ** 53 + 3 * i
    if kind == "floats":
        return i % 7 + 0.5 + i / 1024
    if kind == "decimal texts":
        return f"{i}.{i % 100:02d}"
    if kind == "quantities":
        return {"__quantity_value": f"{i}.5", "__quantity_unit": "g"} if i % 2 else \
            {"__quantity_value": f"0.{i:04d}", "__quantity_unit": "kg"}
    if kind == "texts":
        return f"L{i:05d}"
    return i % 3


def key_graph(n, keys, levels, order=1):
    """n flows and n / 4 entities; each entity holds k, j, a level, a weight
    w (every seventh none) and its own name; each flow k, j, a level of the
    same kind, a quantity 1 to 5 and a serial number."""
    m = max(n // 4, 2)
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids = []
    for i in list(range(m))[::order]:
        e = mq.Entity(f"E{i}")
        key = key_of(keys, i, m)
        if key is not MISSING:
            e.set_attribute("k", key)
        j = second_key(i, m)
        if j is not None or i % 20 == 3:
            e.set_attribute("j", j)
        e.set_attribute("level", level_of(levels, i))
        if i % 7 != 5:
            e.set_attribute("w", i % 11 + 0.25)
        g.add_entity(e)
        ids.append(e.id)
    for i in list(range(n))[::order]:
        f = mq.Flow(steel.id, ids[i % m], ids[(i + 1) % m], float(i % 5 + 1))
        key = flow_key_of(keys, i, m)
        if key is not MISSING:
            f.set_attribute("k", key)
        f.set_attribute("j", second_key(i + 1, m))
        f.set_attribute("level", level_of(levels, (3 * i) % m))
        f.set_attribute("serial", i)
        g.add_flow(f)
    return g


def held_pairs(n, shape):
    """The (flow, entity) pairs the shape's key tests keep (nulls never)."""
    m = max(n // 4, 2)
    keys = shape["keys"]
    entities = [(canonical(key_of(keys, i, m)), second_key(i, m)) for i in range(m)]
    by_k = Counter(k for k, _ in entities if k is not None)
    by_j = Counter(j for _, j in entities if j is not None)
    by_both = Counter(e for e in entities if None not in e)
    with_k, with_j = sum(by_k.values()), sum(by_j.values())
    total = 0
    for i in range(n):
        k, j = canonical(flow_key_of(keys, i, m)), second_key(i + 1, m)
        a = by_k[k] if k is not None else 0
        b = by_j[j] if j is not None else 0
        ab = by_both[(k, j)] if None not in (k, j) else 0
        equal = shape["test"] == "Equal"
        if shape["joint"] == "one":
            total += a if equal else with_k - a
        elif shape["joint"] == "and":
            total += ab if equal else m - a - b + ab
        else:
            total += a + b - ab if equal else m - ab
    return total


# ------------------------------------------------------------- shapes
def key_tests(shape, test, item, outer):
    """The key test, or two (k and j) joined by AND or OR, spelled as drawn."""
    def one(member):
        mine, theirs = mem(item, member), mem(outer, member)
        left, right = (theirs, mine) if shape["swapped"] else (mine, theirs)
        if shape["spelling"] == "negated":
            return NOT(binary(FLIPPED[test], left, right))
        return binary(test, left, right)
    if shape["joint"] == "one":
        return one("k")
    return binary("And" if shape["joint"] == "and" else "Or", one("k"), one("j"))


def zero(levels):
    """A value every level of the kind is at least, but for nulls."""
    if levels == "quantities":
        return {"QuantityLiteral": {"value": "0", "unit": "kg"}}
    if levels == "texts":
        return lit("")
    return lit(-(2 ** 62))


def other(kind, item, outer):
    if kind == "item":
        return binary("GreaterThanOrEqual", mem(item, "w"), lit(5))
    if kind == "one record":
        # Keeps at most one record for a value, whatever it looks at.
        return binary("Equal", mem(item, "name"), lit("E3"))
    if kind == "outer":
        return binary("GreaterThan", mem(outer, "quantity"), lit(2))
    if kind == "both level":
        return binary("GreaterThanOrEqual", mem(item, "level"), mem(outer, "level"))
    return binary("GreaterThanOrEqual", mem(item, "w"), mem(outer, "quantity"))


def condition(shape, item, outer):
    """The key tests among the conjuncts drawn; as a disjunct, `flipped OR
    P` (every item of my key has P)."""
    terms = [other(kind, item, outer) for kind in shape["others"]]
    if shape["disjunct"]:
        p = all_of(terms, shape["left_deep"]) if terms else other("item", item, outer)
        return binary("Or", key_tests(shape, FLIPPED[shape["test"]], item, outer), p)
    terms.insert(shape["key_at"] % (len(terms) + 1), key_tests(shape, shape["test"], item, outer))
    return all_of(terms, shape["left_deep"])


def at_least_zero(shape, number, function):
    """The aggregate held to a value it meets unless null (or an error)."""
    if function == "Count" or shape["projection"] in ("one", "w"):
        return binary("GreaterThanOrEqual", number, lit(0 if function == "Count" else -1))
    return binary("GreaterThanOrEqual", number, zero(shape["levels"]))


def projection(shape, variable):
    kind = shape["projection"]
    if kind == "level":
        return mem(variable, "level")
    if kind == "w":
        return mem(variable, "w")
    if kind == "twice":
        return binary("Multiply", mem(variable, "level"), lit(2))
    if kind == "two and a half":
        return lit(2.5)
    return lit(1)


def grouping(shape, filter_, condition_):
    return {"GroupBy": {"variable": "g", "collection": var("entities"), "filter": filter_,
                        "key": mem("g", shape["group_by"]), "condition": condition_}}


def inner(shape, outer):
    kind, function = shape["inner"], shape["function"]
    if kind == "quantifier":
        return q(shape["quantifier"], "e", "entities", condition(shape, "e", outer))
    if kind == "aggregation":
        return at_least_zero(shape, aggregate(function, "entities", condition(shape, "entity", outer)), function)
    if kind == "comprehension":
        unit = "g" if shape["levels"] == "quantities" and shape["projection"] == "level" and shape["unit"] else None
        return at_least_zero(shape, {"AggregationComprehension": {
            "function": function, "variable": "c", "collection": var("entities"), "window": None,
            "predicate": condition(shape, "c", outer), "projection": projection(shape, "c"),
            "target_unit": unit}}, function)
    if kind == "grouping aggregation":
        return grouping(shape, None, at_least_zero(shape, aggregate(function, "g", condition(shape, "item", outer)),
                                                   function))
    if kind == "grouping filter":
        return grouping(shape, condition(shape, "g", outer),
                        binary("GreaterThan", aggregate("Count", "g", None), lit(0)))
    return grouping(shape, None, q(shape["quantifier"], "i", var("g"), condition(shape, "i", outer)))


def place(shape):
    """The drawn walk under the flows, each flow's outcome wanted: no flow
    settles the quantifier, so the walks at both sizes read every flow."""
    if shape["place"] == "count of flows":
        return binary("GreaterThanOrEqual", aggregate("Count", "flows", inner(shape, "flow")), lit(0))
    if shape["place"] == "ForAll":
        return q("ForAll", "f", "flows", binary("Or", inner(shape, "f"),
                                               binary("GreaterThanOrEqual", mem("f", "serial"), lit(0))))
    return q("Exists", "f", "flows", binary("And", inner(shape, "f"), binary("LessThan", mem("f", "serial"), lit(0))))


INNERS = ["quantifier", "aggregation", "comprehension", "grouping aggregation", "grouping filter",
          "group quantifier"]
FUNCTIONS = ["Count", "Sum", "Min", "Max", "Avg"]


def keyed(item, outer, test="Equal", member="k"):
    return binary(test, mem(item, member), mem(outer, member))


def every_flow(expression):
    """Under the flows, each flow's outcome wanted."""
    return q("ForAll", "f", "flows", binary("Or", expression, binary("GreaterThanOrEqual", mem("f", "serial"),
                                                                      lit(0))))


def over_zero(number, levels="floats"):
    return binary("GreaterThanOrEqual", number, zero(levels))


def unequal_fold(function, levels):
    return (every_flow(over_zero(aggregate(function, "entities", keyed("entity", "f", "NotEqual")), levels)),
            "distinct", levels)


def unequal_comprehension(projection_, unit=None, levels="decimal texts"):
    return (every_flow(binary("GreaterThanOrEqual", {"AggregationComprehension": {
        "function": "Sum", "variable": "c", "collection": var("entities"), "window": None,
        "predicate": keyed("c", "f", "NotEqual"), "projection": projection_, "target_unit": unit}},
        {"QuantityLiteral": {"value": "0", "unit": "kg"}} if unit else lit(-1))), "distinct", levels)


def group_of(key, condition_, filter_=None):
    return {"GroupBy": {"variable": "g", "collection": var("entities"), "filter": filter_, "key": mem("g", key),
                        "condition": condition_}}


def keyed_fold(function, joint, second, comprehension, first="Equal"):
    """A fold over the entities of a flow's key k (of four, many records
    each) with a second key test on j, for the flow bound as `outer`."""
    def build(outer, item, variable):
        name = variable if comprehension else item
        test = binary(joint, keyed(name, outer, first), keyed(name, outer, second, "j"))
        if not comprehension:
            return aggregate(function, "entities", test)
        return {"AggregationComprehension": {
            "function": function, "variable": variable, "collection": var("entities"), "window": None,
            "predicate": test, "projection": mem(variable, "w"), "target_unit": None}}
    return build


# A key of many records: its share of a group kept whole, but for the
# classes of the other key's candidates, kept or not.
FOUR_KEYS = {
    **{f"{function}(entities.level WHERE entity.k = f.k AND entity.j != f.j), four keys":
       keyed_fold(function, "And", "NotEqual", False) for function in ("Sum", "Min", "Max", "Count")},
    **{f"{function}(c in entities WHERE c.k = f.k AND c.j != f.j | c.w), four keys":
       keyed_fold(function, "And", "NotEqual", True) for function in ("Sum", "Count", "Avg")},
    "SUM(entities.level WHERE entity.k = f.k OR entity.j = f.j), four keys": keyed_fold("Sum", "Or", "Equal", False),
    "MAX(entities.level WHERE entity.k = f.k OR entity.j = f.j), four keys": keyed_fold("Max", "Or", "Equal", False),
    # The records of other keys, or of none, kept whole by group.
    **{f"{function}(entities.level WHERE entity.k != f.k {joint} entity.j {spelled} f.j), four keys":
       keyed_fold(function, joint.title(), test, False, "NotEqual")
       for function in ("Sum", "Min", "Max", "Avg")
       for joint, test, spelled in (("OR", "Equal", "="), ("AND", "NotEqual", "!="))},
}


LEVEL_AT_LEAST_FLOW = binary("GreaterThanOrEqual", mem("e", "level"), mem("f", "level"))
# The walks found reading every pair, as modellers write them: (expression,
# keys, levels).
FOUND = {
    "exists e: e.k = f.k and e.level >= f.level": (
        q("ForAll", "f", "flows", q("Exists", "e", "entities", binary("And", keyed("e", "f"), LEVEL_AT_LEAST_FLOW))),
        "distinct", "integers"),
    "COUNT(entities WHERE entity.k = f.k and entity.level >= f.level)": (
        every_flow(binary("GreaterThanOrEqual", aggregate("Count", "entities", binary("And", keyed(
            "entity", "f"), binary("GreaterThanOrEqual", mem("entity", "level"), mem("f", "level")))), lit(0))),
        "distinct", "integers"),
    "group by k: SUM(g.level WHERE item.k = f.k and item.level >= f.level)": (
        every_flow(group_of("k", binary("GreaterThan", aggregate("Sum", "g", binary("And", keyed("item", "f"), binary(
            "GreaterThanOrEqual", mem("item", "level"), mem("f", "level")))), lit(1)))), "distinct", "integers"),
    **{f"{function}(entities.level WHERE entity.k != f.k), {levels}": unequal_fold(function, levels)
       for function in ("Sum", "Min", "Max", "Avg") for levels in ("floats", "decimal texts", "past 2^53")},
    **{f"{function}(entities.level WHERE entity.k != f.k), quantities": unequal_fold(function, "quantities")
       for function in ("Min", "Max")},
    "SUM(c in entities WHERE c.k != f.k | c.w)": unequal_comprehension(mem("c", "w")),
    "SUM(c in entities WHERE c.k != f.k | c.level * 2)": unequal_comprehension(
        binary("Multiply", mem("c", "level"), lit(2)), levels="floats"),
    "SUM(c in entities WHERE c.k != f.k | 2.5)": unequal_comprehension(lit(2.5)),
    "SUM(c in entities WHERE c.k != f.k | c.level) in g": unequal_comprehension(mem("c", "level"), "g",
                                                                                "quantities"),
    **{f"group by {key}: SUM(g.level WHERE item.k != f.k)": (
        every_flow(group_of(key, over_zero(aggregate("Sum", "g", keyed("item", "f", "NotEqual")), "decimal texts"))),
        "distinct", "decimal texts") for key in ("level", "k", "name")},
    "group by k WHERE g.k != f.k: SUM(g.level)": (
        every_flow(group_of("k", over_zero(aggregate("Sum", "g", None), "decimal texts"),
                            keyed("g", "f", "NotEqual"))), "distinct", "decimal texts"),
    "group by level: exists i in g: i.k != f.k": (
        every_flow(group_of("level", q("Exists", "i", var("g"), keyed("i", "f", "NotEqual")))),
        "distinct", "a few integers"),
    "group by level: forall i in g: i.k != f.k OR i.w >= 5": (
        every_flow(group_of("level", q("ForAll", "i", var("g"), binary(
            "Or", keyed("i", "f", "NotEqual"), binary("GreaterThanOrEqual", mem("i", "w"), lit(5)))))),
        "distinct", "a few integers"),
    "group by level: (exists i in g: i.k = f.k) or true": (
        every_flow(group_of("level", binary("Or", q("Exists", "i", var("g"), keyed("i", "f")), lit(True)))),
        "distinct", "a few integers"),
    "SUM(entities.level WHERE entity.k = f.k OR entity.j = f.j)": (
        every_flow(over_zero(aggregate("Sum", "entities", binary("Or", keyed("entity", "f"),
                                                                 keyed("entity", "f", member="j"))), "integers")),
        "distinct", "integers"),
    **{label: (every_flow(binary("GreaterThanOrEqual", fold("f", "entity", "c"), lit(-1))), "four", "floats")
       for label, fold in FOUR_KEYS.items()},
    "SUM(entities.level WHERE entity.k != f.k AND entity.name = E3)": (
        every_flow(over_zero(aggregate("Sum", "entities", binary("And", keyed("entity", "f", "NotEqual"), binary(
            "Equal", mem("entity", "name"), lit("E3")))), "decimal texts")), "distinct", "decimal texts"),
}


def draw(rng):
    shape = {
        "place": rng.choice(["ForAll", "Exists", "count of flows"]),
        "inner": rng.choice(INNERS),
        "quantifier": rng.choice(["Exists", "ForAll", "ExistsUnique"]),
        "function": rng.choice(FUNCTIONS),
        "projection": rng.choice(["level", "w", "twice", "two and a half", "one"]),
        "unit": rng.random() < 0.5,
        "group_by": rng.choice(["level", "k", "name"]),
        "test": rng.choice(["Equal", "Equal", "NotEqual"]),
        "joint": rng.choice(["one", "one", "and", "or"]),
        "spelling": rng.choice(["plain", "plain", "negated"]),
        "swapped": rng.random() < 0.3,
        "disjunct": rng.random() < 0.2,
        "others": rng.sample(["item", "one record", "outer", "both level", "both w"], rng.choice([0, 0, 1, 1, 2])),
        "key_at": rng.randrange(3),
        "left_deep": rng.random() < 0.5,
        "keys": rng.choice(KEYS),
        "levels": rng.choice(LEVELS),
    }
    # Levels of texts or quantities never total with numbers: only the
    # folds that order them, or count them.
    if shape["levels"] in ("texts", "quantities") and shape["projection"] in ("level", "twice"):
        if shape["levels"] == "texts" or shape["projection"] == "twice":
            shape["function"] = rng.choice(["Count", "Min", "Max"])
    if shape["levels"] == "texts" and shape["inner"] in ("aggregation", "grouping aggregation"):
        shape["function"] = rng.choice(["Count", "Min", "Max"])
    # Only numbers are ordered against each other here; arrays, objects and
    # quantities make no group key.
    if shape["levels"] in ("texts", "decimal texts", "quantities"):
        shape["others"] = list(dict.fromkeys("both w" if o == "both level" else o for o in shape["others"]))
    if shape["keys"] == "mixed" and shape["group_by"] == "k":
        shape["group_by"] = "level"
    if shape["levels"] == "quantities" and shape["group_by"] == "level":
        shape["group_by"] = "name"
    return shape


SHAPES = {f"w{seed:03d}": draw(random.Random(7900 + seed)) for seed in range(240)}
DRAWN = sorted(SHAPES)[::4 if SANITIZED else 1]


# ------------------------------------------------------------- checking
def answer_fault(hooks, shape, expression=None):
    return expansion_fault(hooks, policy(expression or place(shape)),
                           ((key_graph(n, shape["keys"], shape["levels"], order), f" at {n}")
                            for n, order in ((24, 1), (24, -1), (44, 1))))


@pytest.mark.parametrize("label", DRAWN)
def test_drawn_key_walks_over_records_of_their_own_answer_as_the_reference(hooks, label):
    shape = SHAPES[label]
    fault = answer_fault(hooks, shape)
    assert fault is None, (fault, json.dumps(shape))


@pytest.mark.parametrize("label", sorted(FOUND))
def test_the_walks_found_reading_every_pair_answer_as_the_reference(hooks, label):
    expression, keys, levels = FOUND[label]
    fault = answer_fault(hooks, {"keys": keys, "levels": levels}, expression)
    assert fault is None, fault


# Each step four times the flows; the growth judged is the last step's.
# The first fails a walk that reads pairs (x16) before the last would take
# long to, but allows more than the last: at 250 flows the data's keys meet
# so few distinct (k, j) sets among the flows that a walk once per set
# grows past x4.5 on that step alone.
GROWTH_SIZES = (250, 1000, 4000)
FIRST_STEP = 8.0
_graphs = {}


def growth_graph(n, keys, levels):
    """Kept for the worker's later shapes of the same data: every test reads
    each size, so all meet the columns an evaluation leaves alike."""
    if (n, keys, levels) not in _graphs:
        _graphs[(n, keys, levels)] = key_graph(n, keys, levels)
    return _graphs[(n, keys, levels)]


def growth_bound(shape, small, large):
    """4.5 times; with a conjunct on both sides, at most as the pairs the
    key tests keep grow (and an eighth more)."""
    if not any(o.startswith("both") for o in shape["others"]):
        return 4.5
    return max(4.5, 1.125 * held_pairs(large, shape) / max(held_pairs(small, shape), 1))


def work_fault(hooks, shape, expression=None):
    text = policy(expression or place(shape))
    before = None
    for n in GROWTH_SIZES:
        g = growth_graph(n, shape["keys"], shape["levels"])
        g.set_evaluation_mode(True)
        trace = hooks.evaluation_trace(g, text)
        # A walk that ends at an error ends where the data puts it.
        assert not trace["outcome"].startswith("error"), trace["outcome"]
        work = work_of(trace)
        if before is not None:
            bound = growth_bound(shape, n // 4, n)
            if n == GROWTH_SIZES[1] and bound <= 8:
                bound = FIRST_STEP
            if work > bound * max(before, 1):
                return f"work {before} -> {work} at {n // 4} -> {n} flows, x{work / max(before, 1):.1f} over x{bound:.1f}"
            # Where the key tests keep most pairs, so may the walk: the
            # first step tells as much as the next, sooner.
            if bound > 8:
                break
        before = work
    return None


@pytest.mark.skipif(SANITIZED, reason="sizes for a plain build")
@pytest.mark.parametrize("label", reading_pairs(DRAWN))
def test_drawn_key_walks_over_records_of_their_own_work_grows_with_the_records(hooks, label):
    shape = SHAPES[label]
    fault = work_fault(hooks, shape)
    assert fault is None, (fault, json.dumps(shape))


@pytest.mark.skipif(SANITIZED, reason="sizes for a plain build")
@pytest.mark.parametrize("label", reading_pairs(sorted(FOUND)))
def test_the_walks_found_reading_every_pair_grow_with_the_records(hooks, label):
    expression, keys, levels = FOUND[label]
    fault = work_fault(hooks, {"keys": keys, "levels": levels, "others": []}, expression)
    assert fault is None, fault


# ------------------------------------------- beside literals as written
KG = {"QuantityLiteral": {"value": "0", "unit": "kg"}}
TIME = {"TimeLiteral": "2024-01-01T00:00:00Z"}
SPAN = {"IntervalLiteral": {"start": "2024-01-01T00:00:00Z", "end": "2024-01-02T00:00:00Z"}}


def beside(function, levels, test, literal, literal_left):
    """A keyed fold compared with a literal the expansion leaves as written,
    on either side, under every flow."""
    folded = aggregate(function, "entities", keyed("entity", "f", test))
    pair = (literal, folded) if literal_left else (folded, literal)
    return every_flow(binary("GreaterThanOrEqual", *pair)), "four", levels


# Folds that give a value, a null (no record kept), or fail (texts summed),
# beside a quantity, a time or an interval: the fold's error first, else
# the comparison as the expansion meets it.
BESIDE = {
    f"{function} {levels} {test} {name} {'left' if left else 'right'}":
        beside(function, levels, test, literal, left)
    for function, levels in (("Sum", "quantities"), ("Max", "quantities"), ("Sum", "texts"), ("Min", "integers"))
    for test in ("Equal", "NotEqual")
    for name, literal in (("kg", KG), ("time", TIME), ("interval", SPAN))
    for left in (False, True)
}


@pytest.mark.parametrize("label", sorted(BESIDE))
def test_keyed_folds_beside_literals_kept_as_written_answer_as_the_reference(hooks, label):
    expression, keys, levels = BESIDE[label]
    fault = answer_fault(hooks, {"keys": keys, "levels": levels}, expression)
    assert fault is None, fault


@pytest.mark.skipif(SANITIZED, reason="sizes for a plain build")
@pytest.mark.parametrize("label", [label for label in sorted(BESIDE) if " kg " in label and "texts" not in label])
def test_keyed_folds_beside_a_quantity_are_not_walked_again(hooks, label):
    expression, keys, levels = BESIDE[label]
    fault = work_fault(hooks, {"keys": keys, "levels": levels, "others": []}, expression)
    assert fault is None, fault


@pytest.mark.parametrize("label", sorted(FOUR_KEYS))
def test_keyed_folds_by_group_give_each_flow_the_reference_value(hooks, label):
    """How many flows' fold exceeds each threshold, against the reference:
    a value wrong for one flow moves one count."""
    fold = FOUR_KEYS[label]
    for keys in ("four", "half null"):
        g = key_graph(44, keys, "floats", -1)
        for t in (0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89):
            above = binary("GreaterThan", fold("flow", "entity", "c"), lit(t))
            counted = {"Aggregation": {"function": "Count", "collection": var("flows"), "field": None,
                                       "filter": above}}
            for c in range(0, 46):
                text = policy(binary("GreaterThanOrEqual", counted, lit(c)))
                got = outcome(lambda: g.evaluate_policy(text))
                want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
                assert got == want, (keys, t, c, got, want)
