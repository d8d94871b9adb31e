"""Joins by key as a modeller writes them, where not every record holds the
key or the join stands inside an aggregation's filter: n flows with
attribute `k` and n / 4 entities with attribute `k` (texts), each against a
plain-Python loop over the same keys held as a dict. The ratio is the
loop's time over ours (above 1: ours is faster); ns/flow shows whether the
cost stays flat as the records grow, and the work one evaluation counted
(its trace's counts) whether the counts grow as the time does.

- `forall f in flows: exists e in entities: e.k = f.k`, with every entity
  holding its key, then with one entity without it (or holding null, an
  array or an object);
- the same with a tenth of the flows without `k`, in both logics (the
  two-valued answer is the error of the first null);
- `COUNT(flows WHERE exists_unique e in entities: e.k = flow.k) > 0`;
- the join as it is written beside other terms and in other places
  (`--places` runs only these): another term beside it, a grouping's
  filter, an aggregation's key filter bound by an outer quantifier, a
  comprehension's projection, `not (e.k != f.k)`, a dotted variable, and a
  count whose filter reads none of its items under a quantifier over the
  same flows;
- `--spellings` runs only one join spelled five ways (`and true`, `or
  false`, around the inner quantifier, ...), side by side at 16k and 64k
  flows; `--table` runs them first;
- `--table` runs only the key walks where they stand and however the keys
  repeat (policy_key_table.py): each at 4k and 16k flows, with the work the
  evaluation counted beside the times.

- `--folds` runs only the table's key folds of any number
  (policy_key_folds.py): sums, least, greatest and averages of decimals,
  floats, integers past 2^53 and quantities by key.

`--skip TEXT` leaves out the rows whose label holds TEXT (a build that
compares every pair takes minutes on the largest one); `--runs N` sets the
timed runs of each row (3)."""
import json
import sys
from collections import Counter

import marrowquill as mq
from workloads.timing import best_of_pair, clock
from workloads.work_counts import work_text


def policy(expression):
    return json.dumps({
        "id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "Join", "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0}, "expression": expression,
        "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
    })


def mem(obj, member):
    return {"MemberAccess": {"object": obj, "member": member}}


def q(quantifier, variable, collection, condition):
    return {"Quantifier": {"quantifier": quantifier, "variable": variable, "collection": {"Variable": collection},
                           "condition": condition}}


def join(quantifier, outer):
    return q(quantifier, "e", "entities", {"Binary": {"op": "Equal", "left": mem("e", "k"), "right": mem(outer, "k")}})


FORALL_EXISTS = q("ForAll", "f", "flows", join("Exists", "f"))
COUNT_UNIQUE = {"Binary": {"op": "GreaterThan", "left": {"Aggregation": {
    "function": "Count", "collection": {"Variable": "flows"}, "field": None,
    "filter": join("ExistsUnique", "flow")}}, "right": {"Literal": 0}}}

MISSING = object()
ODD = {"without k": MISSING, "holding null": None, "holding an array": [1], "holding an object": {"a": 1}}


def data(flows, entities, odd_entity=MISSING, flows_without_every=0, table=False):
    """The graph and the keys as the loop reads them (None for missing); for
    the table's rows the entities hold a level and the flows a lane."""
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    ids, entity_keys, flow_keys = [], [], []
    for i in range(entities):
        e = mq.Entity(f"Site{i}")
        key = f"K{i}"
        if odd_entity is not MISSING and i == entities // 2:
            key = ODD[odd_entity]
        if key is not MISSING:
            e.set_attribute("k", key)
        if table:
            e.set_attribute("level", i % 3)
        entity_keys.append(None if key is MISSING else key)
        g.add_entity(e)
        ids.append(e.id)
    for i in range(flows):
        f = mq.Flow(steel.id, ids[i % entities], ids[(i + 1) % entities], 1.0)
        key = None if flows_without_every and i % flows_without_every == 0 else f"K{i % entities}"
        if key is not None:
            f.set_attribute("k", key)
        if table:
            f.set_attribute("lane", "ab"[i % 2])
        flow_keys.append(key)
        g.add_flow(f)
    return g, flow_keys, entity_keys


def hashable(key):
    return json.dumps(key, sort_keys=True) if isinstance(key, (list, dict)) else key


def forall_exists(three_valued):
    """The loop: a set of the entities' keys. A null on either side makes a
    flow's test Unknown (three-valued) unless a key matched, or the
    evaluation's error (two-valued)."""
    def run(flow_keys, entity_keys):
        keys = {hashable(k) for k in entity_keys if k is not None}
        nulls = any(k is None for k in entity_keys)
        found = set()
        for k in flow_keys:
            matched = k is not None and hashable(k) in keys
            if k is None or nulls:
                if not three_valued:
                    return "error"
                found.add("true" if matched else "unknown")
            else:
                found.add("true" if matched else "false")
        return "false" if "false" in found else "unknown" if "unknown" in found else "true"
    return run


def count_unique(flow_keys, entity_keys):
    counts = Counter(hashable(k) for k in entity_keys if k is not None)
    return "true" if sum(1 for k in flow_keys if k is not None and counts[hashable(k)] == 1) > 0 else "false"


def var(name):
    return {"Variable": name}


def binary(op, left, right):
    return {"Binary": {"op": op, "left": left, "right": right}}


def count(collection, filter, function="Count", field=None):
    return {"Aggregation": {"function": function, "collection": var(collection), "field": field, "filter": filter}}


def keyed(left, right, op="Equal"):
    return q("Exists", "e", "entities", binary(op, left, right))


LEVELLED = q("ForAll", "f", "flows", q("Exists", "e", "entities", binary(
    "And", binary("Equal", mem("e", "k"), mem("f", "k")), binary("GreaterThanOrEqual", mem("e", "level"), {"Literal": 0}))))
GROUP_FILTER = {"GroupBy": {"variable": "g", "collection": var("flows"), "key": mem("g", "lane"),
                            "filter": keyed(mem("e", "k"), mem("g", "k")),
                            "condition": binary("GreaterThan", count("g", None), {"Literal": 0})}}
KEY_FILTER = q("ForAll", "f", "flows", binary("GreaterThanOrEqual", count("entities", binary(
    "Equal", mem("entity", "k"), mem("f", "k"))), {"Literal": 1}))
PROJECTION = binary("GreaterThanOrEqual", {"AggregationComprehension": {
    "function": "Sum", "variable": "x", "collection": var("flows"), "window": None,
    "predicate": binary("GreaterThan", mem("x", "quantity"), {"Literal": 0}),
    "projection": count("entities", binary("Equal", mem("entity", "k"), mem("x", "k"))), "target_unit": None}},
    {"Literal": 1})
NOT_UNEQUAL = q("ForAll", "f", "flows", q("Exists", "e", "entities", {"Unary": {"op": "Not", "operand": binary(
    "NotEqual", mem("e", "k"), mem("f", "k"))}}))
DOTTED = q("ForAll", "f", "flows", keyed(var("e.k"), mem("f", "k")))
CUBIC = q("ForAll", "flow", "flows", binary("GreaterThanOrEqual", count("flows", q(
    "ExistsUnique", "e", "entities", binary("Equal", mem("e", "k"), mem("flow", "k")))), {"Literal": 0}))


def every_flow_matched(flow_keys, entity_keys):
    """forall-exists over keys all present: one set of the entities' keys."""
    keys = set(entity_keys)
    return "true" if all(k in keys for k in flow_keys) else "false"


def grouped(flow_keys, entity_keys):
    keys = set(entity_keys)
    lanes = Counter("ab"[i % 2] for i, k in enumerate(flow_keys) if k in keys)
    return "true" if all(n > 0 for n in lanes.values()) else "false"


def counted(flow_keys, entity_keys):
    counts = Counter(entity_keys)
    return "true" if all(counts[k] >= 1 for k in flow_keys) else "false"


def projected(flow_keys, entity_keys):
    counts = Counter(entity_keys)
    return "true" if sum(counts[k] for k in flow_keys) >= 1 else "false"


def cubic(flow_keys, entity_keys):
    counts = Counter(entity_keys)
    return "true" if all((len(flow_keys) if counts[k] == 1 else 0) >= 0 for k in flow_keys) else "false"


# The table: (label, policy, loop, sizes).
TABLE = [
    ("another term beside the join", LEVELLED, every_flow_matched, (4_000, 1_000)),
    ("a join in a grouping's filter", GROUP_FILTER, grouped, (4_000, 1_000)),
    ("a key filter of COUNT under a quantifier", KEY_FILTER, counted, (5_000, 1_250)),
    ("a comprehension's projection holding a key filter", PROJECTION, projected, (2_000, 500)),
    ("not (e.k != f.k)", NOT_UNEQUAL, every_flow_matched, (20_000, 5_000)),
    ("a dotted variable e.k", DOTTED, every_flow_matched, (5_000, 1_250)),
    ("COUNT(flows WHERE exists_unique ...) under forall flow", CUBIC, cubic, (400, 100)),
]


# One join however it is spelled: literals that leave a truth value as it
# is, beside the test or around the inner quantifier, each its own row at
# the same size, so that the rows read side by side.
KEY = binary("Equal", mem("e", "k"), mem("f", "k"))
TRUE, FALSE = {"Literal": True}, {"Literal": False}


def joined(condition, around=lambda x: x):
    return q("ForAll", "f", "flows", around(q("Exists", "e", "entities", condition)))


SPELLINGS = [
    ("e.k = f.k", joined(KEY)),
    ("e.k = f.k and true", joined(binary("And", KEY, TRUE))),
    ("true and e.k = f.k", joined(binary("And", TRUE, KEY))),
    ("e.k = f.k or false", joined(binary("Or", KEY, FALSE))),
    ("(exists e: e.k = f.k) and true", joined(KEY, lambda x: binary("And", x, TRUE))),
]


def spelling_rows(runs, skip, sizes=(16_000, 64_000)):
    print("one join however spelled: forall f in flows: exists e in entities: ... "
          "(ratio = plain-Python dict loop time / ours)")
    for flows in sizes:
        for label, expression in SPELLINGS:
            if any(s in label for s in skip):
                continue
            # A graph of its own: the first run builds what is kept beside it.
            g, flow_keys, entity_keys = data(flows, flows // 4)
            text = policy(expression)
            t_first, first = clock(lambda: ours(g, text))
            assert first == every_flow_matched(flow_keys, entity_keys), label
            t_ours, t_loop = best_of_pair(lambda: ours(g, text), lambda: every_flow_matched(flow_keys, entity_keys),
                                          runs)
            print(f"{label:32} {flows:>6} x {flows // 4:<6} first {t_first * 1e3:9.2f} ms"
                  f"  ours {t_ours * 1e3:9.2f} ms  loop {t_loop * 1e3:8.2f} ms"
                  f"  ratio {t_loop / t_ours:8.2f}  work: {work_text(g, text)}", flush=True)


def table_rows(runs, skip, scale):
    print("the join where it stands (ratio = plain-Python loop time / ours)")
    for label, expression, loop, (flows, entities) in TABLE:
        if any(s in label for s in skip):
            continue
        flows, entities = flows * scale, entities * scale
        g, flow_keys, entity_keys = data(flows, entities, table=True)
        text = policy(expression)
        assert ours(g, text) == loop(flow_keys, entity_keys), label
        t_ours, t_loop = best_of_pair(lambda: ours(g, text), lambda: loop(flow_keys, entity_keys), runs)
        print(f"{label:56} {flows:>6} x {entities:<6} ours {t_ours * 1e3:10.2f} ms"
              f"  loop {t_loop * 1e3:8.2f} ms  ratio {t_loop / t_ours:9.3f}  work: {work_text(g, text)}", flush=True)


def ours(g, text):
    try:
        r = g.evaluate_policy(text)
    except ValueError:
        return "error"
    return "unknown" if r.is_satisfied_tristate is None else str(r.is_satisfied_tristate).lower()


def rows():
    for odd in [None] + list(ODD):
        label = "forall-exists, every entity holding k" if odd is None else f"forall-exists, one entity {odd}"
        yield label, (64_000, 16_000), {"odd_entity": odd or MISSING}, FORALL_EXISTS, True
    for three_valued in (True, False):
        logic = "three-valued" if three_valued else "two-valued"
        yield f"forall-exists, a tenth of the flows without k, {logic}", (20_000, 5_000), \
            {"flows_without_every": 10}, FORALL_EXISTS, three_valued
    for size in ((2_000, 500), (8_000, 2_000), (20_000, 70_000)):
        yield f"COUNT(flows WHERE exists_unique) > 0, {size[0]} x {size[1]}", size, {}, COUNT_UNIQUE, True


def main():
    skip = [sys.argv[i + 1] for i, arg in enumerate(sys.argv) if arg == "--skip"]
    runs = next((int(sys.argv[i + 1]) for i, arg in enumerate(sys.argv) if arg == "--runs"), 3)
    scale = next((int(sys.argv[i + 1]) for i, arg in enumerate(sys.argv) if arg == "--scale"), 1)
    if "--places" in sys.argv:
        table_rows(runs, skip, scale)
        return
    if "--spellings" in sys.argv:
        spelling_rows(runs, skip)
        return
    if "--table" in sys.argv or "--folds" in sys.argv:
        from policy_key_folds import key_fold_rows
        from policy_key_table import key_table_rows
        if "--folds" not in sys.argv:
            spelling_rows(runs, skip)
            key_table_rows(runs, skip)
        key_fold_rows(runs, skip)
        return
    print("join shape (ratio = plain-Python loop time / ours)")
    for label, (flows, entities), shape, expression, three_valued in rows():
        if any(s in label for s in skip):
            continue
        g, flow_keys, entity_keys = data(flows, entities, **shape)
        g.set_evaluation_mode(three_valued)
        text = policy(expression)
        loop = count_unique if expression is COUNT_UNIQUE else forall_exists(three_valued)
        assert ours(g, text) == loop(flow_keys, entity_keys), label
        t_ours, t_loop = best_of_pair(lambda: ours(g, text), lambda: loop(flow_keys, entity_keys), runs)
        print(f"{label:66} {flows:>6} x {entities:<6} ours {t_ours * 1e3:9.2f} ms {t_ours / flows * 1e9:8.1f} ns/flow"
              f"  loop {t_loop * 1e3:8.2f} ms  ratio {t_loop / t_ours:8.2f}  work: {work_text(g, text)}", flush=True)


if __name__ == "__main__":
    main()
