"""Every walk tied to the names around it by a key answers from one index per
collection and member: quantifiers whose condition holds the key test under
ANDs, ORs and NOTs beside parts on the item, on the names around or on both, aggregations (`!=` folded as the whole less the key's
share), comprehensions and groupings. Each is held to the expansion on keys
of every kind in one member (null, missing, arrays and objects equal by
content, 1, 1.0, "1" and true, number limits), on values that fold as
integers and values that do not, in three record orders, nested, in both
logics; and the counted work of the shapes the engine answers grows at most
4.5 times for four times the records."""
import pytest

from key_graphs import levels_graphs, levels_growth_graph
from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import SANITIZED, q, work_of


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def k(variable):
    return mem(variable, "k")


def level_at_least(variable, n=1):
    return binary("GreaterThanOrEqual", mem(variable, "level"), lit(n))


def conditions(item, outer):
    """The key test among other parts as it is written in conditions and
    filters: alone, beside a part on the item or on the outer names, under
    an OR, under NOTs."""
    eq = binary("Equal", k(item), k(outer))
    ne = binary("NotEqual", k(item), k(outer))
    return {
        "=": eq,
        "!=": ne,
        "not (!=)": NOT(ne),
        "not not (=)": NOT(NOT(eq)),
        "= and item": binary("And", eq, level_at_least(item)),
        "item and !=": binary("And", level_at_least(item), ne),
        "= and outer": binary("And", eq, binary("GreaterThan", mem(outer, "quantity"), lit(2))),
        "!= or item": binary("Or", ne, level_at_least(item)),
        "item or = ": binary("Or", level_at_least(item, 2), eq),
        "not (= and not item)": NOT(binary("And", eq, NOT(level_at_least(item)))),
        "not (!=) and outer": binary("And", NOT(ne), binary("LessThan", mem(outer, "quantity"), lit(3))),
        "(= or item) and outer": binary("And", binary("Or", eq, level_at_least(item, 2)),
                                        binary("GreaterThan", mem(outer, "quantity"), lit(1))),
        "swapped dotted": binary("Equal", var(f"{outer}.k"), var(f"{item}.k")),
        "= and both": binary("And", eq, binary("GreaterThanOrEqual", mem(item, "level"), mem(outer, "level"))),
        "both or !=": binary("Or", binary("LessThan", mem(item, "level"), var(f"{outer}.level")), ne),
        "not (= and not both)": NOT(binary("And", eq, NOT(binary("Equal", var(f"{item}.level"), mem(outer, "level"))))),
    }


def aggregation(function, filter_):
    return {"Aggregation": {"function": function, "collection": var("entities"),
                            "field": None if function == "Count" else "level", "filter": filter_}}


def comprehension(function, predicate, projection):
    return {"AggregationComprehension": {"function": function, "variable": "c", "collection": var("entities"),
                                         "window": None, "predicate": predicate, "projection": projection,
                                         "target_unit": None}}


def shapes():
    """Each place the key engine answers, bound by a quantifier over the
    flows."""
    out = {}
    for name, c in conditions("e", "f").items():
        for quantifier in ("Exists", "ForAll", "ExistsUnique"):
            out[f"{quantifier} {name}"] = q("ForAll", "f", "flows", q(quantifier, "e", "entities", c))
    for name, c in conditions("entity", "f").items():
        for function in ("Count", "Sum", "Min", "Max", "Avg"):
            out[f"{function} {name}"] = q("Exists", "f", "flows",
                                          binary("GreaterThan", aggregation(function, c), lit(0)))
        # Each flow's value itself, against the same filter written so
        # that no key test is seen in it (`= true` keeps what the filter
        # keeps): a wrong fold for any one flow makes this false.
        for function in ("Count", "Sum", "Min", "Max", "Avg"):
            out[f"{function} {name}, each value"] = q("ForAll", "f", "flows", binary(
                "Equal", aggregation(function, c), aggregation(function, binary("Equal", c, lit(True)))))
    for name, c in conditions("c", "f").items():
        for function, projection in (("Count", lit(1)), ("Sum", mem("c", "level")), ("Max", mem("c", "level")),
                                     ("Sum", mem("c", "k")), ("Avg", mem("c", "level")), ("Count", lit("one")),
                                     ("Sum", lit(2 ** 53)), ("Min", lit(-3)), ("Avg", lit(1))):
            out[f"comprehension {function} {name} {projection}"] = q(
                "ForAll", "f", "flows", binary("GreaterThan", comprehension(function, c, projection), lit(0)))
            out[f"comprehension {function} {name} {projection}, each value"] = q(
                "ForAll", "f", "flows", binary("Equal", comprehension(function, c, projection),
                                               comprehension(function, binary("Equal", c, lit(True)), projection)))
    for name, c in conditions("g", "f").items():
        out[f"grouping filter {name}"] = q("ForAll", "f", "flows", {"GroupBy": {
            "variable": "g", "collection": var("entities"), "filter": c, "key": mem("g", "level"),
            "condition": binary("GreaterThan", {"Aggregation": {"function": "Count", "collection": var("g"),
                                                                "field": None, "filter": None}}, lit(0))}})
    # Two levels down, bound by the outermost name.
    out["nested two levels"] = q("ForAll", "f", "flows", q("Exists", "r", "resources",
                                                           q("Exists", "e", "entities", conditions("e", "f")["= and item"])))
    # A comprehension's projection holding the keyed comprehension.
    out["comprehension in a projection"] = binary("GreaterThan", {"AggregationComprehension": {
        "function": "Sum", "variable": "v", "collection": var("flows"), "window": None, "predicate": lit(True),
        "projection": comprehension("Count", conditions("c", "v")["!= or item"], lit(1)), "target_unit": None}},
        lit(-1))
    return out


SHAPES = shapes()


@pytest.fixture(scope="module")
def small_graphs():
    return levels_graphs()


# The sanitized build takes every fourth: the same paths, at its cost.
@pytest.mark.parametrize("label", sorted(SHAPES)[::4 if SANITIZED else 1])
def test_keyed_walks_give_what_the_expansion_gives(hooks, small_graphs, label):
    answers_as_the_expansion(hooks, small_graphs, label, policy(SHAPES[label]))


def answers_as_the_expansion(hooks, graphs_, label, text):
    """Asserts the policy's outcome on each graph, in both logics, is the
    expansion's."""
    for i, g in enumerate(graphs_):
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, i, three_valued)


# The rows the engine answers from each key's share: repeated arrays, four
# texts with every outer value its own (the quantity in the condition),
# `!=` as a disjunct over half null keys, aggregations with `!=`, and the
# places a join stands beside a comprehension or grouping.
GROWTH = {
    "repeated arrays": (q("ForAll", "f", "flows", q("Exists", "e", "entities", conditions("e", "f")["= and item"])),
                        lambda i: [i % 4], lambda i, m: [i % 4]),
    "four texts, outer conjunct": (
        q("ForAll", "f", "flows", q("Exists", "e", "entities", conditions("e", "f")["= and outer"])),
        lambda i: f"K{i % 4}", lambda i, m: f"K{i % 4}"),
    "count >= quantity": (
        q("ForAll", "f", "flows", binary("GreaterThanOrEqual", aggregation("Count", conditions("entity", "f")["="]),
                                         mem("f", "quantity"))),
        lambda i: f"K{i % 4}", lambda i, m: f"K{i % 4}"),
    "!= or P, half null": (
        q("ForAll", "f", "flows", q("ForAll", "e", "entities", conditions("e", "f")["!= or item"])),
        lambda i: None if i % 2 else f"K{i}", lambda i, m: f"K{i % m}"),
    "SUM !=": (q("ForAll", "f", "flows", binary("GreaterThan", aggregation("Sum", conditions("entity", "f")["!="]),
                                                lit(-(2 ** 60)))),
               lambda i: f"K{i}", lambda i, m: f"K{i % m}"),
    "MIN != or P": (q("ForAll", "f", "flows", binary("GreaterThan", aggregation(
        "Min", conditions("entity", "f")["!= or item"]), lit(-(2 ** 60)))),
        lambda i: None if i % 3 == 0 else f"K{i}", lambda i, m: f"K{i % m}"),
    "comprehension predicate": (
        q("ForAll", "f", "flows", binary("GreaterThanOrEqual", comprehension("Count", conditions("c", "f")["="], lit(1)),
                                         lit(0))),
        lambda i: f"K{i}", lambda i, m: f"K{i % m}"),
    "grouping filter": (SHAPES["grouping filter ="], lambda i: f"K{i}", lambda i, m: f"K{i % m}"),
    "a part on both sides": (
        q("ForAll", "f", "flows", q("Exists", "e", "entities", conditions("e", "f")["= and both"])),
        lambda i: f"K{i}", lambda i, m: f"K{i % m}"),
    "a part on both sides beside !=": (
        q("ForAll", "f", "flows", q("ForAll", "e", "entities", conditions("e", "f")["both or !="])),
        lambda i: None if i % 2 else f"K{i}", lambda i, m: f"K{i % m}"),
}


@pytest.mark.skipif(SANITIZED, reason="sizes for a plain build")
@pytest.mark.parametrize("label", sorted(GROWTH))
def test_keyed_work_grows_with_the_records(hooks, label):
    expression, entity_key, flow_key = GROWTH[label]
    text = policy(expression)
    work = []
    for n in (2000, 8000):
        g = levels_growth_graph(n, entity_key, flow_key)
        trace = hooks.evaluation_trace(g, text)
        assert not trace["outcome"].startswith("error"), (label, trace["outcome"])
        work.append(work_of(trace))
    assert work[1] <= 4.5 * work[0], (label, work)
