"""Policy expressions and evaluation under random input: built expressions
print and normalise stably, equivalent forms hash alike, and hostile policy
JSON never crashes adding or evaluating."""
import json

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import marrowquill as mq

E = mq.Expression
B = mq.BinaryOp
BINARY_NAMES = ["And", "Or", "Equal", "NotEqual", "GreaterThan", "LessThan", "GreaterThanOrEqual",
                "LessThanOrEqual", "Plus", "Minus", "Multiply", "Divide", "Contains", "StartsWith", "EndsWith",
                "Matches", "HasRole", "Before", "After", "During"]
BINARY_OPS = [getattr(B, name) for name in BINARY_NAMES]
UNARY_OPS = [mq.UnaryOp.Not, mq.UnaryOp.Negate]
QUANTIFIERS = [mq.Quantifier.ForAll, mq.Quantifier.Exists, mq.Quantifier.ExistsUnique]
AGGREGATES = [getattr(mq.AggregateFunction, n) for n in ("Count", "Sum", "Min", "Max", "Avg")]
COMMUTATIVE = [B.And, B.Or, B.Equal, B.NotEqual, B.Plus, B.Multiply]
FUZZ = settings(max_examples=200, deadline=None, derandomize=True,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])

NAMES = st.sampled_from(["a", "b", "f", "x", "flows", "entities", "Warehouse", "quantity", "é\"q", ""])
FINITE = st.floats(allow_nan=False, allow_infinity=False)
SCALARS = st.one_of(st.none(), st.booleans(), st.integers(-(2**63), 2**63 - 1), FINITE, st.text(max_size=5))
DECIMALS = st.sampled_from(["0", "-0", "1.50", "100", "0.001", "-7", "99999999999999999999.5"])
UNITS = st.sampled_from(["kg", "g", "USD", "", "not-a-unit"])
TIMES = st.sampled_from(["2024-01-01T00:00:00Z", "2024-01-01T01:00:00+01:00", "1970-01-01T00:00:00.5Z"])


def member(names):
    return st.builds(E.member_access, names, names)


LEAVES = st.one_of(
    st.builds(E.literal, SCALARS),
    st.builds(E.literal, st.lists(SCALARS, max_size=3)),
    st.builds(E.variable, NAMES),
    member(NAMES),
    st.builds(E.quantity, DECIMALS, UNITS),
    st.builds(E.time, TIMES),
)


def extend(children):
    return st.one_of(
        st.builds(E.binary, st.sampled_from(BINARY_OPS), children, children),
        st.builds(E.unary, st.sampled_from(UNARY_OPS), children),
        st.builds(E.cast, children, st.sampled_from(["Money", "kg"])),
        st.builds(E.quantifier, st.sampled_from(QUANTIFIERS), NAMES, children, children),
        st.builds(E.aggregation, st.sampled_from(AGGREGATES), children,
                  st.one_of(st.none(), NAMES), st.one_of(st.none(), children)),
        st.builds(E.aggregation_comprehension, st.sampled_from(AGGREGATES), NAMES, children,
                  children, children,
                  st.one_of(st.none(), st.builds(mq.WindowSpec, st.integers(0, 2**64 - 1), UNITS)),
                  st.one_of(st.none(), UNITS)),
        st.builds(E.group_by, NAMES, children, children, children, st.one_of(st.none(), children)),
    )


EXPRESSIONS = st.recursive(LEAVES, extend, max_leaves=12)


@FUZZ
@given(EXPRESSIONS)
def test_text_and_normal_form_are_stable(e):
    text = str(e)
    assert str(e) == text and repr(e) == f"Expression({text})"
    assert e == e and e.is_equivalent(e)
    n = e.normalize()
    again = e.normalize()
    assert n == again and hash(n) == hash(again) and n.stable_hash() == again.stable_hash()
    assert str(n) == str(again) == str(n.inner_expression())
    # Normalising a normal form changes nothing.
    nn = n.inner_expression().normalize()
    assert nn == n and nn.stable_hash() == n.stable_hash() and str(nn) == str(n)


@FUZZ
@given(st.sampled_from(COMMUTATIVE), EXPRESSIONS, EXPRESSIONS)
def test_swapped_commutative_operands_are_equivalent(op, a, b):
    ab, ba = E.binary(op, a, b), E.binary(op, b, a)
    assert ab.is_equivalent(ba)
    assert ab.normalize().stable_hash() == ba.normalize().stable_hash()
    assert hash(ab.normalize()) == hash(ba.normalize())


@FUZZ
@given(EXPRESSIONS)
def test_double_negation_is_equivalent(e):
    assert E.unary(mq.UnaryOp.Not, E.unary(mq.UnaryOp.Not, e)).is_equivalent(e)


# ------------------------------------------------------------ policy JSON

POLICY_ID = "0f1e2d3c-4b5a-4968-8776-655443322110"
COLLECTIONS = ["flows", "entities", "resources", "instances", "relations", "Flows"]
FIELDS = ["quantity", "name", "capacity", "active", "code", "missing", "from", "to", "resource"]


def j_literal():
    return st.builds(lambda v: {"Literal": v}, st.one_of(
        SCALARS, st.lists(st.one_of(st.integers(-5, 5), st.text(max_size=2)), max_size=3)))


J_LEAVES = st.one_of(
    j_literal(),
    st.builds(lambda v: {"Variable": v}, st.sampled_from(["f", "x"] + COLLECTIONS)),
    st.builds(lambda o, m: {"MemberAccess": {"object": o, "member": m}},
              st.sampled_from(["f", "x", "Warehouse", "Factory", "nobody"]), st.sampled_from(FIELDS)),
    st.builds(lambda v, u: {"QuantityLiteral": {"value": v, "unit": u}}, DECIMALS, UNITS),
    st.builds(lambda t: {"TimeLiteral": t}, TIMES),
    st.builds(lambda s, e: {"IntervalLiteral": {"start": s, "end": e}}, TIMES, TIMES),
)


def j_extend(children):
    collection = st.builds(lambda c: {"Variable": c}, st.sampled_from(COLLECTIONS))
    agg = st.sampled_from(["Count", "Sum", "Min", "Max", "Avg"])
    return st.one_of(
        st.builds(lambda o, l, r: {"Binary": {"op": o, "left": l, "right": r}},
                  st.sampled_from(BINARY_NAMES), children, children),
        st.builds(lambda o, x: {"Unary": {"op": o, "operand": x}}, st.sampled_from(["Not", "Negate"]), children),
        st.builds(lambda q, v, c, x: {"Quantifier": {"quantifier": q, "variable": v, "collection": c,
                                                     "condition": x}},
                  st.sampled_from(["ForAll", "Exists", "ExistsUnique"]), st.sampled_from(["f", "x"]),
                  collection, children),
        st.builds(lambda f, c, fld, flt: {"Aggregation": {"function": f, "collection": c, "field": fld,
                                                          "filter": flt}},
                  agg, collection, st.one_of(st.none(), st.sampled_from(FIELDS)), st.one_of(st.none(), children)),
        st.builds(lambda f, v, c, p, x, w, u: {"AggregationComprehension": {
            "function": f, "variable": v, "collection": c, "window": w, "predicate": p, "projection": x,
            "target_unit": u}},
            agg, st.sampled_from(["f", "x"]), collection, children, children,
            st.one_of(st.none(), st.builds(lambda d, u: {"duration": d, "unit": u},
                                           st.integers(0, 2**64 - 1), st.sampled_from(["seconds", "minutes", "m"]))),
            st.one_of(st.none(), UNITS)),
        st.builds(lambda v, c, k, x, flt: {"GroupBy": {"variable": v, "collection": c, "key": k, "condition": x,
                                                       "filter": flt}},
                  st.sampled_from(["f", "x"]), collection, children, children, st.one_of(st.none(), children)),
        st.builds(lambda x, t: {"Cast": {"operand": x, "target_type": t}}, children, st.sampled_from(["kg", "Money"])),
    )


J_EXPRESSIONS = st.recursive(J_LEAVES, j_extend, max_leaves=10)


def policy(expression, name="P", modality="Obligation"):
    return {
        "id": POLICY_ID, "name": name, "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0},
        "expression": expression, "modality": modality, "kind": "Constraint",
        "priority": 0, "tags": [],
    }


JSON_VALUES = st.recursive(st.one_of(st.none(), st.booleans(), st.integers(), FINITE, st.text(max_size=4)),
                           lambda c: st.one_of(st.lists(c, max_size=3), st.dictionaries(st.text(max_size=4), c,
                                                                                        max_size=3)),
                           max_leaves=6)


@st.composite
def mutated_policy_json(draw):
    doc = policy(draw(J_EXPRESSIONS), modality=draw(st.sampled_from(["Obligation", "Permission", "Prohibition"])))
    # Structural edits: replace or drop something at a random path.
    for _ in range(draw(st.integers(0, 3))):
        node = doc
        while True:
            keys = list(node) if isinstance(node, dict) else list(range(len(node)))
            if not keys:
                break
            key = draw(st.sampled_from(keys))
            child = node[key]
            if isinstance(child, (dict, list)) and child and draw(st.booleans()):
                node = child
                continue
            action = draw(st.integers(0, 2))
            if action == 0:
                node[key] = draw(JSON_VALUES)
            elif action == 1 and isinstance(node, dict):
                del node[key]
            else:
                node[key] = draw(st.sampled_from([None, -1, 2**64, 1e308, "", [], {}, "Obligation"]))
            break
    text = json.dumps(doc)
    # Textual edits.
    for _ in range(draw(st.integers(0, 2))):
        at = draw(st.integers(0, len(text)))
        text = text[:at] + draw(st.sampled_from(["", "{", "}", "[", "\"", ",", ":", "\\u0000", "\\ud800",
                                                 "1e999", "-", "null", " "])) + text[at + draw(st.integers(0, 3)):]
    return text


PREFIXES = ("Invalid Policy JSON: ", "Add policy error: ", "Policy evaluation error: ")


def answer(call, *args):
    try:
        return call(*args)
    except ValueError as error:
        assert str(error).startswith(PREFIXES), str(error)
        return str(error)


def small_graph(draw_values):
    """A graph of a few entities, a resource and flows; `draw_values` gives
    attribute values and flow quantities."""
    g = mq.Graph()
    warehouse, factory = mq.Entity("Warehouse"), mq.Entity("Factory")
    for key, value in draw_values["attributes"].items():
        warehouse.set_attribute(key, value)
    steel = mq.Resource("Steel", draw_values["unit"])
    g.add_entity(warehouse)
    g.add_entity(factory)
    g.add_resource(steel)
    for quantity, forward in draw_values["flows"]:
        source, target = (factory, warehouse) if forward else (warehouse, factory)
        g.add_flow(mq.Flow(steel.id, source.id, target.id, quantity))
    return g


GRAPH_VALUES = st.fixed_dictionaries({
    "attributes": st.dictionaries(st.sampled_from(["capacity", "active", "code", "name"]),
                                  st.one_of(st.none(), st.booleans(), st.integers(-5, 200), FINITE,
                                            st.sampled_from(["5", "", "x"]))),
    "unit": st.sampled_from(["kg", "g", "units"]),
    "flows": st.lists(st.tuples(st.floats(-10, 1e6, allow_nan=False), st.booleans()), max_size=4),
})


@FUZZ
@given(mutated_policy_json())
def test_hostile_policy_json_never_crashes(text):
    g = mq.Graph()
    g.add_entity(mq.Entity("Warehouse"))
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        first = answer(g.evaluate_policy, text)
        second = answer(g.evaluate_policy, text)
        assert type(first) is type(second)
        if isinstance(first, str):
            assert first == second
        else:
            assert first.is_satisfied_tristate == second.is_satisfied_tristate
    added = answer(g.add_policy, text)
    if added is None:
        # The same id cannot be added twice.
        assert answer(g.add_policy, text).startswith("Add policy error: ")


@FUZZ
@given(GRAPH_VALUES, J_EXPRESSIONS)
def test_evaluation_in_both_modes_on_small_graphs(values, expression):
    g = small_graph(values)
    text = json.dumps(policy(expression))
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        assert g.use_three_valued_logic() is three_valued
        result = answer(g.evaluate_policy, text)
        assert answer(g.evaluate_policy, text) == result if isinstance(result, str) else True
        if isinstance(result, str):
            continue
        tristate = result.is_satisfied_tristate
        if not three_valued:
            assert tristate in (True, False)
        assert result.is_satisfied is (tristate is True)
        assert len(result.violations) == (0 if tristate is True else 1)
        repeat = g.evaluate_policy(text)
        assert repeat.is_satisfied_tristate == tristate
        assert [(v.name, v.message, v.severity) for v in repeat.violations] == [
            (v.name, v.message, v.severity) for v in result.violations]
