"""evaluate_policy binds each quantifier's variable item by item; the
reference expands the whole expression first and evaluates the expansion.
Both must give the same outcome, violations and error text on any graph and
policy."""
import resource
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import marrowquill as mq
from test_binding_calls import load_test_hooks
from test_evaluation import graph_with_flows, lit, mem, policy, var
from test_evaluation import op as binary

VARIABLES = ["f", "g", "e"]
MEMBERS = ["quantity", "from_entity", "name", "note", "level", "ts", "missing", "roles"]
STAMPS = ["2001-01-01T00:00:00Z", "2999-01-01T00:00:00Z", "not a time"]


scalars = st.one_of(st.none(), st.booleans(), st.integers(-3, 3), st.sampled_from([0.5, -1.5, 2.0]),
                    st.sampled_from(["a", "ab", "b", "5"] + STAMPS))

collections = st.one_of(
    st.sampled_from([var("flows"), var("entities"), var("resources"), var("nope")]),
    st.lists(scalars, max_size=3).map(lit),
    st.sampled_from(VARIABLES).map(var),
    st.sampled_from(VARIABLES).map(lambda v: mem(v, "roles")),
)

operands = st.one_of(
    scalars.map(lit),
    st.builds(mem, st.sampled_from(VARIABLES + ["Plant"]), st.sampled_from(MEMBERS)),
    st.sampled_from(VARIABLES + ["f.quantity", "e.name", "loose"]).map(var),
    st.sampled_from([{"QuantityLiteral": {"value": "2", "unit": "kg"}},
                     {"QuantityLiteral": {"value": "2000", "unit": "g"}}]),
    st.sampled_from([{"Cast": {"operand": mem("f", "quantity"), "target_type": "g"}},
                     {"Aggregation": {"function": "Count", "collection": var("flows"), "field": None, "filter": None}},
                     {"Aggregation": {"function": "Sum", "collection": var("flows"), "field": "quantity",
                                      "filter": binary("GreaterThan", mem("flow", "quantity"), lit(1))}},
                     {"AggregationComprehension": {
                         "function": "Sum", "variable": "x", "collection": var("flows"),
                         "window": {"duration": 1, "unit": "days"},
                         "predicate": binary("GreaterThan", mem("x", "quantity"), mem("f", "quantity")),
                         "projection": mem("x", "quantity"), "target_unit": None}},
                     ]),
)

COMPARISONS = ["Equal", "NotEqual", "GreaterThan", "LessThan", "GreaterThanOrEqual", "LessThanOrEqual",
               "Contains", "StartsWith", "EndsWith", "Plus", "Divide", "Matches", "Before", "After", "HasRole"]

comparisons = st.builds(binary, st.sampled_from(COMPARISONS), operands, operands)


def conditions(children):
    return st.one_of(
        st.builds(binary, st.sampled_from(["And", "Or"]), children, children),
        st.builds(lambda op, c: {"Unary": {"op": op, "operand": c}}, st.sampled_from(["Not", "Not", "Negate"]),
                  children),
        st.builds(lambda q, v, coll, c: {"Quantifier": {"quantifier": q, "variable": v, "collection": coll,
                                                         "condition": c}},
                  st.sampled_from(["ForAll", "Exists", "ExistsUnique"]), st.sampled_from(VARIABLES), collections,
                  children),
        st.builds(lambda v, coll, key, c, flt: {"GroupBy": {"variable": v, "collection": coll, "filter": flt,
                                                             "key": key, "condition": c}},
                  st.sampled_from(VARIABLES), collections, operands, children, st.none() | comparisons),
        st.builds(binary, st.sampled_from(["Equal", "And"]), children, scalars.map(lit)),
    )


expressions = st.recursive(st.one_of(comparisons, scalars.map(lit), operands), conditions, max_leaves=8)


@st.composite
def graphs(draw):
    g = mq.Graph()
    kg = mq.Resource("Steel", "kg")
    g.add_resource(kg)
    entities = []
    for i in range(draw(st.integers(0, 3))):
        e = mq.Entity(["Plant", "Depot", "Shop"][i])
        for key in draw(st.lists(st.sampled_from(["note", "level", "ts"]), max_size=3, unique=True)):
            e.set_attribute(key, draw(scalars))
        g.add_entity(e)
        entities.append(e)
    if entities:
        for _ in range(draw(st.integers(0, 4))):
            a, b = draw(st.sampled_from(entities)), draw(st.sampled_from(entities))
            f = mq.Flow(kg.id, a.id, b.id, draw(st.sampled_from([0.0, 1.0, 2.5, -3.0, 1000.0])))
            for key in draw(st.lists(st.sampled_from(["note", "level", "ts", "timestamp"]), max_size=3,
                                     unique=True)):
                f.set_attribute(key, draw(st.sampled_from(STAMPS)) if key == "timestamp" else draw(scalars))
            g.add_flow(f)
    return g


def outcome(run):
    try:
        r = run()
    except ValueError as error:
        return ("error", str(error))
    return (r.is_satisfied, r.is_satisfied_tristate,
            [(v.name, v.message, str(v.severity)) for v in r.violations])


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


@settings(max_examples=600, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(g=graphs(), expression=expressions, three_valued=st.booleans())
def test_item_by_item_evaluation_equals_the_expansion(hooks, g, expression, three_valued):
    g.set_evaluation_mode(three_valued)
    text = policy(expression)
    assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))


def test_nested_quantifiers_stay_within_graph_memory():
    # The expansion of forall a: exists b over n flows holds n*n conditions
    # at once; evaluated item by item, memory stays that of the graph.
    if sys.platform != "linux":
        pytest.skip("peak RSS is read from getrusage")
    g = graph_with_flows(float(i + 1) for i in range(1500))
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    nested = {"Quantifier": {"quantifier": "ForAll", "variable": "x", "collection": var("flows"), "condition": {
        "Quantifier": {"quantifier": "Exists", "variable": "y", "collection": var("flows"),
                       "condition": binary("GreaterThanOrEqual", mem("y", "quantity"), mem("x", "quantity"))}}}}
    assert g.evaluate_policy(policy(nested)).is_satisfied
    grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert grown_kib < 50 * 1024


# Conditions made of what a quantifier's compiled form handles (literals,
# members of its own variable, folding operators, And, Or, Not), with a few
# things just outside it mixed in, so both the compiled form and its
# fallback are compared with the expansion.
FOLDING = ["Equal", "NotEqual", "GreaterThan", "LessThan", "GreaterThanOrEqual", "LessThanOrEqual", "Plus",
           "Minus", "Multiply", "Divide", "Contains", "StartsWith", "EndsWith", "And", "Or"]
OWN_MEMBERS = ["quantity", "level", "note", "missing", "id", "to_entity", "resource"]
numbers = st.one_of(st.integers(-3, 3), st.sampled_from([0, 0.0, -0.0, 0.1, 0.3, 2.5, -1e-7, 1e20, 2 ** 63]))
own_scalars = st.one_of(numbers, st.none(), st.booleans(), st.sampled_from(["a", "ab", "1"]))
# Uses of an enclosing quantifier's variable ("g", or "f.quantity" around
# "f"): constant while the inner quantifier walks its items.
outer_uses = st.sampled_from([mem("g", "quantity"), mem("g", "level"), var("g"), var("g.quantity"),
                              var("f.quantity.level"), mem("f.quantity", "quantity")])
own_operands = st.one_of(
    own_scalars.map(lit),
    st.sampled_from(OWN_MEMBERS).map(lambda m: mem("f", m)),
    st.sampled_from(["f", "f.quantity", "f.level", "f.note"]).map(var),
    outer_uses,
)
just_outside = st.sampled_from([
    mem("g", "quantity"), var("loose"), mem("Plant", "level"), {"Unary": {"op": "Negate", "operand": mem("f", "quantity")}},
    {"Cast": {"operand": mem("f", "quantity"), "target_type": "g"}}, {"QuantityLiteral": {"value": "2", "unit": "kg"}},
    {"Aggregation": {"function": "Count", "collection": var("flows"), "field": None, "filter": None}},
])
own_values = st.recursive(own_operands, lambda c: st.builds(binary, st.sampled_from(FOLDING), c, c), max_leaves=4)
own_tests = st.one_of(
    st.builds(binary, st.sampled_from(FOLDING), own_values, own_values),
    st.builds(binary, st.sampled_from(["GreaterThan", "LessThanOrEqual", "Equal", "NotEqual"]),
              st.sampled_from([mem("f", "quantity"), var("f.quantity"), mem("f", "level")]), numbers.map(lit)),
    st.builds(binary, st.sampled_from(["GreaterThan", "Equal"]), numbers.map(lit), st.just(mem("f", "quantity"))),
    st.builds(binary, st.sampled_from(["GreaterThanOrEqual", "LessThan", "NotEqual"]),
              st.sampled_from([mem("f", "quantity"), mem("f", "level")]), outer_uses),
    st.builds(binary, st.sampled_from(["Equal", "Matches", "Before", "HasRole"]), own_values,
              st.one_of(just_outside, own_values)),
)
own_conditions = st.recursive(
    own_tests,
    lambda c: st.one_of(st.builds(binary, st.sampled_from(["And", "Or"]), c, c),
                        st.builds(lambda op, x: {"Unary": {"op": op, "operand": x}},
                                  st.sampled_from(["Not", "Not", "Not", "Negate"]), c)),
    max_leaves=5)
own_collections = st.one_of(
    st.just(var("flows")), st.just(var("flows")), st.just(var("entities")),
    st.lists(st.one_of(own_scalars, st.fixed_dictionaries({"quantity": numbers, "level": own_scalars})),
             max_size=4).map(lit),
)


@st.composite
def compiled_quantifiers(draw):
    inner = {"Quantifier": {"quantifier": draw(st.sampled_from(["ForAll", "ForAll", "Exists", "ExistsUnique"])),
                            "variable": "f", "collection": draw(own_collections),
                            "condition": draw(own_conditions)}}
    # Around it: nothing, or a quantifier whose variable the inner one
    # shadows, leaves alone, or captures a dotted use of.
    outer = draw(st.sampled_from([None, "f", "g", "f.quantity"]))
    if outer is None:
        return inner
    return {"Quantifier": {"quantifier": draw(st.sampled_from(["ForAll", "Exists"])), "variable": outer,
                           "collection": draw(st.sampled_from([var("flows"), lit([1, {"quantity": 2}]),
                                                               lit([{"quantity": 0.5, "level": "a"}, {"level": 2}])])),
                           "condition": binary(draw(st.sampled_from(["And", "Or"])), inner, draw(own_conditions))}}


@st.composite
def flow_graphs(draw):
    g = mq.Graph()
    kg = mq.Resource("Steel", "kg")
    a, b = mq.Entity("Plant"), mq.Entity("Depot")
    for element, add in ((kg, g.add_resource), (a, g.add_entity), (b, g.add_entity)):
        add(element)
    for _ in range(draw(st.integers(0, 6))):
        f = mq.Flow(kg.id, a.id, b.id, draw(st.sampled_from([0.0, 0.1, 0.3, 1.0, 2.5, -3.0, 1e-7, 1e20, 123456.789])))
        for key in draw(st.lists(st.sampled_from(["note", "level"]), max_size=2, unique=True)):
            f.set_attribute(key, draw(own_scalars))
        g.add_flow(f)
    return g


@settings(max_examples=800, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(g=flow_graphs(), expression=compiled_quantifiers(), three_valued=st.booleans())
def test_compiled_conditions_equal_the_expansion(hooks, g, expression, three_valued):
    g.set_evaluation_mode(three_valued)
    text = policy(expression)
    assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
