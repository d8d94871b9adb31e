import json

import pytest

import marrowquill as mq

POLICY_ID = "0f1e2d3c-4b5a-4968-8776-655443322110"


def policy(expression, name="P", modality="Obligation", namespace="default"):
    return json.dumps({
        "id": POLICY_ID, "name": name, "namespace": namespace,
        "version": {"major": 1, "minor": 0, "patch": 0},
        "expression": expression, "modality": modality, "kind": "Constraint",
        "priority": 0, "tags": [],
    })


def lit(value):
    return {"Literal": value}


def var(name):
    return {"Variable": name}


def mem(obj, member):
    return {"MemberAccess": {"object": obj, "member": member}}


def op(name, left, right):
    return {"Binary": {"op": name, "left": left, "right": right}}


def NOT(operand):
    return {"Unary": {"op": "Not", "operand": operand}}


def qty(value, unit):
    return {"QuantityLiteral": {"value": value, "unit": unit}}


def forall(variable, collection, condition, quantifier="ForAll"):
    return {"Quantifier": {"quantifier": quantifier, "variable": variable,
                           "collection": var(collection), "condition": condition}}


def count(collection):
    return {"Aggregation": {"function": "Count", "collection": var(collection), "field": None, "filter": None}}


@pytest.fixture
def graph():
    g = mq.Graph()
    warehouse = mq.Entity("Warehouse")
    warehouse.set_attribute("capacity", 100)
    warehouse.set_attribute("active", True)
    warehouse.set_attribute("code", "5")
    factory = mq.Entity("Factory")
    steel = mq.Resource("Steel", "kg")
    g.add_entity(warehouse)
    g.add_entity(factory)
    g.add_resource(steel)
    g.add_flow(mq.Flow(steel.id, factory.id, warehouse.id, 10.0))
    g.add_flow(mq.Flow(steel.id, warehouse.id, factory.id, 3.0))
    return g


def outcome(g, expression, three_valued):
    g.set_evaluation_mode(three_valued)
    try:
        r = g.evaluate_policy(policy(expression))
    except ValueError as e:
        return str(e)
    return r.is_satisfied_tristate


OUTCOMES = [
    # expression, two-valued, three-valued
    (forall("f", "flows", op("GreaterThan", mem("f", "quantity"), lit(0))), True, True),
    (forall("f", "flows", op("GreaterThan", mem("f", "quantity"), lit(5))), False, False),
    (forall("f", "flows", op("GreaterThan", mem("f", "quantity"), lit(5)), "Exists"), True, True),
    (op("Equal", count("flows"), lit(2)), True, True),
    (mem("Warehouse", "active"), True, True),
    (mem("Warehouse", "missing"), False, None),
    (lit(None), "Policy evaluation error: Expected boolean literal, got: null", None),
    (op("Equal", mem("Warehouse", "code"), lit(5)), False, True),
    (op("Equal", qty("1", "kg"), qty("1000", "g")), False, True),
    (op("GreaterThan", qty("1", "kg"), qty("500", "g")), True, True),
    (op("GreaterThan", qty("1", "kg"), lit(5)),
     "Policy evaluation error: Cannot compare quantity with unit 'kg' to unitless value", None),
    (op("And", lit(False), op("Contains", mem("Warehouse", "capacity"), lit("1"))),
     "Policy evaluation error: Expected string value", False),
    (op("Or", NOT(mem("Warehouse", "missing")), lit(False)), True, None),
    (count("flows"),
     "Policy evaluation error: Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)",
     "Policy evaluation error: Aggregation in boolean context requires explicit comparison (e.g., COUNT(...) > 0)"),
    (forall("x", "Flows", lit(True)), "Policy evaluation error: Unknown collection: Flows",
     "Policy evaluation error: Unknown collection: Flows"),
]


@pytest.mark.parametrize("expression,two_valued,three_valued", OUTCOMES)
def test_outcomes_in_both_modes(graph, expression, two_valued, three_valued):
    assert outcome(graph, expression, False) == two_valued
    assert outcome(graph, expression, True) == three_valued


def test_results_and_violations(graph):
    satisfied = graph.evaluate_policy(policy(lit(True)))
    assert satisfied.is_satisfied is True and satisfied.is_satisfied_tristate is True
    assert satisfied.violations == []
    assert repr(satisfied) == "EvaluationResult(is_satisfied=true, is_satisfied_tristate=Some(true), violations=0)"

    violated = graph.evaluate_policy(policy(lit(False), name="No 'quotes' escaped", modality="Permission"))
    assert (violated.is_satisfied, violated.is_satisfied_tristate) == (False, False)
    [v] = violated.violations
    assert v.name == "No 'quotes' escaped"
    assert v.message == "Policy 'No 'quotes' escaped' was violated"
    assert v.severity is mq.Severity.Info
    assert repr(v) == ("Violation(name='No 'quotes' escaped', message='Policy 'No 'quotes' escaped' was violated', "
                       "severity='Info')")
    assert repr(violated) == "EvaluationResult(is_satisfied=false, is_satisfied_tristate=Some(false), violations=1)"
    assert violated.violations[0] is not violated.violations[0]

    for modality in ("Obligation", "Prohibition"):
        [v] = graph.evaluate_policy(policy(lit(False), modality=modality)).violations
        assert v.severity is mq.Severity.Error

    unknown = graph.evaluate_policy(policy(mem("Warehouse", "missing")))
    assert (unknown.is_satisfied, unknown.is_satisfied_tristate) == (False, None)
    [v] = unknown.violations
    assert v.message == "Policy 'P' evaluation is UNKNOWN (NULL)"
    assert repr(unknown) == "EvaluationResult(is_satisfied=false, is_satisfied_tristate=None, violations=1)"

    graph.set_evaluation_mode(False)
    two = graph.evaluate_policy(policy(mem("Warehouse", "missing")))
    assert two.is_satisfied_tristate is False


def test_policy_json_errors_and_graph_left_unchanged(graph):
    before = repr(graph)
    with pytest.raises(ValueError, match=r"^Invalid Policy JSON: "):
        graph.evaluate_policy("not json")
    with pytest.raises(ValueError, match=r"^Invalid Policy JSON: missing field `namespace` at line 1 column "):
        graph.evaluate_policy(json.dumps({"id": POLICY_ID, "name": "P"}))
    with pytest.raises(TypeError):
        graph.evaluate_policy(policy_json=5)
    graph.evaluate_policy(policy(lit(True)))
    assert repr(graph) == before
    # Evaluation never adds the policy: adding it afterwards still works once.
    graph.add_policy(policy(lit(True)))
    with pytest.raises(ValueError, match=r"^Add policy error: Policy with ID .* already exists$"):
        graph.add_policy(policy(lit(True)))
    with pytest.raises(ValueError, match=r"^Invalid Policy JSON: "):
        graph.add_policy("{")


@pytest.mark.parametrize("absent, message", [
    ("tags", r"^Invalid Policy JSON: missing field `tags` at line 1 column \d+$"),
    ("rationale", None),
])
def test_policy_json_requires_tags_but_not_rationale(graph, absent, message):
    record = json.loads(policy(lit(True)))
    record["rationale"] = "why"
    del record[absent]
    if message is None:
        assert graph.evaluate_policy(json.dumps(record)).is_satisfied
    else:
        with pytest.raises(ValueError, match=message):
            graph.evaluate_policy(json.dumps(record))


def test_evaluation_mode_switch():
    g = mq.Graph()
    assert g.use_three_valued_logic() is True
    g.set_evaluation_mode(False)
    assert g.use_three_valued_logic() is False
    g.set_evaluation_mode(use_three_valued_logic=True)
    assert g.use_three_valued_logic() is True
    with pytest.raises(TypeError):
        g.set_evaluation_mode(1)
    assert mq.Graph.evaluate_policy.__text_signature__ == "($self, policy_json)"


def graph_with_flows(quantities):
    """A graph of two entities with one flow of a resource between them per quantity."""
    g = mq.Graph()
    a, b = mq.Entity("A"), mq.Entity("B")
    r = mq.Resource("R", "kg")
    g.add_entity(a)
    g.add_entity(b)
    g.add_resource(r)
    for q in quantities:
        g.add_flow(mq.Flow(r.id, a.id, b.id, q))
    return g


def test_large_forall_does_not_overflow():
    g = graph_with_flows([1.0] * 100000)
    text = policy(forall("f", "flows", op("Equal", mem("f", "quantity"), lit(1.0))))
    for mode in (False, True):
        g.set_evaluation_mode(mode)
        assert g.evaluate_policy(text).is_satisfied


def test_evaluations_on_other_threads_never_make_a_change_fail():
    import threading

    g = mq.Graph()
    a, b = mq.Entity("A"), mq.Entity("B")
    r = mq.Resource("R", "kg")
    for element, add in ((a, g.add_entity), (b, g.add_entity), (r, g.add_resource)):
        add(element)
    for i in range(20000):
        g.add_flow(mq.Flow(r.id, a.id, b.id, float(i % 7)))
    text = policy(forall("f", "flows", op("LessThan", mem("f", "quantity"), lit(7))))
    results, errors = [], []
    stop = threading.Event()

    def evaluate():
        while not stop.is_set():
            try:
                results.append(g.evaluate_policy(text).is_satisfied_tristate)
            except Exception as e:  # pragma: no cover - reported below
                errors.append(e)

    threads = [threading.Thread(target=evaluate) for _ in range(3)]
    for t in threads:
        t.start()
    # An evaluation keeps its thread attached, so the main thread's changes
    # run between evaluations and never meet a held graph.
    changes = 0
    while changes < 1000 or len(results) < 30:
        g.set_evaluation_mode(changes % 2 == 0)
        changes += 1
    stop.set()
    for t in threads:
        t.join()
    assert errors == []
    assert set(results) == {True}
    assert g.flow_count() == 20000
