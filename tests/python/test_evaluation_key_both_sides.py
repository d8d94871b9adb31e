"""A key test beside a part reading both sides (`e.k = f.k and e.level >=
f.quantity`): the records of the value's key are decided by what they
read, the others together wherever a comparison's bool cannot change the
outcome (and record by record where it can). Held to the reference on
members of every kind in one member (numbers, null, absent, texts, bools,
quantities, objects) and on either side, keys null or absent, in both
logics and both record orders; and the work counted for four times the
records, each key and each level its own, grows at most 4.5 times."""
import pytest

import marrowquill as mq

from test_binding_calls import load_test_hooks
from test_evaluation import NOT, lit, mem, policy, var
from test_evaluation import op as binary
from test_evaluation_differential import expansion_fault, outcome
from key_graphs import MISSING, q, records_graph
from test_evaluation_joins import work_of


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


def kg(value):
    return {"__quantity_value": value, "__quantity_unit": "kg"}


# Values one member holds across records: numbers of each kind, null,
# absent, a text (a number's too), a bool, quantities, an object; and only
# numbers, null and absent, where no comparison fails and every bool counts.
NUMBERS = [3, 0.5, None, 7, MISSING, 1, 2, 6, 4.5, -1, 8, 9_007_199_254_740_993, 5, 0, 4, 2.5]
LEVELS = [3, "7", None, 7, MISSING, 0.5, 2, True, kg(4), -1, {"a": 1}, 9_007_199_254_740_993, 5, kg(1), 4, 2.5]
# A flow's cap meets an entity's level or weight as a number, a text, a
# quantity, a bool, 2^53 as 2^53 + 1 does, or not at all.
CAPS = [2.0, None, 4.5, "x", 6, kg(4), MISSING, 0, 9_007_199_254_740_992, True, 1]
ENTITY_KEYS = ["A", "B", None, "A", "C", MISSING, "B", "A", "D", "C", "B", "A", None, "E", "A", "C"]
FLOW_KEYS = ["A", "B", "C", None, "Z", "A", MISSING, "D", "E", "B", "A"]


def graph(order, only=None, levels=LEVELS):
    """Entities each with a key and a level (and a weight) from the lists
    above; flows with a key, a `cap` of every kind and their quantity (with
    `only`, that flow alone, so that no other flow's outcome hides its)."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids = []
    rows = list(enumerate(zip(ENTITY_KEYS, levels)))[::order]
    for i, (key, level) in rows:
        e = mq.Entity(f"E{i}")
        for name, value in (("k", key), ("level", level), ("w", levels[(i * 5) % len(levels)])):
            if value is not MISSING:
                e.set_attribute(name, value)
        g.add_entity(e)
        ids.append(e.id)
    for i, key in list(enumerate(FLOW_KEYS))[::order]:
        if only is not None and i != only:
            continue
        f = mq.Flow(steel.id, ids[i % len(ids)], ids[(i + 3) % len(ids)], float(i % 4 + 1))
        for name, value in (("k", key), ("cap", CAPS[i % len(CAPS)])):
            if value is not MISSING:
                f.set_attribute(name, value)
        g.add_flow(f)
    return g


def key(item, outer, test="Equal"):
    return binary(test, mem(item, "k"), mem(outer, "k"))


def cmp(test, item, member, outer, outer_member):
    return binary(test, mem(item, member), mem(outer, outer_member))


# Conditions over item `e` and outer `f`, each a key test beside parts on
# both sides: comparisons (either way round, dotted), several of them, one
# under an OR or a NOT, one that is no plain comparison, `!=` keys.
def conditions(e, f):
    level = cmp("GreaterThanOrEqual", e, "level", f, "cap")
    return {
        "and": binary("And", key(e, f), level),
        "and quantity": binary("And", key(e, f), cmp("LessThan", e, "level", f, "quantity")),
        "swapped, dotted": binary("And", binary("GreaterThan", mem(f, "cap"), var(f"{e}.level")), key(f, e)),
        "equal": binary("And", key(e, f), cmp("Equal", e, "level", f, "cap")),
        "two on both": binary("And", binary("And", key(e, f), level), cmp("LessThanOrEqual", e, "w", f, "quantity")),
        "or": binary("Or", key(e, f), level),
        "not": NOT(binary("Or", key(e, f, "NotEqual"), NOT(level))),
        "unequal key": binary("And", key(e, f, "NotEqual"), level),
        "unequal or": binary("Or", key(e, f, "NotEqual"), level),
        "arithmetic": binary("And", key(e, f), binary(
            "GreaterThan", binary("Plus", mem(e, "level"), lit(1)), mem(f, "cap"))),
        "with an item part": binary("And", binary("And", key(e, f), binary(
            "NotEqual", mem(e, "w"), lit(5))), level),
        # Key tests on two members: the second found by its own index.
        "or keys": binary("Or", key(e, f), cmp("Equal", e, "w", f, "cap")),
        "or unequal keys": binary("Or", key(e, f, "NotEqual"), cmp("NotEqual", e, "w", f, "cap")),
        "and keys": binary("And", key(e, f), cmp("Equal", f, "cap", e, "w")),
        "not of keys": NOT(binary("Or", key(e, f), cmp("NotEqual", e, "w", f, "cap"))),
        "keys and a comparison": binary("Or", binary("And", key(e, f), level), cmp("Equal", e, "w", f, "cap")),
        "with an outer part": binary("And", binary("And", binary("GreaterThan", mem(f, "quantity"), lit(1)),
                                                   key(e, f)), level),
        # A comparison beside two key tests: records reading the comparison's
        # member alike are decided together but for the second key's.
        "a comparison and keys": binary("And", level, binary(
            "Or", key(e, f, "NotEqual"), cmp("NotEqual", e, "w", f, "cap"))),
        "keys, then a comparison": binary("Or", binary("And", key(e, f, "NotEqual"), cmp(
            "Equal", f, "cap", e, "w")), NOT(level)),
    }


def places(label):
    """Each condition where a key walk takes it: under each quantifier, in
    COUNT's and SUM's filter, a comprehension's predicate."""
    out = []
    for quantifier in ("Exists", "ForAll", "ExistsUnique"):
        out.append((f"{label}, {quantifier}", q("ForAll", "f", "flows", q(
            quantifier, "e", "entities", conditions("e", "f")[label]))))
    for function in ("Count", "Sum"):
        out.append((f"{label}, {function}", q("ForAll", "f", "flows", binary("GreaterThanOrEqual", {
            "Aggregation": {"function": function, "collection": var("entities"),
                            "field": None if function == "Count" else "level",
                            "filter": conditions("entity", "f")[label]}}, lit(1)))))
    # A grouping's filter, and a filter of its groups' aggregation: the
    # records kept apart by group.
    out.append((f"{label}, grouping filter", q("ForAll", "f", "flows", {"GroupBy": {
        "variable": "g", "collection": var("entities"), "filter": conditions("g", "f")[label], "key": mem("g", "w"),
        "condition": binary("GreaterThanOrEqual", {"Aggregation": {
            "function": "Sum", "collection": var("g"), "field": "level", "filter": None}}, lit(1))}})))
    out.append((f"{label}, grouping aggregation", q("ForAll", "f", "flows", {"GroupBy": {
        "variable": "g", "collection": var("entities"), "filter": None, "key": mem("g", "w"),
        "condition": binary("GreaterThanOrEqual", {"Aggregation": {
            "function": "Count", "collection": var("g"), "field": None,
            "filter": conditions("item", "f")[label]}}, lit(1))}})))
    out.append((f"{label}, comprehension", q("ForAll", "f", "flows", binary("GreaterThan", {
        "AggregationComprehension": {"function": "Count", "variable": "c", "collection": var("entities"),
                                     "window": None, "predicate": conditions("c", "f")[label],
                                     "projection": lit(1), "target_unit": None}}, lit(0)))))
    return out


CASES = [case for label in conditions("e", "f") for case in places(label)]


@pytest.mark.parametrize("label, expression", CASES, ids=[c[0] for c in CASES])
def test_both_sides_answer_as_the_reference(hooks, label, expression):
    text = policy(expression)
    graphs = [graph(order, None, levels) for order in (1, -1) for levels in (LEVELS, NUMBERS)]
    graphs += [graph(1, only, levels) for only in range(len(FLOW_KEYS)) for levels in (LEVELS, NUMBERS)]
    for g in graphs:
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            got = outcome(lambda: g.evaluate_policy(text))
            want = outcome(lambda: hooks.evaluate_policy_by_expansion(g, text))
            assert got == want, (label, three_valued)


def test_both_sides_take_the_keyed_walk(hooks):
    # Otherwise the cases above would hold some other route to the reference.
    g = graph(1)
    for label, expression in CASES:
        routes = [way for _, way in hooks.evaluation_trace(g, policy(expression))["routes"]]
        assert "Keyed" in routes, (label, routes)


# ------------------------------------------------------------------ growth
def growth_graph(n, null_every=0, levels=0):
    """n flows and n / 4 entities, each key (`k` and `j`) and each level its
    own (with `levels`, that many levels in turn); with `null_every`, that
    many entities in turn have no key."""
    m = n // 4
    entities = [{"k": f"K{i}" if not null_every or i % null_every else MISSING,
                 "level": (i * 7919) % (4 * n) + 0.5 if not levels else i % levels + 0.5, "w": i, "j": f"J{i}"}
                for i in range(m)]
    flows = [(i % m, (i + 1) % m, float((i * 104729) % (4 * n)),
              {"k": f"K{(i * 7) % m}", "cap": float(i), "j": f"J{(i * 5 + 1) % m}"}) for i in range(n)]
    return records_graph(entities, flows, sand=False)


def flows_with(quantifier, condition):
    return q("ForAll", "f", "flows", q(quantifier, "e", "entities", condition))


def filtered(function, condition, field=None):
    return q("ForAll", "f", "flows", binary("GreaterThanOrEqual", {"Aggregation": {
        "function": function, "collection": var("entities"), "field": field, "filter": condition}}, lit(0)))


LEVEL = cmp("GreaterThanOrEqual", "e", "level", "f", "quantity")
ENTITY_LEVEL = cmp("GreaterThanOrEqual", "entity", "level", "f", "quantity")
GROWTH = [
    ("exists e: e.k = f.k and e.level >= f.quantity", flows_with("Exists", binary("And", key("e", "f"), LEVEL)), 0),
    ("the same, a tenth of the keys null", flows_with("Exists", binary("And", key("e", "f"), LEVEL)), 10),
    ("forall e: not (e.k = f.k and e.level >= f.quantity)",
     flows_with("ForAll", NOT(binary("And", key("e", "f"), LEVEL))), 0),
    ("exists_unique, two parts on both", flows_with("ExistsUnique", binary("And", binary(
        "And", key("e", "f"), LEVEL), cmp("LessThan", "e", "w", "f", "cap"))), 0),
    ("COUNT(entities WHERE entity.k = f.k and entity.level >= f.quantity)",
     filtered("Count", binary("And", key("entity", "f"), ENTITY_LEVEL)), 0),
    ("SUM(entities.w WHERE entity.k = f.k and entity.level >= f.quantity)",
     filtered("Sum", binary("And", key("entity", "f"), ENTITY_LEVEL), "w"), 0),
    ("SUM(entities.w WHERE entity.k = f.k OR entity.j = f.j)",
     filtered("Sum", binary("Or", key("entity", "f"), cmp("Equal", "entity", "j", "f", "j")), "w"), 0),
    ("COUNT(entities WHERE entity.k = f.k OR entity.j = f.j), a tenth of the keys null",
     filtered("Count", binary("Or", key("entity", "f"), cmp("Equal", "entity", "j", "f", "j"))), 10),
    ("forall e: e.k != f.k OR e.j != f.j",
     flows_with("ForAll", binary("Or", key("e", "f", "NotEqual"), cmp("NotEqual", "e", "j", "f", "j"))), 0),
    ("exists e: not (e.k != f.k and e.j != f.j)",
     flows_with("Exists", NOT(binary("And", key("e", "f", "NotEqual"), cmp("NotEqual", "e", "j", "f", "j")))), 0),
]
# Two key tests beside a comparison over a member of three values: every
# record its own class, each value decides the records reading the
# comparison's member alike together but for the second key's.
def unequal_keys(e, joint="Or"):
    return binary(joint, key(e, "f", "NotEqual"), cmp("NotEqual", e, "j", "f", "j"))


UNEQUAL_KEYS = unequal_keys("e")
GROWTH_BESIDE = [
    ("exists_unique e: e.level >= f.quantity and (e.k != f.k or e.j != f.j)",
     flows_with("ExistsUnique", binary("And", LEVEL, UNEQUAL_KEYS))),
    ("forall e: e.level < f.quantity or not (not (e.k = f.k) and e.j != f.j)",
     flows_with("ForAll", binary("Or", cmp("LessThan", "e", "level", "f", "quantity"), NOT(binary(
         "And", NOT(key("e", "f")), cmp("NotEqual", "e", "j", "f", "j")))))),
    ("exists e: (e.k != f.k or e.j != f.j) and e.level >= f.quantity, a tenth of the keys null",
     flows_with("Exists", binary("And", UNEQUAL_KEYS, LEVEL))),
    # Sums and counts of what is kept, by the same parts.
    ("SUM(entities.w WHERE (entity.k != f.k or entity.j != f.j) and entity.level >= f.quantity)",
     filtered("Sum", binary("And", unequal_keys("entity"), ENTITY_LEVEL), "w")),
    ("COUNT(c in entities WHERE c.k != f.k and c.j != f.j and c.level >= f.quantity | c.w)",
     q("ForAll", "f", "flows", binary("GreaterThanOrEqual", {"AggregationComprehension": {
         "function": "Count", "variable": "c", "collection": var("entities"), "window": None,
         "predicate": binary("And", unequal_keys("c", "And"), cmp("GreaterThanOrEqual", "c", "level", "f", "quantity")),
         "projection": mem("c", "w"), "target_unit": None}}, lit(0)))),
    ("AVG(entities.w WHERE entity.level < f.quantity or not (entity.k != f.k and entity.j != f.j)), "
     "a tenth of the keys null",
     filtered("Avg", binary("Or", cmp("LessThan", "entity", "level", "f", "quantity"),
                            NOT(unequal_keys("entity", "And"))), "w")),
]


def keyed_works(hooks, label, text, graphs, three_valued):
    """The work each graph's evaluation counted, each held to the keyed walk."""
    works = []
    for g in graphs:
        g.set_evaluation_mode(three_valued)
        trace = hooks.evaluation_trace(g, text)
        assert "Keyed" in [way for _, way in trace["routes"]], (label, trace["routes"])
        works.append(work_of(trace))
    return works


# On the keyed walk that classed records by what the parts on both sides
# read, each of these grew 15 times (the same with two key tests).
@pytest.mark.parametrize("label, expression, null_every", GROWTH, ids=[g[0] for g in GROWTH])
def test_both_sides_work_grows_with_the_records(hooks, label, expression, null_every):
    text = policy(expression)
    graphs = [growth_graph(n, null_every) for n in (1000, 4000)]
    for three_valued in (False, True):
        works = keyed_works(hooks, label, text, graphs, three_valued)
        assert works[1] <= 4.5 * works[0], (label, three_valued, works)


@pytest.mark.parametrize("label, expression", GROWTH_BESIDE, ids=[g[0] for g in GROWTH_BESIDE])
def test_keys_beside_a_comparison_work_grows_with_the_records(hooks, label, expression):
    text = policy(expression)
    null_every = 10 if "null" in label else 0
    graphs = [growth_graph(n, null_every, levels=3) for n in (1000, 4000)]
    for three_valued in (False, True):
        works = keyed_works(hooks, label, text, graphs, three_valued)
        # The reference reads every pair: held to it at the smaller size.
        g = graphs[0]
        assert outcome(lambda: g.evaluate_policy(text)) == outcome(
            lambda: hooks.evaluate_policy_by_expansion(g, text)), (label, three_valued)
        assert works[1] <= 4.5 * works[0], (label, three_valued, works)


def kept_sums_graph(m, n, order):
    """Entities with keys `k` of seven values and `j` of five, three levels;
    flows with keys some entity holds and some none holds, and, as `want`,
    what each sum below gives them."""
    entities = [{"k": f"K{i % 7}", "j": f"J{i % 5}", "level": i % 3 + 0.5, "w": i} for i in range(m)][::order]
    flows = []
    for i in range(n):
        f = {"k": f"K{i % 8}", "j": f"J{i % 6}", "quantity": i % 4 + 1}
        unequal = [e for e in entities if e["k"] != f["k"] or e["j"] != f["j"]]
        both_unequal = [e for e in entities if e["k"] != f["k"] and e["j"] != f["j"]]
        f["want"] = [sum(e["w"] for e in unequal if e["level"] >= f["quantity"]),
                     len([e for e in both_unequal if e["level"] >= f["quantity"]]),
                     sum(e["w"] for e in entities if e["level"] < f["quantity"] or e not in both_unequal)]
        flows.append(f)
    return records_graph(entities, [(i % m, (i + 1) % m, float(f["quantity"]), {
        "k": f["k"], "j": f["j"], **{f"want{t}": w for t, w in enumerate(f["want"])}}) for i, f in enumerate(flows)],
        sand=False)


KEPT_SUMS = [
    ("SUM(entities.w WHERE (entity.k != f.k or entity.j != f.j) and entity.level >= f.quantity)", 0,
     {"Aggregation": {"function": "Sum", "collection": var("entities"), "field": "w", "filter": binary(
         "And", unequal_keys("entity"), ENTITY_LEVEL)}}),
    ("COUNT(c in entities WHERE c.k != f.k and c.j != f.j and c.level >= f.quantity | c.w)", 1,
     {"AggregationComprehension": {"function": "Count", "variable": "c", "collection": var("entities"),
                                   "window": None, "predicate": binary("And", unequal_keys("c", "And"), cmp(
                                       "GreaterThanOrEqual", "c", "level", "f", "quantity")),
                                   "projection": mem("c", "w"), "target_unit": None}}),
    ("COUNT(entities WHERE entity.k != f.k and entity.j != f.j and entity.level >= f.quantity)", 1,
     {"Aggregation": {"function": "Count", "collection": var("entities"), "field": None, "filter": binary(
         "And", unequal_keys("entity", "And"), ENTITY_LEVEL)}}),
    ("SUM(c in entities WHERE c.level < f.quantity or c.k = f.k or c.j = f.j | c.w)", 2,
     {"AggregationComprehension": {"function": "Sum", "variable": "c", "collection": var("entities"),
                                   "window": None, "predicate": binary("Or", binary("Or", cmp(
                                       "LessThan", "c", "level", "f", "quantity"), key("c", "f")), cmp(
                                       "Equal", "c", "j", "f", "j")),
                                   "projection": mem("c", "w"), "target_unit": None}}),
]


# Each flow's sum or count against the one worked out here: the records of
# several keys in a part taken whole, the value's key's and the second
# key's candidates apart, in both record orders.
@pytest.mark.parametrize("label, want, aggregate", KEPT_SUMS, ids=[k[0] for k in KEPT_SUMS])
def test_keys_beside_a_comparison_keep_what_each_flow_keeps(hooks, label, want, aggregate):
    text = policy(q("ForAll", "f", "flows", binary("Equal", aggregate, mem("f", f"want{want}"))))
    for order in (1, -1):
        g = kept_sums_graph(70, 96, order)
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            assert "Keyed" in [way for _, way in hooks.evaluation_trace(g, text)["routes"]], label
            assert g.evaluate_policy(text).is_satisfied_tristate is True, (label, order, three_valued)


def kept_best_graph(m, n, order):
    """Entities with keys `k` of seven values, `j` of five and `w` of six
    and levels of many values; flows with keys some entity holds and some
    none holds, and, as `least` and `greatest`, the least and greatest
    level of the entities whose three keys all differ from theirs."""
    entities = [{"k": f"K{i % 7}", "j": f"J{i % 5}", "w": i % 6, "level": (i * 37) % 101 + 0.5}
                for i in range(m)][::order]
    flows = []
    for i in range(n):
        f = {"k": f"K{i % 8}", "j": f"J{i % 6}", "cap": i % 7}
        levels = [e["level"] for e in entities if e["k"] != f["k"] and e["j"] != f["j"] and e["w"] != f["cap"]]
        f["least"], f["greatest"] = min(levels), max(levels)
        flows.append(f)
    return records_graph(entities, [(i % m, (i + 1) % m, 1.0, f) for i, f in enumerate(flows)], sand=False)


# Three key tests: a group's records kept but for the candidates of two of
# them, many classes apart, the value's key's records aside.
@pytest.mark.parametrize("function, want", [("Min", "least"), ("Max", "greatest")])
def test_three_unequal_keys_fold_each_flows_least_and_greatest(hooks, function, want):
    condition = binary("And", binary("And", key("entity", "f", "NotEqual"), cmp(
        "NotEqual", "entity", "j", "f", "j")), cmp("NotEqual", "entity", "w", "f", "cap"))
    text = policy(q("ForAll", "f", "flows", binary("Equal", {"Aggregation": {
        "function": function, "collection": var("entities"), "field": "level", "filter": condition}},
        mem("f", want))))
    for order in (1, -1):
        g = kept_best_graph(70, 96, order)
        for three_valued in (False, True):
            g.set_evaluation_mode(three_valued)
            assert "ByParts" in [way for _, way in hooks.evaluation_trace(g, text)["routes"]], function
            assert g.evaluate_policy(text).is_satisfied_tristate is True, (function, order, three_valued)


# Levels one member holds for a key's share of a group: ties within a key
# and across keys (7, 7.0 and "7.00"), negatives, decimals of two scales,
# numbers past 2^53 (as the reference compares them, not worked out); with
# nulls, entities whose second key is null or absent, and levels that are
# null or absent. (levels, nulls, worked out apart)
SHARE_LEVELS = {
    "numbers": ([7, 0.5, 12, -3, 7.0, 11, -8, 2.25, 7, -3.0, 40, 0.5, 19], False, True),
    "decimal texts": (["7.00", "0.5", "-3", "7", "11.250", "2.25", "-3.0", "40", "0.50", "19.1"], False, True),
    "past 2^53": ([2 ** 53 + 2, -(2 ** 53) - 2, 2 ** 53 + 1, 2 ** 60, 7, 2 ** 53 + 2.0, -(2 ** 53) - 2], False, False),
    "with nulls": ([7, None, 2 ** 53 + 2, -3, MISSING, 11, 2.25, 7.0, -1], True, False),
}


def share_graph(m, n, levels, nulls, order):
    """Entities of keys `k` (three of many records each, one of three) and
    `j` of ten values; flows whose `k` many entities hold or a few, and
    whose `j` a few entities hold or none; each flow's `least` and
    `greatest` the least and greatest level of the entities of its `k`
    whose `j` differs (absent where none is kept)."""
    entities = []
    for i in range(m):
        j = f"J{i % 10}"
        if nulls and i % 13 in (4, 9):
            j = None if i % 13 == 4 else MISSING
        entities.append({"k": "K3" if i % 31 == 7 else f"K{i % 3}", "j": j, "level": levels[(i * 7) % len(levels)]})
    entities = entities[::order]
    flows = []
    for i in range(n):
        f = {"k": f"K{i % 4}", "j": f"J{i % 11}"}
        kept = [e["level"] for e in entities if e["k"] == f["k"] and e["j"] not in (f["j"], None, MISSING)
                and e["level"] not in (None, MISSING)]
        if kept:
            # A decimal text folds as the number it reads as.
            f["least"], f["greatest"] = (v if not isinstance(v, str) else float(v)
                                         for v in (min(kept, key=float), max(kept, key=float)))
        flows.append(f)
    return records_graph(entities, [(i % m, (i + 1) % m, 1.0, f) for i, f in enumerate(flows)], sand=False)


# One key's records of a group kept but for the classes of the flow's
# second key, whose own records the test meets apart: least and greatest
# as the reference gives them, and as worked out apart where no null meets
# the tests.
@pytest.mark.parametrize("function, want", [("Min", "least"), ("Max", "greatest")])
@pytest.mark.parametrize("levels", sorted(SHARE_LEVELS))
def test_a_keys_share_less_the_second_keys_classes_folds_its_least_and_greatest(hooks, function, want, levels):
    values, nulls, worked = SHARE_LEVELS[levels]
    condition = binary("And", key("entity", "f"), cmp("NotEqual", "entity", "j", "f", "j"))
    text = policy(q("ForAll", "f", "flows", binary("Equal", {"Aggregation": {
        "function": function, "collection": var("entities"), "field": "level", "filter": condition}},
        mem("f", want))))
    graphs = [(share_graph(93, 55, values, nulls, order), f" order {order}") for order in (1, -1)]
    assert expansion_fault(hooks, text, graphs) is None
    for g, where in graphs:
        g.set_evaluation_mode(True)
        assert "ByParts" in [way for _, way in hooks.evaluation_trace(g, text)["routes"]], where
        if worked:
            assert g.evaluate_policy(text).is_satisfied_tristate is True, where
