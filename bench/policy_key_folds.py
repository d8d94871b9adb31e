"""Aggregations and comprehensions whose filter is a key test, over members
holding any kind of number, each against a plain-Python loop doing the same
job over dicts: n flows and n / 4 entities, each entity its own key and its
own value (halves `i % 7 + 0.5`, floats, decimal texts, integers past 2^53,
quantities in kg), under `forall f in flows`, three-valued. The loop folds
each key's values once and takes the whole less the flow's key (MIN and MAX
from the two best keys). Then the same folds into a target unit held to a
quantity literal, and folds over a key of four (a quarter of the entities
each) beside a second key test joined by OR or AND. Columns as in
policy_key_table.py. Run by `policy_joins.py --table`."""
from collections import defaultdict
from decimal import Decimal

import marrowquill as mq
from policy_key_table import aggregation, binary, lit, mem, q, time_rows, var


def quantity(value, unit):
    return {"__quantity_value": value, "__quantity_unit": unit}


KINDS = {
    "halves": lambda i: i % 7 + 0.5,
    "floats": lambda i: i * 0.1 + 0.003,
    "decimal texts": lambda i: f"{i}.{(i * 37) % 1000:03d}",
    "integers past 2^53": lambda i: 2 ** 53 + 3 * i + 1,
    "kg": lambda i: quantity(f"{i}.{i % 10}", "kg"),
}


def number(value):
    """The value as the loop reads it, in grams for a quantity."""
    if isinstance(value, dict):
        return Decimal(value["__quantity_value"]) * 1000
    return Decimal(value) if isinstance(value, str) else Decimal(repr(float(value)))


class Data:
    def __init__(self, n, kind):
        m = n // 4
        self.g = mq.Graph()
        steel = mq.Resource("Steel", "kg")
        self.g.add_resource(steel)
        ids, self.entities, self.flows = [], [], []
        for i in range(m):
            e = mq.Entity(f"Site{i}")
            e.set_attribute("k", f"K{i}")
            value = KINDS[kind](i)
            e.set_attribute("level", value)
            self.g.add_entity(e)
            ids.append(e.id)
            self.entities.append((f"K{i}", number(value)))
        for i in range(n):
            f = mq.Flow(steel.id, ids[i % m], ids[(i + 1) % m], 1.0)
            f.set_attribute("k", f"K{i % m}")
            self.g.add_flow(f)
            self.flows.append(f"K{i % m}")


def unequal(function, scale=1, constant=None):
    """Each flow's aggregate over the entities of other keys, above -1."""
    def run(d):
        by = defaultdict(lambda: [Decimal(0), 0, None, None])
        total, count = Decimal(0), 0
        for k, v in d.entities:
            v = constant if constant is not None else v * scale
            s = by[k]
            s[0] += v
            s[1] += 1
            s[2] = v if s[2] is None else min(s[2], v)
            s[3] = v if s[3] is None else max(s[3], v)
            total, count = total + v, count + 1
        lows = sorted((s[2], k) for k, s in by.items())[:2]
        highs = sorted(((s[3], k) for k, s in by.items()), reverse=True)[:2]
        for k in d.flows:
            s = by.get(k, (0, 0))
            rest = count - s[1]
            if function == "Sum":
                value = total - s[0]
            elif function == "Avg":
                value = (total - s[0]) / rest if rest else None
            else:
                best = lows if function == "Min" else highs
                value = next((v for v, key in best if key != k), None)
            if value is None or not value > -1:
                return "false"
        return "true"
    return run


def unequal_aggregate(function):
    return q("ForAll", "f", "flows", binary("GreaterThan", aggregation(
        function, "entities", binary("NotEqual", mem("entity", "k"), mem("f", "k")), "level"), lit(-1)))


def unequal_comprehension(function, projection, target_unit=None):
    return q("ForAll", "f", "flows", binary("GreaterThan", {"AggregationComprehension": {
        "function": function, "variable": "c", "collection": var("entities"), "window": None,
        "predicate": binary("NotEqual", mem("c", "k"), mem("f", "k")), "projection": projection,
        "target_unit": target_unit}}, lit(-1)))


ROWS = [
    *[(f"{function.upper()}(entities.level WHERE entity.k != f.k) > -1, {kind}", unequal_aggregate(function), kind,
       unequal(function))
      for function in ("Sum", "Min", "Max", "Avg") for kind in ("halves", "floats", "decimal texts", "integers past 2^53")],
    *[(f"{function.upper()}(c in entities WHERE c.k != f.k | c.level) > -1, kg", unequal_comprehension(
        function, mem("c", "level")), "kg", unequal(function, Decimal("0.001")))
      for function in ("Sum", "Min", "Max", "Avg")],
    ("SUM(c in entities WHERE c.k != f.k | c.level) > -1, decimal texts",
     unequal_comprehension("Sum", mem("c", "level")), "decimal texts", unequal("Sum")),
    ("SUM(c in entities WHERE c.k != f.k | c.level * 2) > -1, halves",
     unequal_comprehension("Sum", binary("Multiply", mem("c", "level"), lit(2))), "halves", unequal("Sum", 2)),
    ("SUM(c in entities WHERE c.k != f.k | 2.5) > -1",
     unequal_comprehension("Sum", lit(2.5)), "halves", unequal("Sum", constant=Decimal("2.5"))),
    ("SUM(c in entities WHERE c.k != f.k | c.level AS g) > -1, kg",
     unequal_comprehension("Sum", mem("c", "level"), "g"), "kg", unequal("Sum")),
]


def at_least_no_kg(fold):
    """Each flow's fold held to a quantity literal, under forall f."""
    return q("ForAll", "f", "flows", binary("GreaterThanOrEqual", fold,
                                           {"QuantityLiteral": {"value": "0", "unit": "kg"}}))


def beside_a_quantity(loop):
    """A number held to a quantity is unknown: the loop's values, each
    flow's unknown where it has one."""
    return lambda d: "unknown" if loop(d) == "true" else "false"


class FourKeys:
    """n flows and n / 4 entities whose key k is one of four (a quarter of
    the entities each) and whose second key j is one of n / 12; each flow
    one of five k (one no entity holds) and a j."""
    def __init__(self, n, kind):
        m = n // 4
        js = max(m // 3, 1)
        self.g = mq.Graph()
        steel = mq.Resource("Steel", "kg")
        self.g.add_resource(steel)
        ids, self.entities, self.flows = [], [], []
        for i in range(m):
            e = mq.Entity(f"Site{i}")
            k, j, level = f"K{i % 4}", f"J{i % js}", i % 7 + 0.5
            e.set_attribute("k", k)
            e.set_attribute("j", j)
            e.set_attribute("level", level)
            self.g.add_entity(e)
            ids.append(e.id)
            self.entities.append((k, j, Decimal(repr(level))))
        for i in range(n):
            f = mq.Flow(steel.id, ids[i % m], ids[(i + 1) % m], 1.0)
            k, j = f"K{i % 5}", f"J{(i + 1) % js}"
            f.set_attribute("k", k)
            f.set_attribute("j", j)
            self.g.add_flow(f)
            self.flows.append((k, j))


def two_keys(joint):
    """The loop: sums by k, by j and by both; OR adds the first two less
    the third, AND with j unequal takes k's less both's; EXISTS asks
    whether either key is held."""
    def run(d):
        by_k, by_j, by_both = defaultdict(Decimal), defaultdict(Decimal), defaultdict(Decimal)
        for k, j, v in d.entities:
            by_k[k] += v
            by_j[j] += v
            by_both[(k, j)] += v
        for k, j in d.flows:
            if joint == "exists":
                if k not in by_k and j not in by_j:
                    return "false"
                continue
            value = by_k[k] + by_j[j] - by_both[(k, j)] if joint == "or" else by_k[k] - by_both[(k, j)]
            if not value > -1:
                return "false"
        return "true"
    return run


def keyed_pair(joint):
    k = binary("Equal", mem("entity", "k"), mem("f", "k"))
    if joint == "exists":
        return q("ForAll", "f", "flows", q("Exists", "entity", "entities", binary(
            "Or", k, binary("Equal", mem("entity", "j"), mem("f", "j")))))
    j = binary("Equal" if joint == "or" else "NotEqual", mem("entity", "j"), mem("f", "j"))
    return q("ForAll", "f", "flows", binary("GreaterThan", aggregation(
        "Sum", "entities", binary("Or" if joint == "or" else "And", k, j), "level"), lit(-1)))


ROWS += [
    *[(f"{function.upper()}(c in entities WHERE c.k != f.k | c.level AS g) >= 0 kg, kg", at_least_no_kg(
        unequal_comprehension(function, mem("c", "level"), "g")["Quantifier"]["condition"]["Binary"]["left"]), "kg",
       beside_a_quantity(unequal(function))) for function in ("Sum", "Min", "Max")],
    ("SUM(entities.level WHERE entity.k = f.k OR entity.j = f.j) > -1, four k", keyed_pair("or"), FourKeys,
     two_keys("or")),
    ("SUM(entities.level WHERE entity.k = f.k AND entity.j != f.j) > -1, four k", keyed_pair("and"), FourKeys,
     two_keys("and")),
    ("exists e: e.k = f.k OR e.j = f.j, four k", keyed_pair("exists"), FourKeys, two_keys("exists")),
]


def key_fold_rows(runs, skip, sizes=(4_000, 16_000)):
    print("key folds of any number (ratio = plain-Python dict loop time / ours; work = counted, probes apart)")
    time_rows([(label, expression,
                (lambda n, kind=kind: kind(n, "halves")) if isinstance(kind, type) else
                (lambda n, kind=kind: Data(n, kind)), loop)
               for label, expression, kind, loop in ROWS], runs, skip, sizes)
