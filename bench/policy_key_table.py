"""Key walks where a modeller writes them and however the keys repeat, each
against a plain-Python loop doing the same job over dicts of the same keys:
n flows and n / 4 entities, keys of mixed kinds (texts, integers,
fractions, arrays, objects, each record its own) unless the row says,
three-valued. Each row runs at 4k and 16k flows; `first` is the first
evaluation on the new graph, `ours` the best of the later ones; the ratio
is the loop's time over ours (above 1: ours is faster), and `work` is what the
evaluation counted (records read, indexed, looked up, compared; the hash
tables' probes apart), so a row whose time grows faster than its records
shows whether the count sees it. Run by `policy_joins.py --table`."""
import json
import os
import sys
from collections import Counter, defaultdict

from workloads.timing import best_of_pair, clock
from workloads.work_counts import test_hooks

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from key_graphs import (LoopData, aggregation, canonical, comprehension, grouping, keyed, mixed_kinds,  # noqa: E402
                        q)
from test_evaluation import lit, mem, var  # noqa: E402
from test_evaluation import op as binary  # noqa: E402
from test_evaluation import policy as named_policy  # noqa: E402


def policy(expression):
    return named_policy(expression, name="Keys")


# ----------------------------------------------------------------- loops
def truth(values):
    """forall over three-valued outcomes (True, False, None)."""
    values = list(values)
    return "false" if False in values else "unknown" if None in values else "true"


def counts_of(d):
    return Counter(k for k, _ in d.entities if k is not None)


def comprehension_count(d):
    counts = counts_of(d)
    return truth(counts[k] >= 0 if k is not None else True for k, _, _ in d.flows)


def summed_counts(d):
    counts = counts_of(d)
    return "true" if float(sum(counts[k] for k, _, _ in d.flows if k is not None)) > -1 else "false"


def grouped_counts(d):
    by = Counter((lv, k) for k, lv in d.entities if k is not None)
    levels = sorted({lv for _, lv in d.entities})
    return truth(all(by[(lv, k)] >= 0 for lv in levels) for k, _, _ in d.flows)


def grouped_filter(d):
    levels = defaultdict(set)
    for k, lv in d.entities:
        if k is not None:
            levels[k].add(lv)
    return truth(all(True for _ in levels.get(k, ())) for k, _, _ in d.flows)


def unequal(function):
    """The aggregate over the entities whose key differs from the flow's,
    from each key's partial folds: the whole minus the key's group (MIN and
    MAX from the two best keys)."""
    def run(d):
        total, number = 0, 0
        by = defaultdict(lambda: [0, 0, None, None])
        for k, lv in d.entities:
            if k is None:
                continue
            s = by[k]
            s[0] += lv
            s[1] += 1
            s[2] = lv if s[2] is None else min(s[2], lv)
            s[3] = lv if s[3] is None else max(s[3], lv)
            total, number = total + lv, number + 1
        lows = sorted((s[2], k) for k, s in by.items())[:2]
        highs = sorted(((s[3], k) for k, s in by.items()), reverse=True)[:2]
        out = []
        for k, _, _ in d.flows:
            if k is None:
                value = 0.0 if function == "Sum" else None
            else:
                s = by.get(k, (0, 0))
                rest = number - s[1]
                if function == "Sum":
                    value = float(total - s[0])
                elif function == "Avg":
                    value = (total - s[0]) / rest if rest else None
                else:
                    best = lows if function == "Min" else highs
                    value = next((v for v, key in best if key != k), None)
            out.append(None if value is None else value > -1)
        return truth(out)
    return run


def matched_with_level(d):
    keys = {k for k, lv in d.entities if k is not None and lv >= 0}
    nulls = any(k is None for k, _ in d.entities)
    return truth(True if k in keys else None if k is None or nulls else False for k, _, _ in d.flows)


def matched_with_quantity(d):
    keys = {k for k, _ in d.entities if k is not None}
    return truth(k in keys and quantity > 0 for k, quantity, _ in d.flows)


def counted_to_quantity(d):
    counts = counts_of(d)
    return truth([counts[k] >= quantity for k, quantity, _ in d.flows])


def every_of_my_key(d):
    lowest = {}
    for k, lv in d.entities:
        if k is not None:
            lowest[k] = min(lowest.get(k, lv), lv)
    nulls = any(k is None for k, _ in d.entities)
    return truth(False if k in lowest and lowest[k] < 0 else None if k is None or nulls else True
                 for k, _, _ in d.flows)


def matched_above_level(d):
    highest = {}
    for k, lv in d.entities:
        if k is not None:
            highest[k] = max(highest.get(k, lv), lv)
    return truth(k in highest and highest[k] >= level for k, _, level in d.flows)


def matched_reaching_quantity(d):
    levels = defaultdict(list)
    for k, lv in d.entities:
        if k is not None:
            levels[k].append(lv)
    return truth(any(lv >= quantity for lv in levels.get(k, ())) for k, quantity, _ in d.flows)


def counted_reaching_quantity(d):
    levels = defaultdict(list)
    for k, lv in d.entities:
        if k is not None:
            levels[k].append(lv)
    return truth(sum(1 for lv in levels.get(k, ()) if lv >= quantity) >= 0 for k, quantity, _ in d.flows)


def matched(d):
    keys = {k for k, _ in d.entities if k is not None}
    return truth(k in keys for k, _, _ in d.flows)


def summed_either_key(d):
    """The entities of the flow's k or of its j, each once."""
    by_k, by_j = defaultdict(list), defaultdict(list)
    for at, ((k, _), (j, _)) in enumerate(zip(d.entities, d.second[0])):
        by_k[k].append(at)
        by_j[j].append(at)
    values = [v for _, v in d.second[0]]
    out = []
    for (k, _, _), j in zip(d.flows, d.second[1]):
        either = set(by_k.get(k, ())) | set(by_j.get(j, ()))
        out.append(float(sum(values[at] for at in either)) > -1)
    return truth(out)


# ------------------------------------------------------------------ rows
def unequal_aggregate(function):
    return q("ForAll", "f", "flows", binary("GreaterThan", aggregation(
        function, "entities", keyed("entity", "f", "NotEqual"), "level"), lit(-1)))


# Keys and levels each record its own, the flows' quantities too.
OWN = {"entity_key": lambda i: f"K{i}",
       "quantity": lambda i: float((i * 104729) % 65_536), "level": lambda i: (i * 7919) % 65_536 + 0.5}


def exists_with(conjunct):
    return q("ForAll", "f", "flows", q("Exists", "e", "entities", binary("And", keyed("e", "f"), conjunct)))


ROWS = [
    ("forall f: COUNT(c in entities | c.k = f.k : 1) >= 0", q("ForAll", "f", "flows", binary(
        "GreaterThanOrEqual", comprehension("Count", "c", "entities", keyed("c", "f"), lit(1)), lit(0))),
     {}, comprehension_count),
    ("SUM(v in flows | true : COUNT(c in entities | c.k = v.k : 1)) > -1", binary("GreaterThan", comprehension(
        "Sum", "v", "flows", lit(True), comprehension("Count", "c", "entities", keyed("c", "v"), lit(1))), lit(-1)),
     {}, summed_counts),
    ("forall f: group g in entities by level: COUNT(g WHERE item.k = f.k) >= 0", q("ForAll", "f", "flows", grouping(
        "g", "entities", "level", None, binary("GreaterThanOrEqual", aggregation("Count", "g", keyed("item", "f")),
                                               lit(0)))),
     {}, grouped_counts),
    ("forall f: group g in entities by level WHERE g.k = f.k: true", q("ForAll", "f", "flows", grouping(
        "g", "entities", "level", keyed("g", "f"), lit(True))), {}, grouped_filter),
    *[(f"forall f: {function.upper()}(entities.level WHERE entity.k != f.k) > -1", unequal_aggregate(function), {},
       unequal(function)) for function in ("Sum", "Min", "Max", "Avg")],
    ("forall f: exists e: e.k = f.k AND e.level >= 0, keys [i % 4]",
     exists_with(binary("GreaterThanOrEqual", mem("e", "level"), lit(0))), {"entity_key": lambda i: [i % 4]},
     matched_with_level),
    ("forall f: exists e: e.k = f.k AND e.level >= 0, keys {a: i % 4}",
     exists_with(binary("GreaterThanOrEqual", mem("e", "level"), lit(0))), {"entity_key": lambda i: {"a": i % 4}},
     matched_with_level),
    ("forall f: exists e: e.k = f.k AND f.quantity > 0, 4 texts",
     exists_with(binary("GreaterThan", mem("f", "quantity"), lit(0))),
     {"entity_key": lambda i: f"K{i % 4}", "quantity": lambda i: float(i + 1)}, matched_with_quantity),
    ("forall f: (exists e: e.k = f.k) AND f.quantity > 0, 4 texts", q("ForAll", "f", "flows", binary("And", q(
        "Exists", "e", "entities", keyed("e", "f")), binary("GreaterThan", mem("f", "quantity"), lit(0)))),
     {"entity_key": lambda i: f"K{i % 4}", "quantity": lambda i: float(i + 1)}, matched_with_quantity),
    ("forall f: COUNT(entities WHERE entity.k = f.k) >= f.quantity, 4 texts", q("ForAll", "f", "flows", binary(
        "GreaterThanOrEqual", aggregation("Count", "entities", keyed("entity", "f")), mem("f", "quantity"))),
     {"entity_key": lambda i: f"K{i % 4}", "quantity": lambda i: float(i + 1)}, counted_to_quantity),
    ("forall f: forall e: e.k != f.k OR e.level >= 0, half null", q("ForAll", "f", "flows", q(
        "ForAll", "e", "entities", binary("Or", keyed("e", "f", "NotEqual"),
                                          binary("GreaterThanOrEqual", mem("e", "level"), lit(0))))),
     {"entity_key": lambda i: None if i % 2 == 0 else mixed_kinds(i)}, every_of_my_key),
    ("forall f: exists e: e.k = f.k AND e.level >= f.level",
     exists_with(binary("GreaterThanOrEqual", mem("e", "level"), mem("f", "level"))), {}, matched_above_level),
    # Each key and each level its own: a part on both sides read on the
    # key's records only.
    ("forall f: exists e: e.k = f.k AND e.level >= f.quantity, each its own",
     exists_with(binary("GreaterThanOrEqual", mem("e", "level"), mem("f", "quantity"))), OWN, matched_reaching_quantity),
    ("forall f: COUNT(entities WHERE entity.k = f.k AND entity.level >= f.quantity) >= 0, each its own",
     q("ForAll", "f", "flows", binary("GreaterThanOrEqual", aggregation("Count", "entities", binary(
         "And", keyed("entity", "f"), binary("GreaterThanOrEqual", mem("entity", "level"), mem("f", "quantity")))),
         lit(0))), OWN, counted_reaching_quantity),
    # One join however it is spelled.
    ("forall f: exists e: e.k = f.k, each its own", q("ForAll", "f", "flows", q("Exists", "e", "entities", keyed(
        "e", "f"))), OWN, matched),
    ("forall f: exists e: e.k = f.k AND true, each its own", exists_with(lit(True)), OWN, matched),
    ("forall f: (exists e: e.k = f.k) AND true, each its own", q("ForAll", "f", "flows", binary("And", q(
        "Exists", "e", "entities", keyed("e", "f")), lit(True))), OWN, matched),
    ("forall f: SUM(entities.v WHERE entity.k = f.k OR entity.j = f.j) > -1", q("ForAll", "f", "flows", binary(
        "GreaterThan", aggregation("Sum", "entities", binary("Or", keyed("entity", "f"), binary(
            "Equal", mem("entity", "j"), mem("f", "j"))), "v"), lit(-1))), dict(OWN, j=lambda i: f"J{i}"),
     summed_either_key),
]


# Groupings by the key, by a member per record and by levels, each key its
# own, levels decimals: the loop keeps each group's sum and each key's
# share of it, and reads per flow the groups holding its key.
def group_shares(group_of):
    def shares(d):
        rest, by_key = defaultdict(float), defaultdict(lambda: defaultdict(float))
        for i, (k, lv) in enumerate(d.entities):
            if k is not None:
                rest[group_of(i, k, lv)] += lv
                by_key[k][group_of(i, k, lv)] += lv
        return rest, by_key
    return shares


def unequal_by(group_of):
    def run(d):
        rest, by_key = group_shares(group_of)(d)
        others = all(s > -1 for s in rest.values())
        return truth(others and all(rest[g] - s > -1 for g, s in by_key.get(k, {}).items())
                     for k, _, _ in d.flows)
    return run


def keyed_above_level(d):
    levels = defaultdict(list)
    for k, lv in d.entities:
        levels[k].append(lv)
    return truth(sum(lv for lv in levels.get(k, ()) if lv >= level) > -1 for k, _, level in d.flows)


def filtered_unequal(d):
    by_key = defaultdict(float)
    for k, lv in d.entities:
        by_key[k] += lv
    bad = {key for key, s in by_key.items() if not s > -1}
    return truth(not (bad - {k}) for k, _, _ in d.flows)


def filtered_own_key_per_record(d):
    # A group per record: the flow's key's records, each its own sum.
    by_key = defaultdict(list)
    for k, lv in d.entities:
        if k is not None:
            by_key[k].append(lv)
    return truth(all(lv > -1 for lv in by_key.get(k, ())) for k, _, _ in d.flows)


def first_group_quantified(d):
    return truth(False if d.entities else True for _ in d.flows)


def by_level_sum(function, filter_, key):
    return q("ForAll", "f", "flows", grouping("g", "entities", key, None, binary(
        "GreaterThan", aggregation(function, "g", filter_, "level"), lit(-1))))


PER_KEY = {"entity_key": lambda i: f"K{i}", "level": lambda i: i % 7 + 0.5}
GROUP_ROWS = [
    ("forall f: group by k: SUM(g.level WHERE item.k = f.k AND item.level >= f.level) > -1",
     by_level_sum("Sum", binary("And", keyed("item", "f"), binary(
         "GreaterThanOrEqual", mem("item", "level"), mem("f", "level"))), "k"), PER_KEY, keyed_above_level),
    ("forall f: group by k: SUM(g.level WHERE item.k != f.k) > -1",
     by_level_sum("Sum", keyed("item", "f", "NotEqual"), "k"), PER_KEY, unequal_by(lambda i, k, lv: k)),
    ("forall f: group by name (one per record): SUM(g.level WHERE item.k != f.k) > -1",
     by_level_sum("Sum", keyed("item", "f", "NotEqual"), "name"), PER_KEY, unequal_by(lambda i, k, lv: i)),
    ("forall f: group by level: SUM(g.level WHERE item.k != f.k) > -1",
     by_level_sum("Sum", keyed("item", "f", "NotEqual"), "level"), PER_KEY, unequal_by(lambda i, k, lv: lv)),
    ("forall f: group by k WHERE g.k != f.k: SUM(g.level) > -1", q("ForAll", "f", "flows", grouping(
        "g", "entities", "k", keyed("g", "f", "NotEqual"), binary("GreaterThan", aggregation(
            "Sum", "g", None, "level"), lit(-1)))), PER_KEY, filtered_unequal),
    ("forall f: group by name (one per record) WHERE g.k = f.k: SUM(g.level) > -1", q("ForAll", "f", "flows", grouping(
        "g", "entities", "name", keyed("g", "f"), binary("GreaterThan", aggregation(
            "Sum", "g", None, "level"), lit(-1)))), PER_KEY, filtered_own_key_per_record),
    ("forall f: group by level: exists i in g: i.k != f.k", q("ForAll", "f", "flows", grouping(
        "g", "entities", "level", None, q("Exists", "i", var("g"), keyed("i", "f", "NotEqual")))), PER_KEY,
     first_group_quantified),
]
ROWS += GROUP_ROWS


# A grouping by the key whose groups hold several keys the index tells
# apart: each number beside its text (one group, two keys), some numbers
# beside their float (one key, two groups), a null key in every eight.
def several_key(i):
    return [i, str(i - 1), float(i - 2), None, f"K{i}", i, f"K{i}", str(i - 2)][i % 8]


def key_text(key):
    """A group key's text: a text itself, any other value its JSON."""
    return key if isinstance(key, str) else json.dumps(key)


def several_keys_unequal(d):
    # The entities of each key text, with each one's key as equality sees
    # it; a flow's key removes its records from the groups holding it.
    m = len(d.entities)
    groups, holding = defaultdict(list), defaultdict(set)
    for i, (k, lv) in enumerate(d.entities):
        if k is not None:
            groups[key_text(several_key(i))].append((k, lv))
            holding[k].add(key_text(several_key(i)))

    def holds(records):
        return not records or (sum(lv for _, lv in records) > -1 and len(records) < 3)

    every = all(holds(records) for records in groups.values())
    decided = {}
    out = []
    for i in range(len(d.flows)):
        k = canonical(several_key(i % m))
        if k is None:
            out.append(True)
            continue
        if k not in decided:
            decided[k] = every and all(holds([r for r in groups[t] if r[0] != k]) for t in holding.get(k, ()))
        out.append(decided[k])
    return truth(out)


SEVERAL_KEYS_ROWS = [
    ('forall f: group by k WHERE g.k != f.k, 5 and "5" one group: SUM(g.level) > -1 AND COUNT < 3',
     q("ForAll", "f", "flows", grouping("g", "entities", "k", keyed("g", "f", "NotEqual"), binary(
         "And", binary("GreaterThan", aggregation("Sum", "g", None, "level"), lit(-1)),
         binary("LessThan", aggregation("Count", "g", None), lit(3))))),
     {"entity_key": several_key, "level": lambda i: i % 5}, several_keys_unequal),
]
ROWS += SEVERAL_KEYS_ROWS


def ours(g, text):
    try:
        r = g.evaluate_policy(text)
    except ValueError:
        return "error"
    return "unknown" if r.is_satisfied_tristate is None else str(r.is_satisfied_tristate).lower()


def work(g, text):
    counted = test_hooks().evaluation_trace(g, text)["work"]
    return sum(v for k, v in counted.items() if k != "probes"), counted.get("probes", 0)


def key_table_rows(runs, skip, sizes=(4_000, 16_000)):
    print("key walks (ratio = plain-Python dict loop time / ours; work = counted, probes apart)")
    time_rows([(label, expression, lambda n, data=data: LoopData(n, **data), loop)
               for label, expression, data, loop in ROWS], runs, skip, sizes)


def time_rows(rows, runs, skip, sizes):
    """Each row (label, expression, data of n flows, loop) at each size:
    ours beside the loop, their answers held equal."""
    for label, expression, make, loop in rows:
        if any(s in label for s in skip):
            continue
        text = policy(expression)
        before = None
        for n in sizes:
            d = make(n)
            # The first run on a new graph also builds the columns kept
            # beside it; the best of the later runs finds them built.
            t_first, first = clock(lambda: ours(d.g, text))
            assert first == loop(d), (label, n, first, loop(d))
            t_ours, t_loop = best_of_pair(lambda: ours(d.g, text), lambda: loop(d), runs)
            counted, probes = work(d.g, text)
            grew = "" if before is None else \
                f"  time x{t_ours / before[0]:5.1f} work x{counted / max(before[1], 1):5.1f}"
            print(f"{label:72} {n:>6} x {n // 4:<5} first {t_first * 1e3:9.2f} ms"
                  f"  ours {t_ours * 1e3:9.2f} ms  loop {t_loop * 1e3:8.2f} ms"
                  f"  ratio {t_loop / t_ours:7.3f}  work {counted:>11} probes {probes:>9}{grew}", flush=True)
            before = (t_ours, counted)
