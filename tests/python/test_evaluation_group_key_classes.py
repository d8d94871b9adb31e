"""A grouping into a few groups whose aggregations' filters hold a key
test against the names around: a value whose keys hold as many records as
the keyed records' classes is decided by those classes; one whose keys
hold fewer, by its candidates (the records holding them), a group's
candidates of one class met alike by the key tests read once. Each held
to the expansion, with values of both kinds in one evaluation (keys held
by many records, by two, by none, null and missing), levels of mixed
kinds, in both record orders and logics; and each route named."""
import pytest

from key_graphs import MISSING, records_graph
from test_evaluation import NOT, lit, mem, policy
from test_evaluation import op as binary
from test_evaluation_group_keys import KEY_CANDIDATES_ROUTE, assert_flows_holding_as_the_reference, group_aggregation, \
    grouping
from test_evaluation_joins import q
from test_evaluation_key_differential import hooks  # noqa: F401

CLASSES_ROUTE = ("GroupBy g ran: the keyed records' classes fewer than deciding by the candidates costs: the value "
                 "decided by them", "KeyedParts")

LEVELS = [0, "1.5", 2, None, 0.25, "2.75"]


def many_graph(order):
    """Three keys of a dozen records each, some null or missing: every
    flow's k but the last few is held by many records."""
    keys = [MISSING if i % 13 == 7 else None if i % 11 == 5 else f"K{i % 3}" for i in range(40)]
    entities = [{"k": k, "j": f"J{i % 4}", "level": LEVELS[i % len(LEVELS)], "w": i % 3}
                for i, k in enumerate(keys)][::order]
    flows = [("K0", "J1", 0), ("K1", "J0", 2), ("KX", "J2", 1), (None, "J3", 0), (MISSING, "J1", 1), ("K2", "J9", 2),
             ("K0", None, 1), ("KX", "J0", 0), ("K1", "J2", 1), (None, None, 2)]
    return records_graph(entities, [(i % 40, (i + 1) % 40, float(i % 4 + 1), {"k": k, "j": j, "level": level})
                                    for i, (k, j, level) in enumerate(flows[::order])])


def few_graph(order):
    """Pairs of records, each pair one k; a pair's class (its level and j)
    met again by the pair thirty on, of another k: a flow's candidates
    fewer than the classes, two of one class in one group told apart only
    by whether they hold the flow's k."""
    entities = [{"k": f"K{i // 2}", "j": f"J{(i // 2) % 10}", "level": LEVELS[(i // 2) % len(LEVELS)],
                 "w": (i // 2) % 3} for i in range(120)][::order]
    flows = [(f"K{p}", f"J{p % 10}", p % 3) for p in (0, 31, 7, 45, 12)] + [("KX", "J3", 1), (None, "J0", 0),
                                                                          ("K59", "JX", 2)]
    return records_graph(entities, [(i % 120, (i + 1) % 120, float(i % 4 + 1), {"k": k, "j": j, "level": level})
                                    for i, (k, j, level) in enumerate(flows[::order])])


GRAPHS = {f"{name} {'forward' if order > 0 else 'reversed'}": (make, order)
          for name, make in (("many", many_graph), ("few", few_graph)) for order in (1, -1)}


def filters():
    eq = binary("Equal", mem("item", "k"), mem("f", "k"))
    eq_j = binary("Equal", mem("item", "j"), mem("f", "j"))
    ne = binary("NotEqual", mem("f", "k"), mem("item", "k"))
    both = binary("GreaterThanOrEqual", mem("item", "level"), mem("f", "level"))
    return {
        "= and = j": binary("And", eq, eq_j),
        "= or = j": binary("Or", eq, eq_j),
        "= and both": binary("And", eq, both),
        "not (= and not outer)": NOT(binary("And", eq, NOT(binary("GreaterThan", mem("f", "quantity"), lit(2))))),
        "!= or item": binary("Or", ne, binary("GreaterThanOrEqual", mem("item", "w"), lit(2))),
        "= and = j and both": binary("And", binary("And", eq, eq_j), both),
        # A candidate of j alone in the class of one of k: only k tells.
        "= and = j or item": binary("Or", binary("And", eq, eq_j), binary("GreaterThanOrEqual", mem("item", "w"),
                                                                          lit(2))),
    }


def shapes():
    tests = {
        "COUNT >= 1": lambda f: binary("GreaterThanOrEqual", group_aggregation("Count", f), lit(1)),
        "COUNT <= 1": lambda f: binary("LessThanOrEqual", group_aggregation("Count", f), lit(1)),
        "COUNT != 2": lambda f: binary("NotEqual", group_aggregation("Count", f), lit(2)),
        "SUM < 4": lambda f: binary("LessThan", group_aggregation("Sum", f), lit(4)),
        "AVG >= 1": lambda f: binary("GreaterThanOrEqual", group_aggregation("Avg", f), lit(1)),
        "MIN <= f.level": lambda f: binary("LessThanOrEqual", group_aggregation("Min", f), mem("f", "level")),
        "MAX > 1": lambda f: binary("GreaterThan", group_aggregation("Max", f), lit(1)),
    }
    return {f"by {key}: {test_name} ({name})": grouping(test(filter_), key=key)
            for key in ("w", "level") for name, filter_ in filters().items() for test_name, test in tests.items()}


SHAPES = shapes()


@pytest.fixture(scope="module")
def graphs():
    return {label: make(order) for label, (make, order) in GRAPHS.items()}


@pytest.mark.parametrize("label", sorted(SHAPES))
def test_few_groups_by_key_give_each_flow_what_the_expansion_gives(hooks, graphs, label):
    """How many flows hold each grouping, against the expansion: a flow
    answered wrong moves the count."""
    assert_flows_holding_as_the_reference(hooks, graphs.items(), SHAPES[label], label, 11)


def test_few_groups_by_key_take_each_route(hooks, graphs):
    """On keys of many records a value is decided by the classes (and so
    is a value of no key met beside them); on pairs, by its candidates,
    never by the classes. Filters keeping more than the key's records,
    which the grouping decides by the groups holding the keys."""
    for label, shape in SHAPES.items():
        if not any(f"({name})" in label for name in ("= or = j", "not (= and not outer)", "!= or item", "= and = j or item")):
            continue
        text = policy(q("ForAll", "f", "flows", binary("Or", shape, binary(
            "GreaterThanOrEqual", mem("f", "quantity"), lit(9)))))
        for name, g in graphs.items():
            g.set_evaluation_mode(True)
            routes = [tuple(r) for r in hooks.evaluation_trace(g, text)["routes"]]
            if name.startswith("many"):
                assert CLASSES_ROUTE in routes, (label, name, routes)
            else:
                assert KEY_CANDIDATES_ROUTE in routes and CLASSES_ROUTE not in routes, (label, name, routes)
