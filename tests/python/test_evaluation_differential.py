"""evaluate_policy binds each quantifier's variable item by item; the
reference expands the whole expression first and evaluates the expansion.
Both must give the same outcome, violations and error text on any graph and
policy."""
import random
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


def expansion_fault(hooks, text, graphs):
    """None when the policy `text` gives the expansion's outcome in both
    logics on each of `graphs` ((graph, where) pairs, each built when
    reached); else where it does not, and how."""
    for g, where in graphs:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            got = outcome(lambda: g.evaluate_policy(text))
            want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
            if got != want:
                return f"answer {got} != {want}{where} ({'three' if three_valued else 'two'}-valued)"
    return None


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def assert_each_agrees(hooks, g, shapes, *context):
    """Each shape, in both logics, gives what the expansion gives."""
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        for shape in shapes:
            text = policy(shape)
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (*context, shape, three_valued)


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


# Every expression kind over every collection, read where the graph keeps
# it: quantifiers, groupings, aggregations and windowed comprehensions over
# flows, entities, entity instances (all and of one type), relations,
# resources, resource instances, array literals and a grouping's variable,
# with attributes of every value type.
ATTRIBUTE_KEYS = ["note", "level", "timestamp", "created_at", "roles", "quantity", "name", "unit"]
attribute_values = st.one_of(
    scalars, st.sampled_from([0.1, 1e20, 2 ** 60, -(2 ** 60), 12.5]),
    st.sampled_from([[], [1, "a"], {"k": 1}, ["Admin"]]),
    st.sampled_from([{"__quantity_value": "5", "__quantity_unit": "kg"},
                     {"__quantity_value": "2500", "__quantity_unit": "g"},
                     {"__quantity_value": "x", "__quantity_unit": "kg"}, {"__quantity_value": "1"},
                     {"__quantity_value": "3", "__quantity_unit": "zz"}]),
    # Quantities in more units and forms, and ones no test can read: a
    # number for a value, scientific text, a value that overflows when
    # brought into a smaller unit, a unit that is no text, a member beside
    # the unit and value, a unit alone, a key that only looks like one.
    st.sampled_from([{"__quantity_value": "0.25", "__quantity_unit": "lb"},
                     {"__quantity_value": 7, "__quantity_unit": "kg"},
                     {"__quantity_value": "2e3", "__quantity_unit": "g"},
                     {"__quantity_value": "79228162514264337593543950335", "__quantity_unit": "kg"},
                     {"__quantity_value": "2", "__quantity_unit": 3},
                     {"__quantity_value": "", "__quantity_unit": "g"},
                     {"__quantity_value": "4", "__quantity_unit": "kg", "note": 1},
                     {"__quantity_unit": "kg"}, {"__quantity_units": "kg", "__quantity_value": "4"}]),
)
ALL_COLLECTIONS = ["flows", "entities", "entity_instances", "entity_instances:Hub", "entity_instances:Nope",
                   "relations", "resources", "instances"]
ALL_MEMBERS = ["id", "name", "namespace", "quantity", "from_entity", "to_entity", "resource", "entity", "predicate",
               "subject_role", "object_role", "via", "unit", "roles", "count", "label", "weight", "flag",
               "missing"] + ATTRIBUTE_KEYS
MEMBERS_OF = {
    "flows": ["id", "from_entity", "to_entity", "resource", "quantity"],
    "entities": ["id", "name", "namespace", "roles"],
    "entity_instances": ["id", "name", "entity", "namespace", "count", "label", "weight", "note", "level"],
    "relations": ["id", "name", "predicate", "subject_role", "object_role", "via"],
    "resources": ["id", "name", "namespace", "unit"],
    "instances": ["id", "entity", "resource"],
}
# Texts the graphs hold, so that tests of texts come out true as well.
data_texts = st.sampled_from(["sells", "Hub", "Plant", "Admin", "admin", "Steel", "kg", "rel0", "p", "default",
                              "2999-01-01T00:00:00Z"]).map(lit)


def members_of(collection):
    name = collection.get("Variable", "") if isinstance(collection, dict) else ""
    own = MEMBERS_OF.get(name.split(":")[0], ALL_MEMBERS)
    return st.sampled_from(own + ATTRIBUTE_KEYS + ["missing"])


TESTS = ["Equal", "NotEqual", "GreaterThan", "LessThan", "GreaterThanOrEqual", "LessThanOrEqual", "Contains",
         "StartsWith", "EndsWith", "Plus", "Multiply", "Divide", "Matches", "Before", "After", "HasRole"]


def member_tests(variable, collection=None, outer=None):
    """Tests a modeller writes over one variable's members (and, nested, an
    enclosing variable's)."""
    own = members_of(collection).map(lambda m: mem(variable, m))
    others = [scalars.map(lit), data_texts, own, st.sampled_from([{"QuantityLiteral": {"value": "2", "unit": "kg"}},
                                                      {"QuantityLiteral": {"value": "2000", "unit": "g"}},
                                                      {"QuantityLiteral": {"value": "2", "unit": "L"}},
                                                      {"QuantityLiteral": {"value": "1", "unit": "zz"}},
                                                      {"QuantityLiteral": {"value": "0.5", "unit": "lb"}},
                                                      {"QuantityLiteral": {"value": "79228162514264337593543950335",
                                                                           "unit": "kg"}}])]
    if outer:
        others.append(st.sampled_from(["id", "to_entity", "quantity", "level", "name"]).map(lambda m: mem(outer, m)))
    # Either operand first: a literal on the left of a test is written as often.
    test = st.builds(lambda op, a, b, swap: binary(op, b, a) if swap else binary(op, a, b),
                     st.sampled_from(TESTS), own, st.one_of(*others), st.booleans())
    return st.recursive(test, lambda c: st.one_of(
        st.builds(binary, st.sampled_from(["And", "Or"]), c, c),
        st.builds(lambda x: {"Unary": {"op": "Not", "operand": x}}, c)), max_leaves=3)


all_collections = st.sampled_from(ALL_COLLECTIONS + ["an array", "nowhere"]).flatmap(
    lambda name: st.lists(attribute_values, max_size=3).map(lit) if name == "an array" else st.just(var(name)))
functions = st.sampled_from(["Count", "Sum", "Min", "Max", "Avg"])
thresholds = st.sampled_from([0, 1, 2.5, "2"]).map(lit)
ITEM_NAMES = {"flows": "flow", "entities": "entity", "relations": "relation", "resources": "resource",
              "instances": "instance"}


def item_name(collection):
    name = collection.get("Variable", "")
    if name.startswith("entity_instances"):
        return "entity_instance"
    return ITEM_NAMES.get(name, "item")


@st.composite
def aggregations(draw, collection=None, outer=None):
    collection = collection or draw(all_collections)
    name = item_name(collection)
    filter = draw(st.none() | member_tests(name, collection, outer))
    field = draw(st.none() | members_of(collection))
    return {"Aggregation": {"function": draw(functions), "collection": collection, "field": field, "filter": filter}}


@st.composite
def comprehensions(draw, collection=None):
    collection = collection or draw(all_collections)
    window = draw(st.none() | st.sampled_from([{"duration": 30, "unit": "days"}, {"duration": 1, "unit": "Hour"},
                                               {"duration": 1, "unit": "fortnight"}]))
    projection = draw(st.one_of(members_of(collection).map(lambda m: mem("x", m)), scalars.map(lit),
                                st.just({"QuantityLiteral": {"value": "3", "unit": "kg"}})))
    return {"AggregationComprehension": {
        "function": draw(functions), "variable": "x", "collection": collection, "window": window,
        "predicate": draw(member_tests("x", collection)), "projection": projection,
        "target_unit": draw(st.none() | st.sampled_from(["kg", "g"]))}}


@st.composite
def every_kind(draw):
    collection = draw(all_collections)
    form = draw(st.sampled_from(["quantifier", "aggregation", "comprehension", "group", "join"]))
    if form == "quantifier":
        return {"Quantifier": {"quantifier": draw(st.sampled_from(["ForAll", "Exists", "ExistsUnique"])),
                               "variable": "v", "collection": collection,
                               "condition": draw(member_tests("v", collection))}}
    if form == "aggregation":
        return binary(draw(st.sampled_from(["GreaterThan", "Equal", "LessThanOrEqual"])), draw(aggregations(collection)),
                      draw(thresholds))
    if form == "comprehension":
        return binary(draw(st.sampled_from(["GreaterThan", "NotEqual"])), draw(comprehensions(collection)),
                      draw(thresholds))
    if form == "group":
        key = draw(st.one_of(members_of(collection).map(lambda m: mem("g", m)), scalars.map(lit),
                             st.just(binary("Plus", mem("g", "level"), lit(1)))))
        condition = binary(draw(st.sampled_from(["GreaterThan", "LessThanOrEqual"])),
                           draw(aggregations(var("g"))), draw(thresholds))
        condition = draw(st.sampled_from([condition, binary("And", condition, draw(member_tests("g")))]))
        return {"GroupBy": {"variable": "g", "collection": collection, "key": key, "condition": condition,
                            "filter": draw(st.none() | member_tests("g", collection))}}
    # A quantifier whose condition reads another collection through its
    # own variable: a join, a nested aggregation or a nested grouping.
    inner_collection = draw(all_collections)
    inner = draw(st.sampled_from(["exists", "join", "aggregation"]))
    if inner == "exists":
        condition = {"Quantifier": {"quantifier": "Exists", "variable": "w", "collection": inner_collection,
                                    "condition": draw(member_tests("w", inner_collection, outer="v"))}}
    elif inner == "join":
        # Equality of an inner and an outer member, either first, alone or
        # beside other tests; members some records lack or hold as no text.
        pair = draw(st.sampled_from([[mem("w", draw(members_of(inner_collection))), mem("v", draw(members_of(collection)))],
                                     [mem("w", "id"), mem("v", "to_entity")], [mem("w", "name"), mem("v", "name")],
                                     [mem("w", "id"), mem("v", "entity")]]))
        if draw(st.booleans()):
            pair.reverse()
        test = binary(draw(st.sampled_from(["Equal", "Equal", "NotEqual"])), *pair)
        test = draw(st.sampled_from([test, test, binary("And", test, draw(member_tests("w", inner_collection))),
                                     binary("And", draw(member_tests("w", inner_collection)), test)]))
        condition = {"Quantifier": {"quantifier": draw(st.sampled_from(["ForAll", "Exists", "Exists", "ExistsUnique"])),
                                    "variable": draw(st.sampled_from(["w", "w", "v"])),
                                    "collection": draw(st.sampled_from([inner_collection, var("v")])),
                                    "condition": test}}
    else:
        condition = binary("GreaterThanOrEqual", draw(aggregations(inner_collection, outer="v")), draw(thresholds))
    return {"Quantifier": {"quantifier": draw(st.sampled_from(["ForAll", "Exists", "ExistsUnique"])), "variable": "v",
                           "collection": collection, "condition": condition}}


@st.composite
def full_graphs(draw):
    roles = draw(st.lists(st.sampled_from(["Admin", "Clerk"]), max_size=2, unique=True))
    source = ['entity "Hub"', 'entity "Order"'] + [f'role "{r}"' for r in roles]
    bound = draw(st.lists(st.sampled_from(roles), unique=True)) if roles else []
    source += [f'role_binding "{r}" for "Hub"' for r in bound]
    for i in range(draw(st.integers(0, 2))):
        fields = draw(st.lists(st.sampled_from(['count: 3', 'label: "p"', 'weight: 4 "kg"', 'note: "2999-01-01T00:00:00Z"',
                                                'level: 2.5']), max_size=3, unique=True))
        source.append(f'instance i{i} of "{draw(st.sampled_from(["Hub", "Order"]))}" {{ {", ".join(fields)} }}')
    g = mq.Graph.parse("\n".join(source) + "\n")
    resources = []
    for name, unit in draw(st.lists(st.sampled_from([("Steel", "kg"), ("Sand", "g"), ("Zinc", "kg")]), min_size=1,
                                    max_size=2, unique=True)):
        r = mq.Resource(name, unit)
        for key in draw(st.lists(st.sampled_from(ATTRIBUTE_KEYS), max_size=2, unique=True)):
            r.set_attribute(key, draw(attribute_values))
        g.add_resource(r)
        resources.append(r)
    entities = [g.find_entity_by_name("Hub")]
    for name in draw(st.lists(st.sampled_from(["Plant", "Depot", "Shop"]), max_size=2, unique=True)):
        e = mq.Entity(name)
        for key in draw(st.lists(st.sampled_from(ATTRIBUTE_KEYS), max_size=3, unique=True)):
            e.set_attribute(key, draw(attribute_values))
        g.add_entity(e)
        entities.append(e.id)
    flows = []
    for _ in range(draw(st.integers(0, 4))):
        f = mq.Flow(draw(st.sampled_from(resources)).id, draw(st.sampled_from(entities)),
                    draw(st.sampled_from(entities)), draw(st.sampled_from([0.0, 1.0, 2.5, -3.0, 1000.0, 0.1])))
        for key in draw(st.lists(st.sampled_from(ATTRIBUTE_KEYS), max_size=3, unique=True)):
            f.set_attribute(key, draw(st.sampled_from(STAMPS)) if key in ("timestamp", "created_at")
                            else draw(attribute_values))
        g.add_flow(f)
        flows.append(f.id)
    for _ in range(draw(st.integers(0, 2))):
        i = mq.ResourceInstance(draw(st.sampled_from(resources)).id, draw(st.sampled_from(entities)))
        for key in draw(st.lists(st.sampled_from(ATTRIBUTE_KEYS), max_size=2, unique=True)):
            i.set_attribute(key, draw(attribute_values))
        g.add_instance(i)
    role_ids = [g.find_role_by_name(r) for r in roles] or [mq.Role("Ghost").id]
    for k in range(draw(st.integers(0, 2))):
        via = draw(st.none() | st.sampled_from(flows)) if flows else None
        g.add_relation(mq.Relation(f"rel{k}", draw(st.sampled_from(role_ids)), draw(st.sampled_from(["sells", "buys"])),
                                   draw(st.sampled_from(role_ids + [mq.Role("Ghost").id])), via_flow_id=via))
    return g


@settings(max_examples=700, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture,
                                                                   HealthCheck.too_slow])
@given(g=full_graphs(), expression=every_kind(), three_valued=st.booleans())
def test_every_kind_over_every_collection_equals_the_expansion(hooks, g, expression, three_valued):
    g.set_evaluation_mode(three_valued)
    text = policy(expression)
    assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))


# Groupings whose condition reads the group through aggregations over it,
# which fold as the grouping walks, beside uses that walk the group's items:
# several aggregations in one test, fields some groups lack or hold as no
# number, fields none names (an error), filters that fail in some groups,
# tests against an enclosing variable, and an enclosing variable that takes
# the filters' item name.
@st.composite
def group_aggregations(draw, outer, variable="g"):
    a = draw(aggregations(var(variable), outer=outer))
    # Mostly fields the groups hold as numbers, so that groups differ.
    if draw(st.booleans()):
        a["Aggregation"]["field"] = draw(st.sampled_from(["level", "quantity", None]))
    return a


def group_tests(outer):
    over_group = group_aggregations(outer)
    others = [st.sampled_from([0, 1, 2, 2.5, "2", 3]).map(lit), over_group]
    if outer:
        others.append(st.sampled_from(["level", "quantity", "name"]).map(lambda m: mem(outer, m)))
    folded = st.builds(lambda op, a, b, swap: binary(op, b, a) if swap else binary(op, a, b),
                       st.sampled_from(["GreaterThan", "LessThanOrEqual", "Equal", "NotEqual"]), over_group,
                       st.one_of(*others), st.booleans())
    walked = st.one_of(
        member_tests("g"),
        over_group.map(lambda a: binary("GreaterThan", binary("Plus", a, lit(1)), lit(1))),
        comprehensions(var("g")).map(lambda c: binary("GreaterThan", c, lit(0))),
        st.builds(lambda q, c: {"Quantifier": {"quantifier": q, "variable": "x", "collection": var("g"),
                                               "condition": c}},
                  st.sampled_from(["ForAll", "Exists"]), member_tests("x")),
        st.just(binary("GreaterThan", {"Aggregation": {"function": "Count", "collection": var("g"), "field": None,
                                                       "filter": binary("Equal", mem("item", "name"),
                                                                        mem("g", "name"))}}, lit(0))),
        # A grouping of the group's items, which folds over them.
        st.builds(lambda key, a: {"GroupBy": {"variable": "h", "collection": var("g"), "key": mem("h", key),
                                              "filter": None, "condition": binary("GreaterThan", a, lit(1))}},
                  st.sampled_from(["to_entity", "note", "level"]), group_aggregations(outer, "h")),
    )
    def logic(tests):
        return st.recursive(tests, lambda c: st.one_of(
            st.builds(binary, st.sampled_from(["And", "Or"]), c, c),
            st.builds(lambda x: {"Unary": {"op": "Not", "operand": x}}, c)), max_leaves=4)

    return st.one_of(logic(folded), logic(st.one_of(folded, walked)))


@st.composite
def grouped_graphs(draw):
    """A few flows, entities and resources whose members repeat, so that a
    grouping forms several groups, beside values of every type."""
    g = mq.Graph()
    # Keys that print alike or apart: 1, 1.0 and "1"; -0.0 and 0; true and
    # "true"; null.
    repeating = st.sampled_from([1, 2, 2.5, "3", "north", 1, 2, 1.0, "1", -0.0, 0, True, "true", None])

    def add(element, adder):
        # "level" and "note" mostly repeat; any member may hold any value.
        for key in ["level", "note"]:
            element.set_attribute(key, draw(st.one_of(repeating, repeating, repeating, attribute_values)))
        for key in draw(st.lists(st.sampled_from(["weight", "quantity", "level"]), max_size=2, unique=True)):
            element.set_attribute(key, draw(attribute_values))
        adder(element)
        return element

    resources = [add(mq.Resource(name, unit), g.add_resource) for name, unit in [("Steel", "kg"), ("Sand", "g")]]
    entities = [add(mq.Entity(name), g.add_entity) for name in ["Plant", "Depot", "Shop"][:draw(st.integers(2, 3))]]
    for i in range(draw(st.integers(3, 7))):
        add(mq.Flow(resources[i % len(resources)].id, entities[(i + 1) % len(entities)].id,
                    entities[i % len(entities)].id, [1.0, 2.5, -3.0, 1000.0][i % 4]), g.add_flow)
    return g


@st.composite
def folded_groupings(draw):
    grouped = st.sampled_from(["flows", "entities", "resources"]).map(var)
    collection = draw(st.one_of(grouped, grouped, grouped, all_collections))
    outer = draw(st.sampled_from([None, None, "v", "item"]))
    # Mostly members that repeat, so that there are several groups.
    repeating = st.sampled_from(["to_entity", "from_entity", "resource", "level", "note", "name"]).map(
        lambda m: mem("g", m))
    grouping = {"GroupBy": {
        "variable": "g", "collection": collection,
        "key": draw(st.sampled_from(["repeating"] * 4 + ["member", "literal", "sum", "dotted"]).flatmap(lambda kind: {
            "repeating": repeating, "member": members_of(collection).map(lambda m: mem("g", m)),
            "literal": scalars.map(lit), "sum": st.just(binary("Plus", mem("g", "level"), lit(1))),
            # The member as the walk evaluates it item by item.
            "dotted": st.sampled_from(["g.level", "g.note"]).map(var)}[kind])),
        "condition": draw(group_tests(outer)),
        "filter": draw(st.sampled_from([None, None, None, "drawn"]).flatmap(
            lambda f: member_tests("g", collection) if f else st.none()))}}
    if not outer:
        return grouping
    return {"Quantifier": {"quantifier": draw(st.sampled_from(["ForAll", "Exists"])), "variable": outer,
                           "collection": draw(all_collections), "condition": grouping}}


@settings(max_examples=700, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture,
                                                                   HealthCheck.too_slow])
@given(g=st.one_of(grouped_graphs(), full_graphs()), expression=folded_groupings(), three_valued=st.booleans())
def test_groupings_folding_their_aggregations_equal_the_expansion(hooks, g, expression, three_valued):
    g.set_evaluation_mode(three_valued)
    text = policy(expression)
    assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))


@pytest.mark.parametrize("collection", [lit([1, 2, 2]), var("flows")], ids=["values", "records"])
@pytest.mark.parametrize("quantifier", ["ForAll", "Exists"])
def test_groupings_under_each_outer_item_reach_their_filters_under_both_sets_of_names(hooks, collection, quantifier):
    # The second filter is never compiled, so the groups keep their items:
    # for every outer item the first filter is reached both by the folder
    # (the group not bound) and by each group's aggregation (the group bound).
    g, _ = grouping_graph()
    compiled = binary("GreaterThan", mem("item", "level"), lit(0))
    walked = binary("HasRole", lit(None), mem("item", "name"))
    condition = binary("And", binary("GreaterThanOrEqual", over_g("Count", None, compiled), lit(0)),
                       binary("GreaterThanOrEqual", over_g("Count", None, walked), lit(0)))
    grouping = {"GroupBy": {"variable": "g", "collection": collection, "key": lit(1), "filter": None,
                            "condition": condition}}
    assert_each_agrees(hooks, g, [quantified(quantifier, "entities", grouping)], collection)


def grouping_graph():
    """Flows to three sites whose groups differ in every aggregate, with a
    level that is a text in the second group only and missing in the third,
    and the same flows as an array of items."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    sites = [mq.Entity(name) for name in ["A", "B", "C"]]
    for site, zone in zip(sites, ["north", "south", "north"]):
        site.set_attribute("zone", zone)
        site.set_attribute("level", len(zone))
        g.add_entity(site)
    items = []
    for site, q, level, note in [(0, 1.0, 1, "x"), (1, 2.5, "high", "y"), (0, 1000.0, 4, "x"), (2, -3.0, None, "z"),
                                 (1, 2.5, 7, "y"), (0, 0.1, 2 ** 60, "x")]:
        f = mq.Flow(steel.id, sites[site].id, sites[site].id, q)
        f.set_attribute("note", note)
        if level is not None:
            f.set_attribute("level", level)
        g.add_flow(f)
        items.append({"site": site, "quantity": q, "level": level, "note": note})
    return g, items


def over_g(function, field=None, filter=None):
    return {"Aggregation": {"function": function, "collection": var("g"), "field": field, "filter": filter}}


GROUP_AGGREGATIONS = [over_g("Count"), over_g("Sum", "quantity"), over_g("Min", "quantity"), over_g("Max", "quantity"),
                      over_g("Avg", "quantity"), over_g("Sum", "level"), over_g("Max", "level"),
                      over_g("Count", None, binary("GreaterThan", mem("item", "quantity"), lit(2))),
                      # Fails in the group whose level is a text, when reached.
                      over_g("Sum", "quantity", binary("GreaterThan", mem("item", "level"), lit(1))),
                      over_g("Sum")]


def test_groupings_of_differing_groups_equal_the_expansion(hooks):
    # Every aggregation over the group against each group's values, so that
    # a result taken from the wrong group, a lost or early error, or a group
    # examined after a false one shows; by an identifier, a text column, a
    # number, with a filter, over an array and inside a quantifier.
    g, items = grouping_graph()
    flows = [("flows", mem("g", "to_entity"), None), ("flows", mem("g", "note"), None),
             ("flows", mem("g", "quantity"), None),
             ("flows", mem("g", "to_entity"), binary("GreaterThan", mem("g", "quantity"), lit(0))),
             # Not is never folded: this filter keeps no flow.
             ("flows", mem("g", "to_entity"),
              {"Unary": {"op": "Not", "operand": binary("GreaterThan", mem("g", "quantity"), lit(0))}}),
             (items, mem("g", "site"), None), ("entities", mem("g", "zone"), None)]
    conditions = [binary(test, a, lit(t)) for a in GROUP_AGGREGATIONS
                  for test in ["Equal", "GreaterThan", "LessThanOrEqual"]
                  for t in [0, 1, 2, 3, 2.5, 5, 7, -3.0, 1000.0, 1001.1, 333.7, 5.0]]
    conditions += [binary("GreaterThan", over_g("Sum", "quantity"), over_g("Max", "level")),
                   binary("And", binary("GreaterThanOrEqual", over_g("Count"), lit(2)),
                          binary("LessThan", over_g("Min", "quantity"), lit(2))),
                   binary("Or", binary("Equal", over_g("Count"), lit(1)),
                          {"Quantifier": {"quantifier": "Exists", "variable": "x", "collection": var("g"),
                                          "condition": binary("GreaterThan", mem("x", "quantity"), lit(500))}})]
    shapes = [{"GroupBy": {"variable": "g", "collection": var(c) if isinstance(c, str) else lit(c), "key": key,
                           "filter": flt, "condition": condition}}
              for c, key, flt in flows for condition in conditions]
    shapes += [{"Quantifier": {"quantifier": "ForAll", "variable": "v", "collection": var("entities"),
                               "condition": {"GroupBy": {"variable": "g", "collection": var("flows"),
                                                         "key": mem("g", "to_entity"), "filter": None,
                                                         "condition": binary(test, over_g("Max", "quantity"),
                                                                             mem("v", "level"))}}}}
               for test in ["GreaterThan", "LessThan"]]
    # The same groupings of each group of an enclosing grouping.
    shapes += [{"GroupBy": {"variable": "o", "collection": var("flows"), "key": mem("o", "resource"), "filter": None,
                            "condition": {"GroupBy": {"variable": "g", "collection": var("o"), "filter": None,
                                                      "key": mem("g", "to_entity"), "condition": condition}}}}
               for condition in conditions]
    assert_each_agrees(hooks, g, shapes)


@pytest.mark.parametrize("variable", ["flows", "entities", "resources", "relations", "item", "g"])
def test_a_group_named_as_a_graph_collection_names_its_items_as_a_value_does(hooks, variable):
    # Bound to a group, the variable is a value: a filter over it names its
    # item "item", never "flow" because the variable is called "flows".
    g, _ = grouping_graph()
    filters = [binary("GreaterThan", mem(name, "quantity"), lit(2)) for name in ["item", "flow", "entity", variable]]
    shapes = []
    for flt in filters:
        for function, field in [("Count", None), ("Sum", "quantity"), ("Max", "level")]:
            aggregation = {"Aggregation": {"function": function, "collection": var(variable), "field": field,
                                           "filter": flt}}
            condition = binary("GreaterThanOrEqual", aggregation, lit(0))
            shapes.append({"GroupBy": {"variable": variable, "collection": var("flows"),
                                       "key": mem(variable, "to_entity"), "filter": None, "condition": condition}})
            # The same inside an enclosing grouping of that name.
            shapes.append({"GroupBy": {"variable": variable, "collection": var("flows"),
                                       "key": mem(variable, "resource"), "filter": None,
                                       "condition": {"GroupBy": {"variable": "h", "collection": var(variable),
                                                                 "key": mem("h", "to_entity"), "filter": None,
                                                                 "condition": condition}}}})
    assert_each_agrees(hooks, g, shapes)


def rich_graph():
    """One element of every kind, attributes of every value type."""
    g = mq.Graph.parse('entity "Hub"\nentity "Order"\nrole "Admin"\nrole "Clerk"\nrole_binding "Admin" for "Hub"\n'
                       'instance i0 of "Hub" { count: 3, label: "p", weight: 4 "kg" }\n'
                       'instance i1 of "Order" { level: 2.5, note: "2999-01-01T00:00:00Z" }\n')
    steel, sand = mq.Resource("Steel", "kg"), mq.Resource("Sand", "g")
    steel.set_attribute("level", 2)
    sand.set_attribute("note", {"__quantity_value": "2500", "__quantity_unit": "g"})
    plant = mq.Entity("Plant")
    for key, value in [("level", 5), ("note", "sells"), ("roles", ["Admin"]), ("timestamp", STAMPS[1]),
                       ("quantity", 12.5), ("unit", {"k": 1}),
                       ("weight", {"__quantity_value": "1500", "__quantity_unit": "g"})]:
        plant.set_attribute(key, value)
    for element, add in ((steel, g.add_resource), (sand, g.add_resource), (plant, g.add_entity)):
        add(element)
    hub = g.find_entity_by_name("Hub")
    flows = []
    for q, attributes in [(2.5, {"note": "p", "timestamp": STAMPS[1],
                                 "weight": {"__quantity_value": "1", "__quantity_unit": "USD"}}),
                          (1000.0, {"level": 2 ** 60, "weight": {"__quantity_value": "3", "__quantity_unit": "parsec"}}),
                          (0.1, {"created_at": STAMPS[1], "level": True}), (-3.0, {"timestamp": STAMPS[0]})]:
        f = mq.Flow(steel.id, hub, plant.id, q)
        for key, value in attributes.items():
            f.set_attribute(key, value)
        g.add_flow(f)
        flows.append(f)
    i = mq.ResourceInstance(sand.id, plant.id)
    i.set_attribute("level", -1)
    g.add_instance(i)
    admin, clerk = g.find_role_by_name("Admin"), g.find_role_by_name("Clerk")
    g.add_relation(mq.Relation("rel0", admin, "sells", clerk, via_flow_id=flows[0].id))
    g.add_relation(mq.Relation("rel1", clerk, "buys", mq.Role("Ghost").id))
    ids = [str(x) for x in [hub, plant.id, steel.id, sand.id, i.id, admin, clerk] + [f.id for f in flows]]
    return g, ids


@pytest.mark.parametrize("collection", ALL_COLLECTIONS)
def test_each_member_of_each_collection_equals_the_expansion(hooks, collection):
    # Each member of each record read in place, tested against every value
    # the graph holds, through a quantifier, a filter, each aggregation, a
    # grouping and a windowed comprehension.
    g, ids = rich_graph()
    values = [None, True, 0, 1, 2, 2.5, 5, 1000.0, -3.0, 12.5, "5", "sells", "buys", "Hub", "Plant", "Admin", "Clerk",
              "p", "rel0", "default", "kg", "Steel", "Order", "i0", STAMPS[1]] + ids
    name = item_name(var(collection))
    for member in MEMBERS_OF[collection.split(":")[0]] + ATTRIBUTE_KEYS + ["count", "label", "weight", "missing"]:
        shapes = [
            {"Quantifier": {"quantifier": "Exists", "variable": "v", "collection": var(collection),
                            "condition": binary("Equal", mem("v", member), lit(value))}} for value in values]
        shapes += [binary("GreaterThanOrEqual", {"Aggregation": {
            "function": "Count", "collection": var(collection), "field": None,
            "filter": binary("Contains", mem(name, member), lit(value))}}, lit(1)) for value in values if value]
        # The aggregates of the graph's numbers, so that Equal tells a wrong
        # sum from a right one.
        shapes += [binary(test, {"Aggregation": {
            "function": function, "collection": var(collection), "field": member, "filter": None}}, lit(threshold))
            for function in ["Sum", "Min", "Max", "Avg"] for test in ["GreaterThan", "Equal"]
            for threshold in [0, 2.5, 999.6, 249.9, -3.0, 1000.0, 12.5, 5.0, 2.0, float(2 ** 60), -1.0, 3.0]]
        shapes += [{"GroupBy": {"variable": "g", "collection": var(collection), "key": mem("g", member),
                                "filter": None, "condition": binary("LessThanOrEqual", {"Aggregation": {
                                    "function": "Count", "collection": var("g"), "field": None, "filter": None}},
                                    lit(count))}} for count in [1, 2]]
        shapes += [binary("GreaterThan", {"AggregationComprehension": {
            "function": function, "variable": "x", "collection": var(collection),
            "window": {"duration": 30, "unit": "days"}, "predicate": predicate,
            "projection": mem("x", member), "target_unit": None}}, lit(0)) for function in ["Count", "Sum", "Max"]
            # Member against member is tested record by record; against a
            # number or a text the columns decide it, leaving the records
            # that hold another kind of value to be tested one by one.
            for predicate in [binary("Equal", mem("x", member), mem("x", member)),
                              binary("GreaterThan", mem("x", member), lit(1)),
                              binary("NotEqual", mem("x", member), lit("sells"))]]
        # Tests against quantity literals, on either side, of units the
        # records' quantities share, convert to, cannot convert to or lack.
        shapes += [{"Quantifier": {"quantifier": q, "variable": "v", "collection": var(collection),
                                   "condition": binary(test, *((mem("v", member), quantity)[::side]))}}
                   for q in ["Exists", "ForAll"] for test in ["GreaterThan", "LessThanOrEqual", "Equal", "Contains"] for side in (1, -1)
                   for quantity in [{"QuantityLiteral": {"value": v, "unit": u}}
                                    for v, u in [("2", "kg"), ("2000", "g"), ("1.5", "m"), ("1", "USD")]]]
        assert_each_agrees(hooks, g, shapes, member)


def column_graph():
    """Numeric attributes on entities, resources and resource instances:
    what a policy's numeric tests read through the graph's columns."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    steel.set_attribute("level", 2)
    g.add_resource(steel)
    ids = {"steel": steel.id}
    for name, level in [("Plant", 5), ("Depot", 2)]:
        e = mq.Entity(name)
        e.set_attribute("level", level)
        e.set_attribute("associations", 1)
        g.add_entity(e)
        ids[name] = e.id
    i = mq.ResourceInstance(steel.id, ids["Plant"])
    i.set_attribute("level", 1)
    g.add_instance(i)
    return g, ids


def with_level(element, level):
    element.set_attribute("level", level)
    return element


def quantified(q, collection, condition):
    return {"Quantifier": {"quantifier": q, "variable": "v", "collection": var(collection), "condition": condition}}


COLUMN_POLICIES = [policy(e) for e in [
    quantified("ForAll", "entities", binary("GreaterThanOrEqual", mem("v", "level"), lit(2))),
    quantified("Exists", "entities", binary("GreaterThan", mem("v", "associations"), lit(0))),
    quantified("ForAll", "resources", binary("GreaterThanOrEqual", mem("v", "level"), lit(2))),
    quantified("ForAll", "instances", binary("GreaterThanOrEqual", mem("v", "level"), lit(0))),
    binary("GreaterThanOrEqual", {"Aggregation": {"function": "Count", "collection": var("entities"), "field": None,
                                                  "filter": binary("GreaterThan", mem("entity", "level"), lit(1))}},
           lit(3)),
]]

# Every method that changes a graph from Python, and whether it changes
# what the policies above read.
GRAPH_MUTATORS = [
    ("add_entity", True, lambda g, ids: g.add_entity(with_level(mq.Entity("Shop"), 0))),
    ("add_resource", True, lambda g, ids: g.add_resource(with_level(mq.Resource("Sand", "g"), 0))),
    ("add_instance", True, lambda g, ids: g.add_instance(with_level(mq.ResourceInstance(ids["steel"], ids["Depot"]), -1))),
    ("add_association", True, lambda g, ids: [g.add_association(ids[n], ids["Plant"], "owns") for n in ("Plant", "Depot")]),
    ("set_evaluation_mode", False, lambda g, ids: g.set_evaluation_mode(False)),
    ("add_flow", False, lambda g, ids: g.add_flow(mq.Flow(ids["steel"], ids["Plant"], ids["Depot"], 1.0))),
    ("add_role", False, lambda g, ids: g.add_role(mq.Role("Admin"))),
    ("add_relation", False, lambda g, ids: g.add_relation(mq.Relation("r", mq.Role("A").id, "sells", mq.Role("B").id))),
    ("add_policy", False, lambda g, ids: g.add_policy(COLUMN_POLICIES[0])),
]


@pytest.mark.parametrize("name,changes,mutate", GRAPH_MUTATORS, ids=[m[0] for m in GRAPH_MUTATORS])
def test_a_change_to_the_graph_is_seen_by_the_next_evaluation(name, changes, mutate):
    # Evaluating builds the columns; the change must drop them, so that the
    # next evaluation agrees with a graph made with the change from the start.
    g, ids = column_graph()
    before = [outcome(lambda: g.evaluate_policy(p)) for p in COLUMN_POLICIES]
    mutate(g, ids)
    after = [outcome(lambda: g.evaluate_policy(p)) for p in COLUMN_POLICIES]
    fresh, fresh_ids = column_graph()
    mutate(fresh, fresh_ids)
    assert after == [outcome(lambda: fresh.evaluate_policy(p)) for p in COLUMN_POLICIES]
    assert (after != before) == changes


THREADED = [COLUMN_POLICIES[0], COLUMN_POLICIES[4]]


def test_evaluations_on_several_threads_agree():
    # Threads that meet the same missing column build it once and all read it.
    import threading

    def entities():
        g = mq.Graph()
        for k in range(2000):
            g.add_entity(with_level(mq.Entity(f"E{k}"), k % 7))
        return g

    g = entities()
    for p in THREADED:
        outcome(lambda: g.evaluate_policy(p))
    g.add_entity(with_level(mq.Entity("Late"), 3))  # drops the columns just built
    reference = entities()
    reference.add_entity(with_level(mq.Entity("Late"), 3))
    expected = [outcome(lambda: reference.evaluate_policy(p)) for p in THREADED]
    results, start = [], threading.Barrier(8)

    def run():
        start.wait()
        results.append([outcome(lambda: g.evaluate_policy(p)) for p in THREADED])

    threads = [threading.Thread(target=run) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 8


@pytest.mark.parametrize("collection", ["entities", "resources", "instances"])
def test_numeric_tests_decided_by_a_column_equal_the_expansion(hooks, collection):
    # Every record holds a number, so the column alone decides each item;
    # the literal on either side, every comparison, each quantifier.
    g, _ = column_graph()
    shapes = [quantified(q, collection, binary(op, *((mem("v", "level"), lit(t)) if left else (lit(t), mem("v", "level")))))
              for q in ["ForAll", "Exists", "ExistsUnique"]
              for op in ["GreaterThan", "GreaterThanOrEqual", "LessThan", "LessThanOrEqual", "Equal", "NotEqual"]
              for left in [True, False] for t in [-1, 1, 2, 5, 2.5]]
    for three_valued in [True, False]:
        g.set_evaluation_mode(three_valued)
        for shape in shapes:
            text = policy(shape)
            assert outcome(lambda: g.evaluate_policy(text)) == outcome(
                lambda: hooks.evaluate_policy_by_expansion(g, text)), (shape, three_valued)


# Collections longer than a block of records decided at once from the
# graph's columns (512), nearly every record holding a number or a text where
# the tests read them and a few, at drawn positions, holding another value or
# none: blocks decided from the columns alone, blocks with records decided
# one by one, and the boundary between blocks are all compared with the
# expansion.
BLOCK = 512
LABELS = ["north", "south", "Depot-12345678901", "", "zz top", "Z", "Depot-12345678902"]
MISSING = object()
odd_values = st.sampled_from([MISSING, None, True, "7", 2 ** 60, 0.5, -(2 ** 53), [1], {"k": 1}, "north", 3])
long_members = {"level": lambda i: i % 10, "label": lambda i: LABELS[i % len(LABELS)]}


def dsl_value(value):
    return f'"{value}"' if isinstance(value, str) else str(value)


@st.composite
def long_graphs(draw):
    kind = draw(st.sampled_from(["flows", "entities", "resources", "instances", "entity_instances"]))
    size = draw(st.sampled_from([BLOCK - 1, BLOCK + 3, 2 * BLOCK + 1]))
    positions = st.one_of(st.integers(0, size - 1), st.sampled_from([0, BLOCK - 1, BLOCK, size - 1]))
    odd = draw(st.dictionaries(st.tuples(positions, st.sampled_from(list(long_members))), odd_values, max_size=4))
    return kind, long_graph(kind, size, odd)


def long_quantity(i):
    return float((i * 7919) % 1000)


def long_graph(kind, size, odd):
    def members(i):
        for key, value in long_members.items():
            value = odd.get((i, key), value(i))
            if value is not MISSING:
                yield key, value

    if kind == "entity_instances":
        # Instances of two entity types, their fields written in the model's
        # own text (the values that text can spell).
        lines = ['entity "Hub"', 'entity "Order"']
        for i in range(size):
            fields = [f"{k}: {dsl_value(v)}" for k, v in members(i)
                      if (type(v) is int and v >= 0) or (type(v) is str and v != "7")]
            lines.append(f'instance i{i} of "{"Hub" if i % 3 else "Order"}" {{ {", ".join(fields)} }}')
        return mq.Graph.parse("\n".join(lines) + "\n")
    g = mq.Graph()
    kg = mq.Resource("Steel", "kg")
    g.add_resource(kg)
    hub = mq.Entity("Hub")
    g.add_entity(hub)
    for i in range(size):
        if kind == "flows":
            element = mq.Flow(kg.id, hub.id, hub.id, long_quantity(i) if (i, "q") not in odd else 0.5)
        elif kind == "entities":
            element = mq.Entity(LABELS[i % len(LABELS)] + str(i))
        elif kind == "resources":
            element = mq.Resource(f"Part{i}" if i % 5 else f"Zinc{i}", "kg")
        else:
            element = mq.ResourceInstance(kg.id, hub.id)
        for key, value in members(i):
            element.set_attribute(key, value)
        {"flows": g.add_flow, "entities": g.add_entity, "resources": g.add_resource,
         "instances": g.add_instance}[kind](element)
    return g


def long_tests(variable):
    number_test = st.builds(binary, st.sampled_from(["GreaterThan", "LessThanOrEqual", "Equal", "NotEqual"]),
                            st.sampled_from(["level", "quantity", "label"]).map(lambda m: mem(variable, m)),
                            st.sampled_from([0, 3, 5.5, 999, -1]).map(lit))
    text_test = st.builds(lambda op, m, t, left: binary(op, *((mem(variable, m), lit(t))[::1 if left else -1])),
                          st.sampled_from(["Equal", "NotEqual", "Contains", "StartsWith", "EndsWith"]),
                          st.sampled_from(["label", "name", "entity", "namespace"]),
                          st.sampled_from(["north", "zz", "Depot-12345678901", "", "Z", "Hub", "1", "default"]),
                          st.booleans())
    return st.recursive(st.one_of(number_test, text_test, st.booleans().map(lit)), lambda c: st.one_of(
        st.builds(binary, st.sampled_from(["And", "Or"]), c, c),
        st.builds(lambda x: {"Unary": {"op": "Not", "operand": x}}, c)), max_leaves=4)


@st.composite
def long_expressions(draw, kind):
    collection = draw(st.sampled_from([kind, "entity_instances:Hub"] if kind == "entity_instances" else [kind]))
    if draw(st.booleans()):
        return {"Quantifier": {"quantifier": draw(st.sampled_from(["ForAll", "Exists", "ExistsUnique"])),
                               "variable": "v", "collection": var(collection), "condition": draw(long_tests("v"))}}
    grouped = draw(st.booleans())
    over = var("g") if grouped else var(collection)

    def sometimes(tests):
        # A grouping walks its column of keys alone when nothing filters.
        return st.sampled_from([None, None, "drawn"] if grouped else [None, "drawn"]).flatmap(
            lambda f: tests if f else st.none())

    aggregation = {"Aggregation": {"function": draw(functions), "collection": over,
                                   "field": draw(st.sampled_from([None, "level", "quantity", "label"])),
                                   "filter": draw(sometimes(long_tests(item_name(over))))}}
    if not grouped:
        return binary(draw(st.sampled_from(["GreaterThan", "Equal"])), aggregation,
                      lit(draw(st.sampled_from([0, 4.5, 100, 2000.0]))))
    # The sizes of the groups by level or label, so that the first group
    # and a later one differ.
    test = binary(draw(st.sampled_from(["GreaterThan", "Equal", "LessThan"])), aggregation,
                  lit(draw(st.sampled_from([0, 4.5, 100, 2000.0, 51, 52, 73, 74, 102, 103, 146, 147]))))
    # Groups whose records straddle the blocks of a walk.
    return {"GroupBy": {"variable": "g", "collection": var(collection), "condition": test,
                        "key": mem("g", draw(st.sampled_from(["label", "level", "label", "entity"]))),
                        "filter": draw(sometimes(long_tests("g")))}}


@settings(max_examples=120, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture,
                                                                   HealthCheck.too_slow,
                                                                   HealthCheck.data_too_large])
@given(data=st.data(), three_valued=st.booleans())
def test_collections_longer_than_a_block_equal_the_expansion(hooks, data, three_valued):
    kind, g = data.draw(long_graphs())
    g.set_evaluation_mode(three_valued)
    for expression in data.draw(st.lists(long_expressions(kind), min_size=3, max_size=3)):
        text = policy(expression)
        assert outcome(lambda: g.evaluate_policy(text)) == \
            outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), expression


def labelled_graph(kind, size):
    """`size` records of one kind, record i labelled "L" + i % 3 and
    numbered i, and nothing else in that collection."""
    if kind == "entity_instances":
        return mq.Graph.parse('entity "Hub"\n' + "".join(
            f'instance i{i} of "Hub" {{ label: "L{i % 3}", seq: {i} }}\n' for i in range(size)))
    g = mq.Graph()
    kg, hub = mq.Resource("Steel", "kg"), mq.Entity("Hub")
    if kind != "resources":
        g.add_resource(kg)
    if kind != "entities":
        g.add_entity(hub)
    for i in range(size):
        element = {"flows": lambda: mq.Flow(kg.id, hub.id, hub.id, float(i)), "entities": lambda: mq.Entity(f"E{i}"),
                   "resources": lambda: mq.Resource(f"R{i}", "kg"),
                   "instances": lambda: mq.ResourceInstance(kg.id, hub.id)}[kind]()
        element.set_attribute("label", f"L{i % 3}")
        element.set_attribute("seq", i)
        {"flows": g.add_flow, "entities": g.add_entity, "resources": g.add_resource,
         "instances": g.add_instance}[kind](element)
    return g


@pytest.mark.parametrize("kind", ["flows", "entities", "resources", "instances", "entity_instances"])
def test_groups_across_blocks_fold_every_record_into_its_own_group(hooks, kind):
    # Groups whose records straddle the blocks a grouping walks at once; the
    # condition holds for a group only when its aggregate is one that some
    # group has, and every group's sum, least and greatest number differ,
    # so a record lost, doubled or given to another group makes it fail.
    size = 2 * BLOCK + 1
    g = labelled_graph(kind, size)
    groups = [list(range(k, size, 3)) for k in range(3)]
    fields = [("Count", None), ("Sum", "seq"), ("Min", "seq"), ("Max", "seq")]
    if kind == "flows":
        fields += [("Sum", "quantity"), ("Max", "quantity")]
    reduce = {"Count": len, "Sum": sum, "Min": min, "Max": max}
    for function, field in fields:
        seen = sorted({reduce[function](members) for members in groups})
        condition = binary("Equal", over_g(function, field), lit(seen[0]))
        for value in seen[1:]:
            condition = binary("Or", condition, binary("Equal", over_g(function, field), lit(value)))
        text = policy({"GroupBy": {"variable": "g", "collection": var(kind), "key": mem("g", "label"),
                                   "filter": None, "condition": condition}})
        assert outcome(lambda: g.evaluate_policy(text)) == (True, True, []), (function, field)
        assert outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)) == (True, True, [])


@pytest.mark.parametrize("member", ["label", "name"])
def test_tests_against_an_enclosing_variable_follow_each_of_its_values(hooks, member):
    # The inner walk is decided from the columns with the enclosing
    # variable's values as its literals: each outer item's own.
    g = mq.Graph()
    for name, label, level in [("Ax", "x", 1), ("By", "y", 2), ("Cy", "y", 2), ("Dz", "z", 3)]:
        e = mq.Entity(name)
        e.set_attribute("label", label)
        e.set_attribute("level", level)
        g.add_entity(e)
    inner = binary("And", binary("Equal", mem("e", member), mem("o", member)),
                   binary("Equal", mem("e", "level"), mem("o", "level")))
    shapes = [{"Quantifier": {"quantifier": "ForAll", "variable": "o", "collection": var("entities"), "condition": {
        "Quantifier": {"quantifier": q, "variable": "e", "collection": var("entities"), "condition": inner}}}}
        for q in ["Exists", "ExistsUnique"]]
    for shape, satisfied in zip(shapes, [True, member == "name"]):
        text = policy(shape)
        assert g.evaluate_policy(text).is_satisfied == satisfied
        assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))


def quantity_graph():
    """A quantity attribute on records of every kind, in several units, with
    records whose attribute no test can read among them (the first four
    are good: readable and in plain decimal text)."""
    weights = [{"__quantity_value": "1500", "__quantity_unit": "g"}, {"__quantity_value": "3", "__quantity_unit": "kg"},
               {"__quantity_value": "2", "__quantity_unit": "kg"}, {"__quantity_value": "4.5", "__quantity_unit": "lb"},
               {"__quantity_value": "79228162514264337593543950335", "__quantity_unit": "kg"},
               {"__quantity_value": "x", "__quantity_unit": "g"}, {"__quantity_value": "1"}, 2.5, "2000",
               {"__quantity_value": "1", "__quantity_unit": "zz"}, {"__quantity_value": "5", "__quantity_unit": "m"},
               None]
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    entities = []
    for k, w in enumerate(weights):
        e, r = mq.Entity(f"E{k}"), mq.Resource(f"R{k}", "kg")
        for element in (e, r):
            if w is not None:
                element.set_attribute("weight", w)
            element.set_attribute("good", k < 4)
        g.add_entity(e)
        g.add_resource(r)
        entities.append(e.id)
    for k, w in enumerate(weights):
        f = mq.Flow(steel.id, entities[k], entities[-1 - k], 1.0)
        i = mq.ResourceInstance(steel.id, entities[k])
        for element in (f, i):
            if w is not None:
                element.set_attribute("weight", w)
            element.set_attribute("good", k < 4)
        g.add_flow(f)
        g.add_instance(i)
    return g, steel.id


def quantity_shapes(collection):
    """Tests of the weight against quantity literals on either side, alone
    and inside And/Not, through each quantifier."""
    literals = [{"QuantityLiteral": {"value": v, "unit": u}}
                for v, u in [("2", "kg"), ("1500", "g"), ("3", "lb"), ("1", "m"), ("1", "zz"),
                             ("79228162514264337593543950335", "kg")]]
    tests = [binary(op, *((mem("v", "weight"), q)[::side]))
             for op in ["GreaterThan", "LessThan", "GreaterThanOrEqual", "LessThanOrEqual"]
             for q in literals for side in (1, -1)]
    shapes = [quantified(q, collection, t) for q in ["ForAll", "Exists", "ExistsUnique"] for t in tests]
    shapes += [quantified("Exists", collection, binary("And", {"Unary": {"op": "Not", "operand": t}},
                                                       binary("Equal", mem("v", "name"), lit("E3"))))
               for t in tests[:8]]
    return shapes


@pytest.mark.parametrize("collection", ["entities", "resources", "instances", "flows"])
def test_quantity_tests_read_from_a_column_equal_the_expansion(hooks, collection):
    # The column holds the readable quantities; the others take the
    # record's own path, so errors and Unknowns come out as before. A change
    # to the graph drops the column and the next evaluation sees it.
    g, steel = quantity_graph()
    shapes = quantity_shapes(collection)
    filters = [binary("GreaterThanOrEqual", {"Aggregation": {
        "function": "Count", "collection": var(collection), "field": None,
        "filter": binary("LessThan", mem(item_name(var(collection)), "weight"),
                         {"QuantityLiteral": {"value": "2", "unit": "kg"}})}}, lit(2))]
    # Comprehensions bringing the weights into a target unit: the first unit
    # met decides the conversion, unreadable weights fail as before.
    predicates = [lit(True), binary("Equal", mem("x", "good"), lit(True)), binary("GreaterThanOrEqual", mem("x", "weight"), {"QuantityLiteral": {"value": "0", "unit": "g"}}),
                  binary("LessThan", mem("x", "weight"), {"QuantityLiteral": {"value": "2.5", "unit": "kg"}})]
    filters += [binary("GreaterThan", {"AggregationComprehension": {
        "function": function, "variable": "x", "collection": var(collection), "window": None, "predicate": predicate,
        "projection": mem("x", "weight"), "target_unit": unit}}, lit(threshold))
        for function in ["Sum", "Min", "Avg", "Count"] for predicate in predicates for unit in ["g", "lb", "zz"]
        for threshold in [1, 12, 1600, 5541]]

    def check():
        assert_each_agrees(hooks, g, shapes + filters)

    check()
    heavy = mq.Entity("Heavy")
    heavy.set_attribute("weight", {"__quantity_value": "9", "__quantity_unit": "kg"})
    g.add_entity(heavy)
    for add in (lambda: g.add_resource(mq.Resource("Heavy", "kg")), lambda: g.add_flow(mq.Flow(steel, heavy.id, heavy.id, 2.0)),
                lambda: g.add_instance(mq.ResourceInstance(steel, heavy.id))):
        add()
    check()


# Comprehensions bringing values into a target unit, with values of every
# kind at drawn positions together: quantities in units that convert, plain
# numbers and texts, quantity objects with no value (their unit still counts
# as the first met), unknown and incompatible units, values that cannot be
# read, values that overflow when converted or summed; predicates and
# projections that fail at drawn items. Failures of different kinds come out
# in one order whichever item holds them.
def quantity_of(value, unit):
    return {"__quantity_value": value, "__quantity_unit": unit}


CONVERTIBLE = [quantity_of("1500", "g"), quantity_of("3", "kg"), quantity_of("2", "kg"), quantity_of("4.5", "lb"),
               quantity_of("0.25", "kg")]
# Each kind of value as likely as any other.
UNIT_CASES = st.sampled_from([
    [5, 2.5, -1, "3", None, True, [1]],                                          # plain values
    [{"__quantity_unit": "zz"}, {"__quantity_unit": "m"}, {"__quantity_unit": "g"}],  # no value
    [quantity_of("1", "zz"), quantity_of("5", "m"), quantity_of("1", "USD")],     # unknown, incompatible
    [{"__quantity_value": 7, "__quantity_unit": "kg"}, quantity_of("x", "kg"), quantity_of("", "g"),
     quantity_of("2e3", "g"), "abc", 1e300],                                     # unreadable
    [{"__quantity_value": "2", "__quantity_unit": 3}, {"__quantity_value": "1"}],  # no unit
    [quantity_of("79228162514264337593543950335", "kg"),                        # overflows into g
     quantity_of("50000000000000000000000000000", "kg")],                       # two overflow a sum
]).flatmap(st.sampled_from)
UNIT_LEVELS = st.sampled_from([0, 1, 2, 2, 2, 2, 2, None, "high"])


@st.composite
def unit_records(draw):
    """The weight and level of each record: convertible weights, and odd
    values at drawn positions."""
    size = draw(st.integers(0, 7))
    odd = draw(st.dictionaries(st.integers(0, max(size - 1, 0)), UNIT_CASES, max_size=4)) if size else {}
    return [{"weight": odd.get(i, draw(st.sampled_from(CONVERTIBLE))), "level": draw(UNIT_LEVELS)}
            for i in range(size)]


def unit_graph(records):
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    hub = mq.Entity("Hub")
    g.add_resource(steel)
    g.add_entity(hub)
    for k, record in enumerate(records):
        f, e = mq.Flow(steel.id, hub.id, hub.id, float(k)), mq.Entity(f"E{k}")
        for element in (f, e):
            for key, value in record.items():
                if value is not None:
                    element.set_attribute(key, value)
        g.add_flow(f)
        g.add_entity(e)
    return g


@st.composite
def unit_comprehensions(draw, records):
    collection = draw(st.sampled_from(["flows", "entities", "array", "group"]))
    source = lit(records) if collection == "array" else var("g" if collection == "group" else collection)
    predicate = draw(st.sampled_from([
        lit(True), binary("GreaterThanOrEqual", mem("x", "level"), lit(1)),
        binary("Or", binary("GreaterThanOrEqual", mem("x", "level"), lit(1)), binary("LessThan", mem("x", "level"), lit(1))),
        binary("GreaterThanOrEqual", mem("x", "weight"), {"QuantityLiteral": {"value": "0", "unit": "g"}}),
    ]))
    projection = draw(st.sampled_from([
        mem("x", "weight"), mem("x", "weight"), mem("x", "weight"), mem("x", "level"),
        binary("Plus", mem("x", "weight"), lit(0)),
        {"QuantityLiteral": {"value": "3", "unit": "kg"}}]))
    comprehension = {"AggregationComprehension": {
        "function": draw(functions), "variable": "x", "collection": source, "window": None,
        "predicate": predicate, "projection": projection,
        "target_unit": draw(st.sampled_from([None, "g", "kg", "lb", "zz", "m", "USD"]))}}
    test = binary(draw(st.sampled_from(["GreaterThan", "LessThan"])), comprehension,
                  lit(draw(st.sampled_from([0, 1, 4.5, 1500, 5000.0]))))
    if collection != "group":
        return test
    return {"GroupBy": {"variable": "g", "collection": var("flows"), "key": lit(1), "filter": None, "condition": test}}


@settings(max_examples=800, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture,
                                                                   HealthCheck.too_slow])
@given(data=st.data(), three_valued=st.booleans())
def test_comprehensions_into_a_target_unit_equal_the_expansion(hooks, data, three_valued):
    records = data.draw(unit_records())
    g = unit_graph(records)
    g.set_evaluation_mode(three_valued)
    for expression in data.draw(st.lists(unit_comprehensions(records), min_size=3, max_size=3)):
        text = policy(expression)
        assert outcome(lambda: g.evaluate_policy(text)) == \
            outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), expression


def join_graph(zones, targets):
    """Entities A..D (D named by A's identifier, zones n, s, w, w), resources
    with the given zones, and one flow to entity `t` for each t in targets."""
    g = mq.Graph()
    a, b, c = mq.Entity("A"), mq.Entity("B"), mq.Entity("C")
    d = mq.Entity(str(a.id))
    for e, zone in zip([a, b, c, d], ["n", "s", "w", "w"]):
        e.set_attribute("zone", zone)
        g.add_entity(e)
    for i, zone in enumerate(zones):
        r = mq.Resource(f"R{i}", "kg")
        r.set_attribute("zone", zone)
        g.add_resource(r)
    steel = mq.Resource("Steel", "kg")
    steel.set_attribute("zone", "n")
    g.add_resource(steel)
    ids = {"A": a.id, "B": b.id, "C": c.id}
    for t in targets:
        g.add_flow(mq.Flow(steel.id, ids["B" if t != "B" else "C"], ids[t], 1.0))
    return g


@pytest.mark.parametrize("zones, targets", [
    (["n", "s", "w", "x"], ["A", "B", "C"]),
    (["x", "w", "s", "n", "x"], ["B", "A", "C", "B"]),
    (["w", "n", "x", "s", "n", "s"], ["C", "C", "A"]),
    (["s", "x"], ["B", "A"]),
])
def test_joins_decide_each_record_by_its_own_key(hooks, zones, targets):
    # A join decides records with equal keys once; each key, met in any
    # order, must still decide its own records: text keys of resources, and
    # identifier keys of flows (matching only the entity named by one).
    g = join_graph(zones, targets)
    shapes = []
    for outer in ["ForAll", "Exists", "ExistsUnique"]:
        for inner in ["Exists", "ForAll", "ExistsUnique"]:
            for test in ["Equal", "NotEqual"]:
                for variable, collection, pair in [("r", "resources", (mem("e", "zone"), mem("r", "zone"))),
                                                   ("f", "flows", (mem("f", "to_entity"), mem("e", "name")))]:
                    join = {"Quantifier": {"quantifier": inner, "variable": "e", "collection": var("entities"),
                                           "condition": binary(test, *pair)}}
                    shapes.append({"Quantifier": {"quantifier": outer, "variable": variable,
                                                  "collection": var(collection), "condition": join}})
    assert_each_agrees(hooks, g, shapes, zones, targets)


# Plain numbers against quantity literals. A flow's quantity, or a number
# attribute, meets a literal with a unit alike whatever its value (Unknown,
# or the unitless refusal naming the literal's unit); a number that does not
# read as a decimal, and any value of another type, take the record's own
# path, so the first error stays the first item's wherever the odd one lies.
PLAIN_LITERALS = [{"QuantityLiteral": {"value": v, "unit": u}}
                  for v, u in [("0.5", "kg"), ("500", "g"), ("1", "zz"), ("79228162514264337593543950335", "kg")]]
PLAIN_ODD = [1e30, 2 ** 64 - 1, -(2 ** 63), 1e-300, 0.5, True, None, "7", "x",
             {"__quantity_value": "2", "__quantity_unit": "kg"}, {"__quantity_value": "2"}, [1], MISSING]


def plain_shapes(collection, member):
    tests = [binary(op, *((mem("v", member), q)[::side]))
             for op in ["GreaterThan", "LessThanOrEqual"] for q in PLAIN_LITERALS for side in (1, -1)]
    shapes = [quantified(q, collection, t) for q in ["ForAll", "Exists", "ExistsUnique"] for t in tests]
    shapes += [quantified(q, collection, c) for q in ["ForAll", "Exists"] for t in tests[:4] for c in
               [{"Unary": {"op": "Not", "operand": t}}, binary("Or", t, binary("Equal", mem("v", "tag"), lit("b")))]]
    return shapes


@pytest.mark.parametrize("kind", ["flows", "entities", "resources", "instances"])
@pytest.mark.parametrize("size, at", [(BLOCK - 1, [0]), (BLOCK, [BLOCK - 1]), (BLOCK + 1, [BLOCK, 3]),
                                      (BLOCK + 1, [])])
def test_plain_numbers_against_quantity_literals_equal_the_expansion(hooks, kind, size, at):
    g = mq.Graph()
    kg = mq.Resource("Steel", "kg")
    g.add_resource(kg)
    hub = mq.Entity("Hub")
    g.add_entity(hub)
    for i in range(size):
        # Odd values at the drawn positions, one kind of value each; plain
        # integers and doubles elsewhere.
        odd = at.index(i) if i in at else None
        value = PLAIN_ODD[(odd * 5 + size) % len(PLAIN_ODD)] if odd is not None else (i * 7919) % 1000 / (1 + i % 2)
        element = {"flows": lambda: mq.Flow(kg.id, hub.id, hub.id, float(i % 7)),
                   "entities": lambda: mq.Entity(f"E{i}"), "resources": lambda: mq.Resource(f"R{i}", "kg"),
                   "instances": lambda: mq.ResourceInstance(kg.id, hub.id)}[kind]()
        if value is not MISSING:
            element.set_attribute("w", value)
        element.set_attribute("tag", "ab"[i % 2])
        {"flows": g.add_flow, "entities": g.add_entity, "resources": g.add_resource,
         "instances": g.add_instance}[kind](element)
    shapes = plain_shapes(kind, "w") + (plain_shapes(kind, "quantity") if kind == "flows" else [])
    assert_each_agrees(hooks, g, shapes, kind, size, at)


@pytest.mark.parametrize("where", [0, 1, BLOCK, BLOCK + 1])
def test_a_flow_quantity_no_decimal_holds_fails_where_it_lies(hooks, where):
    # The largest decimal's nearest double is past every decimal: reading it
    # back fails, in two-valued logic, at that flow and not before.
    lines = ['entity "A"', 'resource "Steel" kg']
    for i in range(BLOCK + 2):
        q = "79228162514264337593543950335" if i == where else str(i % 9)
        lines.append(f'flow "Steel" from "A" to "A" quantity {q}')
    g = mq.Graph.parse("\n".join(lines) + "\n")
    assert_each_agrees(hooks, g, plain_shapes("flows", "quantity"), where)
    g.set_evaluation_mode(False)
    with pytest.raises(ValueError, match="Unable to represent" if where == 0 else "Cannot compare unitless"):
        g.evaluate_policy(policy(quantified("ForAll", "flows", binary("GreaterThan", mem("v", "quantity"),
                                                                       PLAIN_LITERALS[0]))))


# A grouping's condition over its folded aggregations is decided once per
# group from the folds. Many groups across blocks, records in permuted
# orders, literals of every type against counts and sums, a filter failing
# in one late group only, and operators the folds do not decide alone.
GROUP_LITERALS = [0, 1, 3, 2.5, 2 ** 64 - 1, -(2 ** 63), 2 ** 53 + 1, 1e300, "2", None, True]


def many_groups_graph(size, keys, order):
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    hub = mq.Entity("Hub")
    hub.set_attribute("level", 2)
    g.add_entity(hub)
    for i in order(range(size)):
        f = mq.Flow(steel.id, hub.id, hub.id, float(i % 5))
        f.set_attribute("k", f"k{(i * 7) % keys}")
        # The level is a text in one record of the last group only.
        f.set_attribute("level", "high" if i == size - 1 else i % 3)
        g.add_flow(f)
    return g


def group_conditions():
    aggregations = [over_g("Count"), over_g("Sum", "quantity"), over_g("Min", "level"), over_g("Avg", "quantity"),
                    over_g("Count", None, binary("GreaterThan", mem("item", "level"), lit(0)))]
    tests = [binary(op, *((a, lit(t))[::side])) for a in aggregations
             for op in ["GreaterThan", "LessThanOrEqual", "Equal"] for t in GROUP_LITERALS for side in (1, -1)]
    tests += [binary("GreaterThanOrEqual", over_g("Count"), over_g("Sum", "quantity")),
              binary("And", binary("GreaterThan", over_g("Count"), lit(0)),
                     binary("LessThan", over_g("Max", "quantity"), lit(4))),
              binary("Or", {"Unary": {"op": "Not", "operand": binary("GreaterThan", over_g("Count"), lit(0))}},
                     binary("GreaterThan", over_g("Count"), lit(0))),
              binary("GreaterThan", binary("Plus", over_g("Count"), lit(1)), lit(0)),
              binary("Plus", over_g("Count"), lit(1)),
              binary("Contains", over_g("Count"), lit("1")),
              {"Unary": {"op": "Negate", "operand": binary("GreaterThan", over_g("Count"), lit(0))}},
              binary("And", lit(True), binary("GreaterThan", over_g("Count"), lit(0))),
              # Several aggregations that only count the group's records.
              binary("Equal", over_g("Count"), over_g("Count")),
              binary("Or", binary("LessThan", over_g("Count"), lit(2)), binary("GreaterThan", over_g("Sum"), lit(0)))]
    return tests


@pytest.mark.parametrize("size, keys", [(BLOCK - 1, 300), (BLOCK, 512), (BLOCK + 1, 37)])
@pytest.mark.parametrize("order", [list, lambda r: list(reversed(r)), lambda r: sorted(r, key=lambda i: (i * 31) % 97)],
                         ids=["in order", "reversed", "shuffled"])
def test_group_conditions_decided_from_folds_equal_the_expansion(hooks, size, keys, order):
    g = many_groups_graph(size, keys, order)
    shapes = [{"GroupBy": {"variable": "g", "collection": var("flows"), "key": mem("g", "k"), "filter": None,
                           "condition": c}} for c in group_conditions()]
    # Beside an enclosing variable's member.
    shapes += [{"Quantifier": {"quantifier": "ForAll", "variable": "v", "collection": var("entities"),
                               "condition": {"GroupBy": {"variable": "g", "collection": var("flows"),
                                                         "key": mem("g", "k"), "filter": None,
                                                         "condition": binary(op, over_g("Count"),
                                                                             mem("v", "level"))}}}}
               for op in ["GreaterThan", "LessThanOrEqual"]]
    assert_each_agrees(hooks, g, shapes, size, keys)


@pytest.mark.parametrize("levels", [[10 ** 6], [0, 10 ** 6], ["x", 0], [None, 1]], ids=str)
def test_group_conditions_over_folds_take_each_outer_items_values(hooks, levels):
    # Each entity's level stands beside the group's count: the condition is
    # decided once per grouping node, the values are each entity's own.
    g = many_groups_graph(BLOCK + 1, 37, list)
    for i, level in enumerate(levels):
        e = mq.Entity(f"L{i}")
        if level is not None:
            e.set_attribute("level", level)
        g.add_entity(e)
    shapes = [quantified(q, "entities", {"GroupBy": {"variable": "g", "collection": var("flows"),
                                                     "key": mem("g", "k"), "filter": None,
                                                     "condition": binary(op, over_g("Count"), mem("v", "level"))}})
              for q in ["ForAll", "Exists", "ExistsUnique"] for op in ["GreaterThan", "LessThanOrEqual"]]
    assert_each_agrees(hooks, g, shapes, levels)


# Quantities at the decimal's edges, one among 511 or 513 records of plain
# grams at a drawn place: a value whose conversion into the literal's unit
# rounds onto the literal, one just past it that converts exactly, 2^96 - 1
# at scales 0 and 28, negative zeros, one too large for grams, another
# dimension, a plain number and none. Each ordering with the literal on
# either side, in both logics, against the expansion.
EDGE_QUANTITIES = [("1.00000000000000000000000004", "g"), ("1.0000000000000000000000004", "g"), ("-0", "g"),
                   ("-0.0000000000000000000000000000", "kg"), ("79228162514264337593543950335", "g"),
                   ("7.9228162514264337593543950335", "g"), ("0.0000000000000000000000000001", "kg"),
                   ("79228162514264337593543950335", "kg"), ("1", "m"), (2, None), (None, None)]
EDGE_LITERALS = [("0.001", "kg"), ("1", "g"), ("5000", "kg"), ("79228162514264337593543950.335", "kg"),
                 ("0.0000000000000000000000000001", "kg"), ("-0", "g"), ("2", "m")]


@pytest.mark.parametrize("size", [511, 513])
@pytest.mark.parametrize("edge", EDGE_QUANTITIES, ids=[f"{v} {u}" for v, u in EDGE_QUANTITIES])
def test_quantity_literals_on_either_side_equal_the_expansion_at_the_edges(hooks, edge, size):
    rnd = random.Random(f"{edge}{size}")
    at = rnd.choice([0, size // 2, size - 1, rnd.randrange(size)])
    g = mq.Graph()
    for i in range(size):
        e = mq.Entity(f"E{i}")
        value, unit = edge if i == at else (f"0.{(i * 37) % 1000}", "g")
        if unit is not None:
            e.set_attribute("capacity", {"__quantity_value": value, "__quantity_unit": unit})
        elif value is not None:
            e.set_attribute("capacity", value)
        g.add_entity(e)
    shapes = []
    for value, unit in EDGE_LITERALS:
        literal = {"QuantityLiteral": {"value": value, "unit": unit}}
        for op in ["GreaterThan", "GreaterThanOrEqual", "LessThan", "LessThanOrEqual"]:
            for q in ["ForAll", "Exists"]:
                shapes.append(quantified(q, "entities", binary(op, literal, mem("v", "capacity"))))
                shapes.append(quantified(q, "entities", binary(op, mem("v", "capacity"), literal)))
            # The same walk again under each item of an outer quantifier.
            shapes.append({"Quantifier": {"quantifier": "ForAll", "variable": "x", "collection": lit([1, 2]),
                                          "condition": quantified("Exists", "entities",
                                                                  binary(op, literal, mem("v", "capacity")))}})
    assert_each_agrees(hooks, g, shapes, edge, size, at)


# CONTAINS, STARTSWITH and ENDSWITH over the names and two text members of
# 511 or 513 entities in drawn order: texts around the 12 bytes an entry
# holds, multibyte UTF-8, empty texts and needles, needles longer than every
# text, and (in one member) values that are numbers, truths or missing,
# against the expansion.
EDGE_TEXTS = ["", "z", "zz", "Depot1", "abcdefghijk", "abcdefghijkz", "abcdefghijkzz", "Zürich", "naïve café", "€€€€",
              "日本語テキスト", "a text well past twelve bytes that ends in zz"]
EDGE_NEEDLES = ["", "zz", "z", "kz", "jxz", "€", "ü", "€€", "café", "日本", "ends in zz", "Depot1",
                "a needle much longer than any text held in the twelve bytes"]


@pytest.mark.parametrize("size", [511, 513])
def test_text_tests_over_texts_at_the_edges_equal_the_expansion(hooks, size):
    rnd = random.Random(size)
    order = list(range(size))
    rnd.shuffle(order)
    g = mq.Graph()
    held = {"name": [], "few": [], "many": []}
    for i in order:
        text = EDGE_TEXTS[i % len(EDGE_TEXTS)]
        e = mq.Entity(f"{text}{i}" if i % 2 else f"{i}{text}")
        odd = [7, True, None][i % 3] if i % 23 == 5 else text
        held["name"].append(e.name)
        # A member that is no text fails the test or leaves it unknown, so
        # only one member holds such values: the others' counts show each
        # record's answer.
        e.set_attribute("few", text)
        held["few"].append(text)
        if odd is not None:
            e.set_attribute("many", odd if not isinstance(odd, str) else f"{odd}{i}")
            held["many"].append(odd if not isinstance(odd, str) else f"{odd}{i}")
        g.add_entity(e)
    tests = {"Contains": lambda t, n: n in t, "StartsWith": str.startswith, "EndsWith": str.endswith}
    shapes = []
    for member in ["name", "few", "many"]:
        for op, test in tests.items():
            for needle in EDGE_NEEDLES:
                shapes.append(quantified("ForAll", "entities",
                                         {"Unary": {"op": "Not", "operand": binary(op, mem("v", member), lit(needle))}}))
                shapes.append(quantified("Exists", "entities", binary(op, lit(needle), mem("v", member))))
                shapes.append({"Quantifier": {"quantifier": "Exists", "variable": "x", "collection": lit([1, 2]),
                                              "condition": quantified("ForAll", "entities", {"Unary": {
                                                  "op": "Not", "operand": binary(op, mem("v", member), lit(needle))}})}})
                # The count is right only if every record's answer is.
                found = sum(1 for t in held[member] if isinstance(t, str) and test(t, needle))
                for bound in (found - 1, found):
                    shapes.append(binary("GreaterThan", {"Aggregation": {
                        "function": "Count", "collection": var("entities"), "field": None,
                        "filter": binary(op, mem("entity", member), lit(needle))}}, lit(bound)))
    assert_each_agrees(hooks, g, shapes, size)


# A grouping's condition is decided for a run of groups at once (256), its
# groups' folds held side by side. One group at a drawn place has two
# records where every other has one, and one group's filter fails (its
# level is a text): the first of the two in group order decides, on either
# side of a run's boundary.
def boundary_groups_graph(groups, pair, failing):
    g = mq.Graph()
    steel, hub = mq.Resource("Steel", "kg"), mq.Entity("Hub")
    g.add_resource(steel)
    g.add_entity(hub)
    for i in list(range(groups)) + [pair]:
        f = mq.Flow(steel.id, hub.id, hub.id, float(i % 7))
        f.set_attribute("k", f"k{i}")
        f.set_attribute("level", "high" if i == failing else i % 3)
        g.add_flow(f)
    return g


@pytest.mark.parametrize("pair, failing", [(255, 256), (256, 255), (256, 257), (257, 256), (0, 511), (511, 0),
                                           (300, None), (None, 300)], ids=str)
def test_group_conditions_across_runs_of_groups_equal_the_expansion(hooks, pair, failing):
    g = boundary_groups_graph(513, pair if pair is not None else 513, failing)
    filtered = over_g("Count", None, binary("GreaterThan", mem("item", "level"), lit(0)))
    tests = [binary("LessThan", over_g("Count"), lit(2)),
             binary("And", binary("GreaterThanOrEqual", filtered, lit(0)), binary("LessThan", over_g("Count"), lit(2))),
             binary("Or", binary("LessThan", over_g("Count"), lit(2)), binary("GreaterThan", filtered, lit(5))),
             binary("LessThan", over_g("Sum", "quantity"), lit(7)),
             binary("LessThanOrEqual", over_g("Max", "quantity"), over_g("Avg", "quantity"))]
    shapes = [{"GroupBy": {"variable": "g", "collection": var("flows"), "key": mem("g", "k"), "filter": None,
                           "condition": t}} for t in tests]
    assert_each_agrees(hooks, g, shapes, pair, failing)


def test_groups_past_sixteen_bits_of_groups_equal_the_expansion(hooks):
    # More groups than a 16-bit number counts; the last group alone has a
    # second record, and its quantity sum alone reaches 7.
    size = 65_540
    g = boundary_groups_graph(size, size - 1, None)
    shapes = [{"GroupBy": {"variable": "g", "collection": var("flows"), "key": mem("g", "k"), "filter": None,
                           "condition": t}}
              for t in [binary("LessThan", over_g("Count"), lit(2)), binary("LessThan", over_g("Sum", "quantity"), lit(7)),
                        binary("GreaterThanOrEqual", over_g("Min", "quantity"), lit(0))]]
    g.set_evaluation_mode(False)
    for shape, want in zip(shapes, [False, False, True]):
        text = policy(shape)
        assert g.evaluate_policy(text).is_satisfied == want
        assert outcome(lambda: g.evaluate_policy(text)) == outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))


@pytest.mark.parametrize("hubs", [[True, False, True, True, False], [False, True, True, False, True, True, False]],
                         ids=["hub first", "dock first"])
def test_groupings_over_instances_of_one_type_count_only_their_records(hooks, hubs):
    # Instances of two types interleaved, labelled alike: a grouping over one
    # type's instances meets the other type's labels in no group.
    lines = ['entity "Hub"', 'entity "Dock"']
    for i, hub in enumerate(hubs):
        lines.append(f'instance i{i} of "{"Hub" if hub else "Dock"}" {{ label: "L{i % 3}", seq: {i} }}')
    g = mq.Graph.parse("\n".join(lines) + "\n")
    tests = [binary(op, over_g(f, field), lit(v)) for f, field in [("Count", None), ("Sum", "seq"), ("Max", "seq")]
             for op in ["LessThan", "GreaterThan"] for v in [1, 2, 3, 5]]
    shapes = [{"GroupBy": {"variable": "g", "collection": var(c), "key": mem("g", "label"), "filter": None,
                           "condition": t}} for c in ["entity_instances:Hub", "entity_instances:Dock"] for t in tests]
    assert_each_agrees(hooks, g, shapes, hubs)
