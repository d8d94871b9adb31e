"""Aggregations and comprehensions tied to the names around by a key test
fold what each decision keeps from the parts of their values, whatever the
values are: decimals of any scale, floats, integers past 2^53, decimal
texts, quantities (in a target unit too), beside nulls and values that are
skipped. Where item order can change the result (a sum that may round or
leave the decimal's range, a value that does not read, plain numbers read
in the unit of the first quantity kept) the plan walks the kept records and
the trace says why. Each answer is held to the expansion, and where exact
to a model in Python, in three record orders and nested; the counted work
grows at most 4.5 times for four times the records. Beside them, plain
numbers in a target-unit comprehension are read in the first quantity's
unit, on every route."""
import json
import random
from decimal import Decimal, localcontext

import pytest

import marrowquill as mq

from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from key_graphs import MISSING, q, records_graph
from test_evaluation_joins import work_of


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def quantity(value, unit):
    return {"__quantity_value": value, "__quantity_unit": unit}


def aggregation(function, filter, field="level"):
    return {"Aggregation": {"function": function, "collection": var("entities"),
                            "field": None if function == "Count" else field, "filter": filter}}


def comprehension(function, predicate, projection, target_unit=None, variable="c"):
    return {"AggregationComprehension": {"function": function, "variable": variable, "collection": var("entities"),
                                         "window": None, "predicate": predicate, "projection": projection,
                                         "target_unit": target_unit}}


def build(entities, flows):
    """`entities`: dicts of attributes; `flows`: dicts of attributes (a
    value MISSING is left out), each after its serial, flow i running from
    entity i to the next, around."""
    n = len(entities)
    return records_graph(entities, [(i % n, (i + 1) % n, float(i % 5 + 1), {"serial": i, **attributes})
                                    for i, attributes in enumerate(flows)], sand=False)


# ------------------------------------------------------------ the model
class Unreadable(Exception):
    pass


def fits(d):
    """The decimal, when the engine's decimal holds it (the values drawn
    here stay clear of its rounding)."""
    if not d.is_finite() or d.copy_abs() >= 2 ** 96 or -d.as_tuple().exponent > 28:
        return None
    return d


def decimal_of(text):
    """A plain decimal text as the engine reads it, None when it does not."""
    if any(c in text for c in "eEnNiI_ "):
        return None
    try:
        return fits(Decimal(text))
    except ArithmeticError:
        return None


def number_of(value):
    """A JSON number read through its double's shortest text."""
    f = float(value)
    return fits(Decimal(repr(f))) if f == f and abs(f) != float("inf") else None


def simple_read(value):
    if value is MISSING or value is None or isinstance(value, (bool, list, dict)):
        return None
    return number_of(value) if isinstance(value, (int, float)) else decimal_of(value)


def contributed(value, projection):
    """What a record's value contributes, as (decimal, unit) or None; raises
    Unreadable where the comprehension fails."""
    if projection == "literal":
        return Decimal("2.5"), None
    if value is MISSING or value is None:
        return None
    if isinstance(value, (bool, list)) and projection != "double":
        return None
    if projection == "double":
        # Arithmetic reads an integer exactly, a float through its text; its
        # result is a double.
        if isinstance(value, (dict, str, bool, list)):
            raise Unreadable
        exact = Decimal(value) if isinstance(value, int) else number_of(value)
        if exact is None:
            raise Unreadable
        return number_of(float(exact * 2)), None
    if isinstance(value, dict):
        d = decimal_of(value["__quantity_value"])
        if d is None:
            raise Unreadable
        return d, value["__quantity_unit"]
    d = number_of(value) if isinstance(value, (int, float)) else decimal_of(value)
    if d is None:
        raise Unreadable
    return d, None


GRAMS = {"g": Decimal(1), "kg": Decimal(1000)}


def reduce(function, values):
    if function == "Count":
        return len(values)
    if not values:
        return None
    with localcontext() as ctx:
        ctx.prec = 80
        total = sum(values, Decimal(0))
        return float({"Sum": total, "Min": min(values), "Max": max(values), "Avg": total / len(values)}[function])


def modelled(function, kept, simple, projection=None, target=None):
    """The aggregate of the kept records' values; "error" where it fails."""
    if simple:
        if function == "Count":
            return len(kept)
        values = [d for d in (simple_read(v) for v in kept) if d is not None]
        if function == "Sum" and not values:
            return 0.0
        return reduce(function, values)
    if function == "Count" and projection != "double":
        return len(kept)  # counted, not read
    try:
        read = [c for c in (contributed(v, projection) for v in kept)]
    except Unreadable:
        return "error"
    if function == "Count":
        return len(read)
    read = [c for c in read if c is not None]
    first = next((unit for _, unit in read if unit), None)
    if target and first:
        read = [(d * GRAMS[unit or first] / GRAMS[target], None) for d, unit in read]
    return reduce(function, [d for d, _ in read])


# ------------------------------------------------- values as users hold them
def levels(kind, n):
    """n levels of one kind, each record its own."""
    return {
        "halves": [i % 7 + 0.5 for i in range(n)],
        "floats": [i * 0.1 + 0.003 for i in range(n)],
        "past 2^53": [2 ** 53 + 3 * i + 1 for i in range(n)],
        "decimal texts": [f"{i}.{(i * 37) % 1000:03d}" for i in range(n)],
        "integer limits": [[2 ** 64 - 1, -2 ** 63, 2 ** 63 - 1, 2 ** 53, -(2 ** 53) - 1][i % 5] for i in range(n)],
        "mixed": [[1, 2.5, "3.25", None, MISSING, True, 2 ** 60 + i, -0.5, quantity("2", "kg"), [1], "1e2"][i % 11]
                  for i in range(n)],
        "kilograms": [quantity(f"{i}.{i % 10}", "kg") for i in range(n)],
        "two units": [quantity(f"{i}.5", "kg" if i % 3 else "g") for i in range(n)],
        "plain and kg": [quantity(f"{i}", "kg") if i % 2 else i + 0.25 for i in range(n)],
        "plain and two units": [[i + 0.25, quantity(f"{i}", "kg"), quantity(f"{i}", "g")][i % 3] for i in range(n)],
        # The decimal's edges where sums stay exact: one value at its
        # largest magnitude beside zeros, the smallest step beside ones.
        "one at the limit": [["79228162514264337593543950335", 0, "-0", MISSING][min(i, 3)] for i in range(n)],
        "scale 28": [["0.0000000000000000000000000001", "1", "-1", "2.5000"][i % 4] if i < 6 else None
                     for i in range(n)],
        # Sums of these round or leave the range: walked.
        "decimal limits": [["79228162514264337593543950335", "-79228162514264337593543950334",
                            "0.0000000000000000000000000001", "1.5", "39614081257132168796771975168"][i % 5]
                           for i in range(n)],
        "unreadable": [[1, "abc", 2.5, 1e300, None][i % 5] for i in range(n)],
    }[kind]


# The kinds whose values the model reads as the engine does: held to it.
MODELLED = {"halves", "floats", "past 2^53", "decimal texts", "integer limits", "mixed", "kilograms", "two units",
            "plain and kg", "plain and two units", "unreadable", "one at the limit", "scale 28"}
# The kinds a sum folds by parts, for the simple form and for a projection
# of the member.
BY_PARTS = {"halves", "floats", "past 2^53", "decimal texts", "integer limits", "kilograms", "two units",
            "plain and kg", "one at the limit", "scale 28"}

FUNCTIONS = ["Sum", "Min", "Max", "Avg", "Count"]
TESTS = ["NotEqual", "Equal"]


def shapes(function, test, target=None):
    """(label, expression on flow f, simple, projection) for one function and
    key test: a simple aggregation and comprehensions projecting the member,
    twice the member and a literal."""
    simple_filter = binary(test, mem("entity", "k"), mem("f", "k"))
    predicate = binary(test, mem("c", "k"), mem("f", "k"))
    out = [("simple", aggregation(function, simple_filter), True, None),
           ("member", comprehension(function, predicate, mem("c", "level"), target), False, "member"),
           ("literal", comprehension(function, predicate, lit(2.5)), False, "literal")]
    if target is None:
        out.append(("double", comprehension(function, predicate, binary("Multiply", mem("c", "level"), lit(2))),
                    False, "double"))
    return out


def key_of(i, sites):
    return [None, MISSING][i % 2] if i % 13 == 12 else (1.0 if i % sites == 1 else f"K{i % sites}")


def data(kind, n, order):
    sites = max(n // 4, 2)
    entities = [{"k": key_of(i, sites) if i % sites != 1 else 1, "level": level}
                for i, level in enumerate(levels(kind, sites))]
    flows = [{"k": key_of(i, sites)} for i in range(n)]
    if order == "reversed":
        entities.reverse()
    elif order == "shuffled":
        random.Random(7).shuffle(entities)
    return entities, flows


def same_key(a, b):
    if a is MISSING or b is MISSING or a is None or b is None:
        return None
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return float(a) == float(b)
    return type(a) is type(b) and a == b


def kept_levels(entities, flow_key, test):
    out = []
    for e in entities:
        same = same_key(e["k"], flow_key)
        if same is not None and same == (test == "Equal"):
            out.append(e["level"])
    return out


def agrees(hooks, g, expression, three_valued=True):
    """The engine's outcome and trace, after checking the outcome is the
    expansion's."""
    g.set_evaluation_mode(three_valued)
    text = policy(expression)
    got = outcome(lambda: g.evaluate_policy(text))
    assert got == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), json.dumps(expression)
    return got, hooks.evaluation_trace(g, text)


def fold_routes(trace):
    return [way for node, way in trace["routes"] if node.endswith(" fold")]


@pytest.mark.parametrize("kind", sorted(MODELLED | {"decimal limits"}))
@pytest.mark.parametrize("order", ["as drawn", "reversed", "shuffled"])
def test_keyed_folds_answer_as_the_reference(hooks, kind, order):
    entities, flows = data(kind, 40, order)
    target = "g" if kind in ("kilograms", "two units", "plain and kg", "plain and two units") else None
    for function in FUNCTIONS:
        for test in TESTS:
            for label, number, simple, projection in shapes(function, test, target):
                # Each flow's own value, held as its attribute and compared
                # exactly.
                wants = [modelled(function, kept_levels(entities, f["k"], test), simple, projection, target)
                         for f in flows]
                g = build(entities, [dict(f, want=w if w != "error" else MISSING) for f, w in zip(flows, wants)])
                each = q("ForAll", "f", "flows", binary("Equal", number, mem("f", "want")))
                got, trace = agrees(hooks, g, each)
                agrees(hooks, g, each, three_valued=False)
                context = (kind, order, function, test, label, fold_routes(trace))
                if kind in MODELLED:
                    # The flows whose value is a number, alone: each equal.
                    valued = [dict(f, want=w) for f, w in zip(flows, wants) if w is not None and w != "error"]
                    if valued:
                        got_valued, _ = agrees(hooks, build(entities, valued), each)
                        assert got_valued[:2] == (True, True), context
                    if "error" in wants:
                        assert got[0] == "error", context
                # Nested: the values summed over the flows by a comprehension.
                total = {"AggregationComprehension": {
                    "function": "Sum", "variable": "f", "collection": var("flows"), "window": None,
                    "predicate": lit(True), "projection": number, "target_unit": None}}
                agrees(hooks, g, binary("GreaterThan", total, lit(-1)))
                routes = fold_routes(trace)
                if kind in BY_PARTS and function != "Count" and \
                        (label != "double" or kind not in ("decimal texts", "one at the limit", "scale 28")):
                    assert routes and all(r == "ByParts" for r in routes), context


def test_the_plan_names_the_walk_and_why(hooks):
    """Where order can change the result, the trace says the walk ran and
    why; where it cannot, that the parts did."""
    cases = [("decimal limits", "Sum", "simple", "Walk: a sum may round or leave the decimal's range"),
             ("decimal limits", "Max", "simple", "ByParts"),
             ("decimal limits", "Avg", "member", "Walk: a sum may round or leave the decimal's range"),
             ("unreadable", "Min", "member", "Walk: a value does not read as a decimal"),
             ("unreadable", "Count", "member", "ByParts"),
             ("unreadable", "Sum", "simple", "ByParts"),
             ("decimal texts", "Sum", "double", "Walk: a projection fails or gives no literal"),
             ("mixed", "Avg", "simple", "ByParts"),
             ("halves", "Avg", "literal", "ByParts")]
    for kind, function, label, want in cases:
        entities, flows = data(kind, 40, "as drawn")
        g = build(entities, flows)
        shape = next(s for s in shapes(function, "NotEqual") if s[0] == label)
        _, trace = agrees(hooks, g, q("ForAll", "f", "flows", binary("GreaterThan", shape[1], lit(-1))))
        assert fold_routes(trace) == [want], (kind, function, label, trace["routes"])
    # Plain numbers beside quantities, into a target unit: the first
    # quantity kept names their unit, which of two units only the order
    # decides; of one unit, whether one is kept.
    for kind, want in [("plain and two units", "Walk: plain numbers take the unit of the first quantity kept"),
                       ("plain and kg", "ByParts")]:
        g = build(*data(kind, 40, "as drawn"))
        shape = shapes("Sum", "NotEqual", "g")[1]
        _, trace = agrees(hooks, g, q("ForAll", "f", "flows", binary("GreaterThan", shape[1], lit(-1))))
        assert fold_routes(trace) == [want], kind
    # A projection reading the names around gives each binding its values.
    around = comprehension("Sum", binary("NotEqual", mem("c", "k"), mem("f", "k")),
                           binary("Plus", mem("c", "level"), mem("f", "serial")))
    _, trace = agrees(hooks, build(*data("halves", 40, "as drawn")),
                      q("ForAll", "f", "flows", binary("GreaterThan", around, lit(-1))))
    assert fold_routes(trace) == ["Walk: the projection reads the names around"]


# --------------------------------------------------------------- growth
GROWTH = [(kind, function, label) for kind in ["halves", "floats", "past 2^53", "decimal texts"]
          for function, label in [("Sum", "simple"), ("Min", "simple"), ("Max", "member"), ("Avg", "simple"),
                                  ("Sum", "member"), ("Sum", "double"), ("Sum", "literal")]
          if not (kind == "decimal texts" and label == "double")] + \
         [("kilograms", "Max", "member"), ("kilograms", "Sum", "target"), ("two units", "Avg", "target"),
          ("plain and kg", "Min", "target")]


def growth_data(kind, n):
    """n flows, n / 4 entities, each key and each level its own."""
    entities = [{"k": f"K{i}", "level": level} for i, level in enumerate(levels(kind, n // 4))]
    return entities, [{"k": f"K{i % (n // 4)}"} for i in range(n)]


@pytest.mark.parametrize("kind, function, label", GROWTH, ids=[" ".join(g) for g in GROWTH])
def test_keyed_fold_work_grows_with_the_records(hooks, kind, function, label):
    # Four times the flows and the entities: at most 4.5 times the counted
    # work, where walking every kept record for each flow takes sixteen.
    target = "g" if label == "target" else None
    shape = next(s for s in shapes(function, "NotEqual", target) if s[0] == ("member" if target else label))
    each = q("ForAll", "f", "flows", binary("GreaterThan", shape[1], lit(-1e30)))
    works = []
    for n in (1000, 4000):
        g = build(*growth_data(kind, n))
        trace = hooks.evaluation_trace(g, policy(each))
        assert trace["outcome"] == "true", (kind, function, label, trace["outcome"])
        works.append(work_of(trace))
    assert works[1] <= 4.5 * works[0], (kind, function, label, works)


# ------------------------------------------------ plain numbers, target unit
def test_plain_numbers_take_the_first_quantitys_unit_on_every_route(hooks):
    """Drawn mixtures of plain numbers and quantities in g and kg, summed
    into g and kg by a comprehension over the graph (the fast routes) and
    over the same items as an array literal, each held to the model."""
    rng = random.Random(79)
    for _ in range(60):
        values = [rng.choice([rng.randint(0, 9), rng.randint(0, 9) + 0.5, f"{rng.randint(0, 9)}.25",
                              quantity(str(rng.randint(1, 9)), rng.choice(["g", "kg"]))])
                  for _ in range(rng.randint(1, 6))]
        entities = [{"k": f"K{i}", "level": v} for i, v in enumerate(values)]
        g = build(entities, [{"k": "none"}])
        for target in ("g", "kg"):
            for function in ("Sum", "Min", "Max", "Avg"):
                want = modelled(function, values, False, "member", target)
                for predicate in (lit(True), binary("NotEqual", mem("c", "k"), mem("f", "k"))):
                    number = comprehension(function, predicate, mem("c", "level"), target)
                    each = q("ForAll", "f", "flows", binary("Equal", number, lit(want)))
                    got, _ = agrees(hooks, g, each)
                    assert got[:2] == (True, True), (values, target, function)
                listed = dict(comprehension(function, lit(True), var("c"), target))
                listed["AggregationComprehension"]["collection"] = lit(values)
                got, _ = agrees(hooks, g, binary("Equal", listed, lit(want)))
                assert got[:2] == (True, True), (values, target, function, "array")


def test_a_plain_number_after_two_kilograms_is_read_in_kilograms(hooks):
    g = build([{"k": "a", "level": quantity("2", "kg")}, {"k": "b", "level": 7}], [{"k": "z"}])
    number = comprehension("Sum", lit(True), mem("c", "level"), "g")
    for want, outcome_ in [(9000, (True, True)), (2007, (False, False))]:
        got, _ = agrees(hooks, g, binary("Equal", number, lit(want)))
        assert got[:2] == outcome_, want


# ------------------------------------------------- a flow's own quantity
def quantity_data(n, order=1):
    """n / 4 entities, n flows each its own quantity (kg, decimals of two
    places and integers past 2^53 as doubles read them) and key."""
    sites = n // 4
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids = []
    for i in range(sites)[::order]:
        e = mq.Entity(f"E{i}")
        e.set_attribute("k", f"K{i}")
        g.add_entity(e)
        ids.append(e.id)
    quantities = [round(i * 0.37 + 0.5, 2) if i % 9 else float(2 ** 53 + 2 * i) for i in range(n)]
    keys = [f"K{i % sites}" if i % 11 else None for i in range(n)]
    for i in range(n)[::order]:
        f = mq.Flow(steel.id, ids[i % sites], ids[(i + 1) % sites], quantities[i])
        if keys[i] is not None:
            f.set_attribute("k", keys[i])
        g.add_flow(f)
    return g, quantities, keys


def quantity_aggregate(function):
    return {"Aggregation": {"function": function, "collection": var("flows"), "field": "quantity",
                            "filter": binary("NotEqual", mem("flow", "k"), mem("e", "k"))}}


@pytest.mark.parametrize("function", ["Sum", "Min", "Max", "Avg"])
def test_a_flows_quantity_folds_by_key_as_the_reference(hooks, function):
    for order in (1, -1):
        g, quantities, keys = quantity_data(40, order)
        for i in range(10):
            kept = [Decimal(repr(q_)) for q_, k in zip(quantities, keys) if k is not None and k != f"K{i}"]
            want = reduce(function, kept)
            each = q("Exists", "e", "entities", binary("And", binary("Equal", mem("e", "name"), lit(f"E{i}")),
                                                       binary("Equal", quantity_aggregate(function), lit(want))))
            got, trace = agrees(hooks, g, each)
            assert got[:2] == (True, True), (function, order, i)
            assert fold_routes(trace) == ["ByParts"], trace["routes"]


def test_a_flows_quantity_folded_by_key_grows_with_the_records(hooks):
    works = []
    for n in (1000, 4000):
        g, _, _ = quantity_data(n)
        each = q("ForAll", "e", "entities", binary("GreaterThan", quantity_aggregate("Avg"), lit(-1)))
        trace = hooks.evaluation_trace(g, policy(each))
        assert trace["outcome"] == "true"
        works.append(work_of(trace))
    assert works[1] <= 4.5 * works[0], works


# ------------------------------------------------------ the first error
@pytest.mark.parametrize("order", ["as drawn", "reversed", "shuffled"])
def test_a_failing_filter_comes_out_as_the_walk_gives_it(hooks, order):
    """A filter or predicate that fails on one record beside values that
    fold by parts, or beside values that do not read (where the walk meets
    whichever comes first among the records it keeps)."""
    for kind in ("halves", "decimal texts", "unreadable", "plain and two units"):
        entities, flows = data(kind, 24, order)
        # One record's "bad" is a text: "> 0" fails on it.
        for at in (0, 3, len(entities) - 1):
            marked = [dict(e, bad="x" if i == at else i) for i, e in enumerate(entities)]
            g = build(marked, flows)
            for function in FUNCTIONS:
                simple_filter = binary("And", binary("NotEqual", mem("entity", "k"), mem("f", "k")),
                                       binary("GreaterThan", mem("entity", "bad"), lit(-1)))
                predicate = binary("And", binary("NotEqual", mem("c", "k"), mem("f", "k")),
                                   binary("GreaterThan", mem("c", "bad"), lit(-1)))
                target = "g" if kind == "plain and two units" else None
                for number in (aggregation(function, simple_filter),
                               comprehension(function, predicate, mem("c", "level"), target)):
                    each = q("ForAll", "f", "flows", binary("GreaterThan", number, lit(-1e30)))
                    got, trace = agrees(hooks, g, each)
                    agrees(hooks, g, each, three_valued=False)
                    if kind in ("halves", "decimal texts"):
                        assert got[0] == "error", (kind, at, function)
                        assert function == "Count" or fold_routes(trace) == ["ByParts"], trace["routes"]


# ------------------------------------- parts of several classes and groups
def held_by_class(kind, n, order):
    """n entities of `kind`'s levels, each key's records spread over the
    classes a second member `w` draws (0, 1 or null), each key's least
    and greatest level its own where levels differ, so that a part less a
    key's share ends somewhere else than the whole class."""
    rng = random.Random(n)
    sites = max(n // 5, 2)
    values = levels(kind, n)
    entities = [{"k": key_of(i, sites) if i % sites != 1 else 1, "level": level,
                 "w": [0, 1, 1, None][rng.randrange(4)], "h": i % 3}
                for i, level in enumerate(values)]
    if order == "reversed":
        entities.reverse()
    elif order == "shuffled":
        rng.shuffle(entities)
    return entities, [{"k": key_of(i, sites)} for i in range(2 * sites)]


def joined(a, b, conjunction):
    """A filter's two tests joined: null where either is (a record so met
    is not kept)."""
    if a is None or b is None:
        return None
    return (a and b) if conjunction else (a or b)


def kept_by_filter(entities, flow_key, test, conjunction):
    out = []
    for e in entities:
        same = same_key(e["k"], flow_key)
        keyed = None if same is None else same == (test == "Equal")
        w = None if e["w"] is None else e["w"] >= 1
        if joined(keyed, w, conjunction):
            out.append(e["level"])
    return out


SEVERAL_CLASSES = ["halves", "floats", "past 2^53", "decimal texts", "integer limits", "mixed", "one at the limit",
                   "scale 28"]


@pytest.mark.parametrize("kind", SEVERAL_CLASSES)
@pytest.mark.parametrize("order", ["as drawn", "reversed", "shuffled"])
def test_parts_of_several_classes_and_groups_answer_as_the_reference(hooks, kind, order):
    """A key test beside a second member's test: each decision keeps parts
    of several classes (a class less the flow's key's share among them),
    whose least and greatest come from other keys than the class's own;
    grouped by a third member, the same of each group. Decimals of many
    scales, integers at 2^53 and 2^63, mixed kinds, nulls and missing
    values, in three record orders: each answer the model's and the
    expansion's."""
    entities, flows = held_by_class(kind, 40, order)
    for function in ["Sum", "Min", "Max", "Avg"]:
        for test in TESTS:
            for conjunction in (False, True):
                join = "And" if conjunction else "Or"
                simple_filter = binary(join, binary(test, mem("entity", "k"), mem("f", "k")),
                                       binary("GreaterThanOrEqual", mem("entity", "w"), lit(1)))
                number = aggregation(function, simple_filter)
                wants = [modelled(function, kept_by_filter(entities, f["k"], test, conjunction), True)
                         for f in flows]
                g = build(entities, [dict(f, want=w) for f, w in zip(flows, wants)])
                each = q("ForAll", "f", "flows", binary("Equal", number, mem("f", "want")))
                context = (kind, order, function, test, join)
                # The model's average may round apart from the double's.
                valued = [dict(f, want=w) for f, w in zip(flows, wants) if w is not None]
                got, _ = agrees(hooks, build(entities, valued), each)
                assert function == "Avg" or got[:2] == (True, True), context
                agrees(hooks, g, each)
                agrees(hooks, g, each, three_valued=False)
                # Grouped by `h`, each group's aggregation under the flow's
                # key decision: the groups' parts as the walk gives them.
                grouped = {"GroupBy": {
                    "variable": "grp", "collection": var("entities"), "filter": None, "key": mem("grp", "h"),
                    "condition": binary("GreaterThan", {"Aggregation": {
                        "function": function, "collection": var("grp"), "field": "level",
                        "filter": binary(join, binary(test, mem("item", "k"), mem("f", "k")),
                                         binary("GreaterThanOrEqual", mem("item", "w"), lit(1)))}},
                        mem("f", "cut"))}}
                for cut in (-1e30, 0.5, 3):
                    cut_flows = [dict(f, cut=cut) for f in flows]
                    for quantifier in ("ForAll", "Exists"):
                        agrees(hooks, build(entities, cut_flows), q(quantifier, "f", "flows", grouped))
                filtered = {"GroupBy": {
                    "variable": "grp", "collection": var("entities"),
                    "filter": binary(test, mem("grp", "k"), mem("f", "k")), "key": mem("grp", "h"),
                    "condition": binary("GreaterThan", {"Aggregation": {
                        "function": function, "collection": var("grp"), "field": "level", "filter": None}},
                        mem("f", "cut"))}}
                for cut in (-1e30, 0.5, 3):
                    agrees(hooks, build(entities, [dict(f, cut=cut) for f in flows]), q("ForAll", "f", "flows", filtered))
