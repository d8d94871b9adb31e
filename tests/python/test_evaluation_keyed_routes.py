"""A keyed decision takes the records past its key's by group, each group of
records alike in what decides them once per value, or, where a comparison
on both sides can give a group's records different bools, by group else by
class. The plan names which with why ("<node> keyed"), and the trace shows
each value that took a group by its classes ("Keyed <variable> by class",
"ByClass") or, only the outcome asked, by its classes in the compared
member's order ("Keyed <variable> by order", "ByOrder"); answers stay the
expansion's in both logics."""
import pytest

from key_graphs import MISSING, aggregation, q, records_graph
from test_binding_calls import load_test_hooks
from test_evaluation import lit, mem, policy
from test_evaluation import op as binary
from test_evaluation_differential import outcome


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def key():
    return binary("Equal", mem("e", "k"), mem("f", "k"))


def beside(part, quantifier="Exists"):
    return q("ForAll", "f", "flows", q(quantifier, "e", "entities", binary("And", key(), part)))


ON_ITEM = binary("GreaterThanOrEqual", mem("e", "level"), lit(0))
ON_OUTER = binary("GreaterThan", mem("f", "quantity"), lit(0))
COMPARED = binary("GreaterThanOrEqual", mem("e", "level"), mem("f", "quantity"))
# A part on both sides that reads the item whole per member: no bool of a
# comparison tells a group's records apart.
READ = binary("Equal", binary("Plus", mem("e", "level"), mem("f", "quantity")), lit(3))


def graph(levels, flow_keys, quantities=None):
    """Entities E<i> keyed "a", "b", "a", ... holding `levels` in turn, one
    left without a key; flows keyed `flow_keys` moving `quantities`."""
    entities = [{"k": "ab"[i % 2] if i != 3 else MISSING, "level": lv} for i, lv in enumerate(levels)]
    quantities = quantities or [1.0 + i for i in range(len(flow_keys))]
    flows = [(0, len(levels) - 1, quantity, {"k": k}) for k, quantity in zip(flow_keys, quantities)]
    return records_graph(entities, flows)


VARIED = [0, 5, 1, 7, 2, 9]
ALIKE = [4, 4, 4, 4, 4, 4]
MANY = [(7 * i) % 40 - 3 for i in range(40)]
# (label, expression, entity levels, flow keys, the route named, how some value took a group: by class or by
# order, or neither)
CASES = [
    ("a part on the item", beside(ON_ITEM), VARIED, ["a", "b", "zz"], "ByGroup", None),
    ("a part on the bindings around", beside(ON_OUTER), VARIED, ["a", "b", "zz"], "ByGroup", None),
    ("a part on both read whole", beside(READ), VARIED, ["a", "b", "zz"], "ByGroup", None),
    ("a comparison, its key's levels differing", beside(COMPARED), VARIED, ["a", "b", "zz"], "ByGroupElseClass",
     "ByClass"),
    ("a comparison, under forall", beside(COMPARED, "ForAll"), VARIED, ["a", "zz"], "ByGroupElseClass", "ByClass"),
    # Beside OR the records of other keys meet the comparison's bool too;
    # with many levels, only the outcome asked, counted on each side of
    # where it changes.
    ("a comparison beside or, other keys' levels differing", q("ForAll", "f", "flows", q(
        "Exists", "e", "entities", binary("Or", key(), COMPARED))), VARIED, ["zz", "yy"], "ByGroupElseClass",
     "ByClass"),
    ("a comparison beside or, many levels", q("ForAll", "f", "flows", q(
        "Exists", "e", "entities", binary("Or", key(), COMPARED))), MANY, ["zz", "yy"], "ByGroupElseClass",
     "ByOrder"),
    ("a comparison, every level alike", beside(COMPARED), ALIKE, ["a", "b", "zz"], "ByGroupElseClass", None),
    ("a comparison, no flow's key held", beside(COMPARED), VARIED, ["zz", "yy", None], "ByGroupElseClass", None),
    ("a comparison in a count's filter", q("ForAll", "f", "flows", binary("GreaterThanOrEqual", aggregation(
        "Count", "entities", binary("And", binary("Equal", mem("entity", "k"), mem("f", "k")), binary(
            "GreaterThanOrEqual", mem("entity", "level"), mem("f", "quantity")))), lit(1))),
     VARIED, ["a", "b"], "ByGroupElseClass", "ByClass"),
]


@pytest.mark.parametrize("label, expression, levels, flow_keys, route, taken", CASES, ids=[c[0] for c in CASES])
def test_a_keyed_decision_names_its_route_and_each_fallback_to_classes(hooks, label, expression, levels, flow_keys,
                                                                       route, taken):
    text = policy(expression)
    for order in (1, -1):
        g = graph(levels[::order], flow_keys[::order])
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            assert outcome(lambda: g.evaluate_policy(text)) == \
                outcome(lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, order, three_valued)
            routes = [tuple(r) for r in hooks.evaluation_trace(g, text)["routes"]]
            named = [(node, way) for node, way in routes if " keyed: " in node]
            assert [way for _, way in named] == [route], (label, routes)
            assert named[0][0].split(" keyed: ")[1], routes  # with why
            fell = [(node, way) for node, way in routes if " by class: " in node or " by order: " in node]
            assert [way for _, way in fell] == ([taken] if taken else []), (label, order, routes)
