"""Two key tests or more on one keyed walk (`e.k = f.k OR e.j = f.j`, `!=`
under AND, OR and NOT): every part on both sides a key test, each decided
by where the record's member and the value fall in its member's index, no
part expanded. Held to the reference expansion with the second key of
every kind in one member (null, absent, 1 beside 1.0, "1" and True, 0
beside -0.0, integers past 2^53, equal arrays and objects stored apart)
on either side, in walk order, reversed and shuffled, under each
quantifier, in filters, comprehensions and groupings, and nested under a
second binding; the plan names the way the parts go; and the work counted
for four times the records, a key of four values beside a key of many,
grows at most 4.5 times."""
import random

import pytest

from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import outcome
from test_evaluation_joins import work_of
from key_graphs import KEYS, MISSING, aggregation, comprehension, grouping, q, records_graph


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def key_test(op, item, member, outer, outer_member="", swapped=False):
    sides = [mem(item, member), mem(outer, outer_member or member)]
    return binary(op, *(sides[::-1] if swapped else sides))


# Conditions over item `e` and a flow `f` (and, nested, a second flow `h`)
# whose every part is a key test.
def conditions(e, f, h=None):
    h = h or f
    k, j = key_test("Equal", e, "k", f), key_test("Equal", e, "j", h)
    k_unequal, j_unequal = key_test("NotEqual", e, "k", f), key_test("NotEqual", e, "j", h)
    return {
        "or": binary("Or", k, j),
        "and unequal": binary("And", k, j_unequal),
        "or unequal": binary("Or", k_unequal, j_unequal),
        "not of and": NOT(binary("And", k, j)),
        "swapped": binary("Or", key_test("Equal", e, "j", h, swapped=True), key_test("Equal", e, "k", f, swapped=True)),
        "nots on the second": binary("Or", k, NOT(NOT(j))),
        "unequal under nots": binary("And", NOT(k_unequal), NOT(j_unequal)),
        "three keys": binary("Or", binary("And", k, key_test("NotEqual", e, "w", f)), j),
        "j against k": binary("Or", k, key_test("Equal", e, "j", h, "k")),
    }


def places(label):
    """Each condition where the key engine takes it: under each quantifier,
    in COUNT's and SUM's filter, a comprehension, a grouping's aggregation,
    and nested, the second key's value bound one quantifier further out."""
    out = [(f"{label}, {quantifier}", q("ForAll", "f", "flows", q(quantifier, "e", "entities",
                                                                   conditions("e", "f")[label])))
           for quantifier in ("Exists", "ForAll", "ExistsUnique")]
    for function in ("Count", "Sum", "Min"):
        out.append((f"{label}, {function}", q("ForAll", "f", "flows", binary("GreaterThanOrEqual", aggregation(
            function, "entities", conditions("entity", "f")[label]), lit(1)))))
    out.append((f"{label}, comprehension", q("ForAll", "f", "flows", binary("GreaterThan", comprehension(
        "Sum", "c", "entities", conditions("c", "f")[label], mem("c", "level")), lit(0)))))
    out.append((f"{label}, grouping aggregation", q("ForAll", "f", "flows", grouping(
        "g", "entities", "w", None, binary("GreaterThanOrEqual", aggregation(
            "Count", "g", conditions("item", "f")[label]), lit(1))))))
    out.append((f"{label}, nested", q("ForAll", "h", "flows", q("Exists", "f", "flows", q(
        "ExistsUnique", "e", "entities", conditions("e", "f", "h")[label])))))
    return out


CASES = [case for label in conditions("e", "f") for case in places(label)]

# The second key takes every kind; the first a few texts, null and absent.
FIRST = ["A", "B", None, "A", MISSING, "B", "A", "C"]
LEVELS = [1, 2.5, None, 4, MISSING, 0.5, 3, 2]


def graph(order, only=None):
    """Entities with k from FIRST, j from KEYS, w and a level; flows with k
    and j drawn across the same values (a few no entity holds). In walk
    order (1), reversed (-1) or shuffled (0); with `only`, that flow
    alone, so that no other flow's outcome hides its."""
    entities = [{"k": FIRST[i % len(FIRST)], "j": key, "w": i % 3, "level": LEVELS[i % len(LEVELS)]}
                for i, key in enumerate(KEYS)]
    flow_keys = list(KEYS) + ["Z", [2], 1.0, -0.0, 2 ** 53 + 1]
    flows = [(i % len(entities), (i + 1) % len(entities), 1.0,
              {"k": (FIRST + ["Z", 1])[(i * 3) % (len(FIRST) + 2)], "j": key, "w": i % 4})
             for i, key in enumerate(flow_keys)]
    if order == -1:
        entities.reverse()
        flows.reverse()
    elif order == 0:
        random.Random(11).shuffle(entities)
        random.Random(13).shuffle(flows)
    if only is not None:
        flows = [flows[only]]
    return records_graph(entities, flows)


FLOWS = len(KEYS) + 5
WHOLE = [graph(order) for order in (1, -1, 0)]
ALONE = [graph(order, only) for order in (1, 0) for only in range(FLOWS)]


@pytest.mark.parametrize("label, expression", CASES, ids=[c[0] for c in CASES])
def test_key_pairs_answer_as_the_reference(hooks, label, expression):
    text = policy(expression)
    for n, g in enumerate(WHOLE + ALONE):
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            got = outcome(lambda: g.evaluate_policy(text))
            want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
            assert got == want, (label, n, three_valued)


def part_routes(hooks, expression):
    routes = hooks.evaluation_trace(WHOLE[0], policy(expression))["routes"]
    return [way for why, way in routes if "key tests on both sides" in why]


def test_key_pairs_are_decided_by_key_numbers(hooks):
    # Otherwise the cases above would hold some other route to the reference.
    for label, expression in CASES:
        assert "ByKeyNumbers" in part_routes(hooks, expression), label


def test_a_part_beside_the_key_tests_is_expanded_and_named(hooks):
    beside = q("ForAll", "f", "flows", q("Exists", "e", "entities", binary("Or", binary(
        "And", key_test("Equal", "e", "k", "f"), key_test("GreaterThanOrEqual", "e", "level", "f", "w")),
        key_test("Equal", "e", "j", "f"))))
    assert part_routes(hooks, beside) == ["Expanded"]
    for g in WHOLE:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            text = policy(beside)
            assert outcome(lambda: g.evaluate_policy(text)) == outcome(
                lambda: hooks.evaluate_policy_by_expansion(g, text)), three_valued


# ------------------------------------------------------------------ growth
def four_keys(n):
    """n flows and n / 4 entities, k one of four and j one of n / 12 (a
    tenth of them null), levels i % 7 + 0.5; each flow one of five k and a j."""
    m, js = n // 4, max(n // 12, 1)
    entities = [{"k": f"K{i % 4}", "j": f"J{i % js}" if i % 10 else None, "level": i % 7 + 0.5}
                for i in range(m)]
    flows = [(i % m, (i + 1) % m, 1.0, {"k": f"K{i % 5}", "j": f"J{(i * 7 + 1) % js}"}) for i in range(n)]
    return records_graph(entities, flows, sand=False)


GROWTH = [
    ("SUM(entities.level WHERE entity.k = f.k OR entity.j = f.j) > -1", q("ForAll", "f", "flows", binary(
        "GreaterThan", aggregation("Sum", "entities", conditions("entity", "f")["or"]), lit(-1)))),
    ("SUM(entities.level WHERE entity.k = f.k AND entity.j != f.j) > -1", q("ForAll", "f", "flows", binary(
        "GreaterThan", aggregation("Sum", "entities", conditions("entity", "f")["and unequal"]), lit(-1)))),
    ("exists e: e.k = f.k OR e.j = f.j", q("ForAll", "f", "flows", q(
        "Exists", "e", "entities", conditions("e", "f")["or"]))),
    ("exists_unique e: not (e.k = f.k and e.j = f.j)", q("ForAll", "f", "flows", q(
        "ExistsUnique", "e", "entities", conditions("e", "f")["not of and"]))),
]


@pytest.mark.parametrize("label, expression", GROWTH, ids=[g[0] for g in GROWTH])
def test_key_pairs_work_grows_with_the_records(hooks, label, expression):
    text = policy(expression)
    graphs = [four_keys(n) for n in (1000, 4000)]
    for three_valued in (False, True):
        works = []
        for g in graphs:
            g.set_evaluation_mode(three_valued)
            trace = hooks.evaluation_trace(g, text)
            assert "ByKeyNumbers" in [way for _, way in trace["routes"]], (label, trace["routes"])
            works.append(work_of(trace))
        assert works[1] <= 4.5 * works[0], (label, three_valued, works)
    small = four_keys(400)
    for three_valued in (False, True):
        small.set_evaluation_mode(three_valued)
        assert outcome(lambda: small.evaluate_policy(text)) == outcome(
            lambda: hooks.evaluate_policy_by_expansion(small, text)), (label, three_valued)
