"""Policies as a modeller writes them (aggregations with and without
filters, groupings by identifiers and by texts, attribute and text tests on
entities and resources, unit-bearing literals on either side, a window, a
comprehension with a target unit, quantifiers joining flows to entities and
resources to entities, text and number filters over resource instances), each
against a plain-Python loop over the same data held as dicts with Decimal
quantities, at 10k, 100k and 1M items. The ratio is the loop's time over
ours (above 1: ours is faster); ns/item shows whether the cost stays flat.

`--sizes 10000,100000` picks the sizes; at 1M the loop runs once. Ours is
the best run after the first, which may build a column kept beside the graph
for later evaluations; "first" shows that run, made right after a collection,
and its ratio to the loop: what a model parsed and checked once pays.
"changed" is the run right after a change to a graph already evaluated,
which builds the columns again: what a live graph pays after an edit.

Quantifiers joining flows to entities by an attribute `k` run with one
entity for every four flows, keyed by texts, by integers, and by integers
and texts mixed across the records of each side.

Groupings by `to_entity` also run with 2,000 and 20,000 entities, and
groupings by the number `level` with 20,000 distinct levels, so that the
cost per item can be read against the number of groups. The later runs
are timed as every bench script times them (workloads/timing.py)."""
import datetime
import gc
import json
import sys
from collections import Counter
from decimal import Decimal

import marrowquill as mq
from workloads.timing import best_of_pair, clock

JOIN_ENTITIES = 20
LANES = ["north", "south", "east", "west"]
NOW = datetime.datetime.now(datetime.timezone.utc)


def policy(expression):
    return json.dumps({
        "id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "Shape", "namespace": "default",
        "version": {"major": 1, "minor": 0, "patch": 0}, "expression": expression,
        "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
    })


def var(name):
    return {"Variable": name}


def lit(value):
    return {"Literal": value}


def mem(obj, member):
    return {"MemberAccess": {"object": obj, "member": member}}


def binary(op, left, right):
    return {"Binary": {"op": op, "left": left, "right": right}}


def quantifier(q, variable, collection, condition):
    return {"Quantifier": {"quantifier": q, "variable": variable, "collection": var(collection),
                           "condition": condition}}


def aggregation(function, collection, field=None, filter=None):
    return {"Aggregation": {"function": function, "collection": var(collection), "field": field, "filter": filter}}


# ------------------------------------------------------------------ data
def stamp(i):
    # Two flows in three fall inside a 30-day window.
    days = (i % 3) * 20
    return (NOW - datetime.timedelta(days=days, seconds=i % 3600)).strftime("%Y-%m-%dT%H:%M:%SZ")


def flow_data(n, sites=JOIN_ENTITIES):
    """n flows between `sites` entities; the graph and the dicts."""
    g = mq.Graph()
    r = mq.Resource("Steel", "kg")
    g.add_resource(r)
    entities = []
    for i in range(sites):
        e = mq.Entity(f"Site{i}")
        g.add_entity(e)
        entities.append({"id": str(e.id), "name": e.name, "namespace": "default"})
    ids = [mq.Entity(f"Site{i}").id for i in range(sites)]
    flows = []
    for i in range(n):
        q = (i * 7919) % 1000 + 1
        a, b = ids[i % sites], ids[(i * 3 + 1) % sites]
        f = mq.Flow(r.id, a, b, float(q))
        lane = LANES[i % 4]
        ts = stamp(i)
        mass = {"__quantity_value": str(q), "__quantity_unit": "kg"}
        f.set_attribute("lane", lane)
        f.set_attribute("timestamp", ts)
        f.set_attribute("mass", mass)
        g.add_flow(f)
        flows.append({"id": str(f.id), "from_entity": str(a), "to_entity": str(b), "resource": str(r.id),
                      "quantity": Decimal(q), "lane": lane, "timestamp": ts, "mass": mass})
    return g, flows, entities


def entity_data(n, levels=10):
    g = mq.Graph()
    entities = []
    for i in range(n):
        e = mq.Entity(f"Depot{i}")
        level = i % levels
        grams = (i * 37) % 4_000_000
        zone = LANES[i % 4]
        e.set_attribute("level", level)
        e.set_attribute("zone", zone)
        e.set_attribute("capacity", {"__quantity_value": str(grams), "__quantity_unit": "g"})
        g.add_entity(e)
        entities.append({"id": str(e.id), "name": e.name, "namespace": "default", "level": level, "zone": zone,
                         "capacity": {"__quantity_value": str(grams), "__quantity_unit": "g"}})
    return g, entities


def instance_data(n):
    g = mq.Graph()
    r = mq.Resource("Steel", "kg")
    e = mq.Entity("Depot")
    g.add_resource(r)
    g.add_entity(e)
    instances = []
    for i in range(n):
        inst = mq.ResourceInstance(r.id, e.id)
        batch, lot = f"B{i % 50}", i % 1000
        inst.set_attribute("batch", batch)
        inst.set_attribute("lot", lot)
        g.add_instance(inst)
        instances.append({"id": str(inst.id), "entity": str(e.id), "resource": str(r.id), "batch": batch, "lot": lot})
    return g, instances


def resource_data(n):
    """n resources, each kept at one of JOIN_ENTITIES sites (entities)."""
    g = mq.Graph()
    entities = []
    for i in range(JOIN_ENTITIES):
        e = mq.Entity(f"Site{i}")
        g.add_entity(e)
        entities.append({"id": str(e.id), "name": e.name, "namespace": "default"})
    resources = []
    for i in range(n):
        r = mq.Resource(f"Part{i}", "kg")
        grade = i % 5 + 1
        family = f"F{i % 50}"
        site = f"Site{(i * 7) % JOIN_ENTITIES}"
        r.set_attribute("grade", grade)
        r.set_attribute("family", family)
        r.set_attribute("site", site)
        g.add_resource(r)
        resources.append({"id": str(r.id), "name": r.name, "namespace": "default", "unit": "kg", "grade": grade,
                          "family": family, "site": site})
    return g, resources, entities


def keyed_join_data(n, kind):
    """n flows and n / 4 entities, each holding a key `k`: every other flow's
    key names an entity's; `kind` is "text", "integer" or "mixed" (integers
    and texts alternate, and no integer equals a text's key)."""
    def key(i):
        if kind == "text" or (kind == "mixed" and i % 2):
            return f"K{i}"
        return i
    g = mq.Graph()
    r = mq.Resource("Steel", "kg")
    g.add_resource(r)
    sites = max(n // 4, 1)
    site_ids = []
    entity_keys = []
    for i in range(sites):
        e = mq.Entity(f"Site{i}")
        e.set_attribute("k", key(i))
        g.add_entity(e)
        site_ids.append(e.id)
        entity_keys.append(key(i))
    flows = []
    for i in range(n):
        f = mq.Flow(r.id, site_ids[i % sites], site_ids[(i + 1) % sites], 1.0)
        k = key((i // 2) % sites if i % 2 == 0 else sites + i)
        f.set_attribute("k", k)
        g.add_flow(f)
        flows.append({"k": k})
    return g, flows, [{"k": k} for k in entity_keys]


def keyed_joins(kind):
    def holds(flows, entities):
        # Keys compare as JSON values do here: 1 never equals "1".
        keys = {(type(e["k"]), e["k"]) for e in entities}
        return all((type(f["k"]), f["k"]) in keys for f in flows)

    return [
        (f"forall f: exists e in entities (n/4, {kind} keys): e.k = f.k",
         quantifier("ForAll", "f", "flows", quantifier("Exists", "e", "entities",
                                                       binary("Equal", mem("e", "k"), mem("f", "k")))),
         holds),
    ]


# ---------------------------------------------------------------- shapes
def over_flows():
    d500, d10, zero, half_kg = Decimal(500), Decimal(10), Decimal(0), Decimal("0.5")
    cutoff = NOW - datetime.timedelta(days=30)

    def in_window(f):
        return datetime.datetime.fromisoformat(f["timestamp"]) >= cutoff

    def against_unit(flows, bound):
        # A flow's quantity is a plain number: against a quantity with a unit
        # its test is Unknown, so the policy holds only if some test is false.
        unknown = False
        for f in flows:
            q = f["quantity"]
            if isinstance(q, dict):
                if not Decimal(q["__quantity_value"]) > bound:
                    return False
            else:
                unknown = True
        return not unknown

    def avg(flows):
        values = [f["quantity"] for f in flows]
        return sum(values) / len(values) > 0

    window = {"AggregationComprehension": {
        "function": "Sum", "variable": "x", "collection": var("flows"), "window": {"duration": 30, "unit": "days"},
        "predicate": binary("GreaterThan", mem("x", "quantity"), lit(10)), "projection": mem("x", "quantity"),
        "target_unit": None}}
    return [
        ("COUNT(flows) > 0", binary("GreaterThan", aggregation("Count", "flows"), lit(0)),
         lambda flows, entities: sum(1 for f in flows) > 0),
        ("SUM(flows.quantity WHERE quantity > 500) > 0",
         binary("GreaterThan", aggregation("Sum", "flows", "quantity",
                                           binary("GreaterThan", mem("flow", "quantity"), lit(500))), lit(0)),
         lambda flows, entities: sum(f["quantity"] for f in flows if f["quantity"] > d500) > zero),
        ("AVG(flows.quantity) > 0", binary("GreaterThan", aggregation("Avg", "flows", "quantity"), lit(0)),
         lambda flows, entities: avg(flows)),
        ("COUNT(flows WHERE lane = \"north\") >= 1",
         binary("GreaterThanOrEqual", aggregation("Count", "flows", None,
                                                  binary("Equal", mem("flow", "lane"), lit("north"))), lit(1)),
         lambda flows, entities: sum(1 for f in flows if f["lane"] == "north") >= 1),
        *flow_groupings(""),
        ("forall f: f.quantity > 0 and f.lane != \"x\"",
         quantifier("ForAll", "f", "flows", binary("And", binary("GreaterThan", mem("f", "quantity"), lit(0)),
                                                   binary("NotEqual", mem("f", "lane"), lit("x")))),
         lambda flows, entities: all(f["quantity"] > zero and f["lane"] != "x" for f in flows)),
        ("forall f: f.quantity > 0", quantifier("ForAll", "f", "flows", binary("GreaterThan", mem("f", "quantity"), lit(0))),
         lambda flows, entities: all(f["quantity"] > zero for f in flows)),
        ("forall f: f.quantity > 0.5 kg (its own unit)",
         quantifier("ForAll", "f", "flows", binary("GreaterThan", mem("f", "quantity"),
                                                   {"QuantityLiteral": {"value": "0.5", "unit": "kg"}})),
         lambda flows, entities: against_unit(flows, half_kg)),
        ("forall f: f.quantity > 500 g (another unit)",
         quantifier("ForAll", "f", "flows", binary("GreaterThan", mem("f", "quantity"),
                                                   {"QuantityLiteral": {"value": "500", "unit": "g"}})),
         lambda flows, entities: against_unit(flows, half_kg)),
        ("SUM(x.quantity for x in flows within 30 days, > 10)",
         binary("GreaterThan", window, lit(0)),
         lambda flows, entities: sum(f["quantity"] for f in flows if in_window(f) and f["quantity"] > d10) > zero),
        ("SUM(x.quantity_kg AS \"g\" for x in flows, > 10)",
         binary("GreaterThan", {"AggregationComprehension": {
             "function": "Sum", "variable": "x", "collection": var("flows"), "window": None,
             "predicate": binary("GreaterThan", mem("x", "quantity"), lit(10)), "projection": mem("x", "mass"),
             "target_unit": "g"}}, lit(0)),
         lambda flows, entities: sum(Decimal(f["mass"]["__quantity_value"]) * 1000 for f in flows
                                     if f["quantity"] > d10) > zero),
        ("MAX(flows.quantity WHERE lane = \"north\" and quantity < 900) > 0",
         binary("GreaterThan", aggregation("Max", "flows", "quantity", binary(
             "And", binary("Equal", mem("flow", "lane"), lit("north")),
             binary("LessThan", mem("flow", "quantity"), lit(900)))), lit(0)),
         lambda flows, entities: max(f["quantity"] for f in flows
                                     if f["lane"] == "north" and f["quantity"] < 900) > zero),
        ("forall f: f.mass >= 500 g (held in kg)",
         quantifier("ForAll", "f", "flows", binary("GreaterThanOrEqual", mem("f", "mass"),
                                                   {"QuantityLiteral": {"value": "500", "unit": "g"}})),
         lambda flows, entities: all(Decimal(f["mass"]["__quantity_value"]) >= half_kg for f in flows)),
        (f"forall f: exists e in entities ({JOIN_ENTITIES}): e.id = f.to_entity",
         quantifier("ForAll", "f", "flows", quantifier("Exists", "e", "entities",
                                                       binary("Equal", mem("e", "id"), mem("f", "to_entity")))),
         lambda flows, entities: all(any(e["id"] == f["to_entity"] for e in entities) for f in flows)),
    ]


def flow_groupings(keys):
    zero = Decimal(0)

    def grouped(flows):
        counts = Counter(f["to_entity"] for f in flows)
        return all(c > 0 for c in counts.values())

    def grouped_sums(flows):
        sums = {}
        for f in flows:
            sums[f["to_entity"]] = sums.get(f["to_entity"], zero) + f["quantity"]
        return all(s > zero for s in sums.values())

    return [
        (f"group flows by to_entity{keys}: COUNT > 0",
         {"GroupBy": {"variable": "f", "collection": var("flows"), "key": mem("f", "to_entity"), "filter": None,
                      "condition": binary("GreaterThan", aggregation("Count", "f"), lit(0))}},
         lambda flows, entities: grouped(flows)),
        (f"group flows by to_entity{keys}: SUM(f.quantity) > 0",
         {"GroupBy": {"variable": "f", "collection": var("flows"), "key": mem("f", "to_entity"), "filter": None,
                      "condition": binary("GreaterThan", aggregation("Sum", "f", "quantity"), lit(0))}},
         lambda flows, entities: grouped_sums(flows)),
    ]


def over_entities():
    limit = Decimal(5000) * 1000  # 5000 kg in grams

    def max_by_zone(entities):
        highest = {}
        for e in entities:
            if e["zone"] not in highest or e["level"] > highest[e["zone"]]:
                highest[e["zone"]] = e["level"]
        return highest

    return [
        ("forall e in entities: e.level >= 0",
         quantifier("ForAll", "e", "entities", binary("GreaterThanOrEqual", mem("e", "level"), lit(0))),
         lambda entities: all(e["level"] >= 0 for e in entities)),
        ("forall e in entities: NOT (e.name CONTAINS \"zz\")",
         quantifier("ForAll", "e", "entities",
                    {"Unary": {"op": "Not", "operand": binary("Contains", mem("e", "name"), lit("zz"))}}),
         lambda entities: all("zz" not in e["name"] for e in entities)),
        ("COUNT(entities WHERE level > 5) >= 1",
         binary("GreaterThanOrEqual", aggregation("Count", "entities", None,
                                                  binary("GreaterThan", mem("entity", "level"), lit(5))), lit(1)),
         lambda entities: sum(1 for e in entities if e["level"] > 5) >= 1),
        ("SUM(entities.level WHERE level > 2) > 0",
         binary("GreaterThan", aggregation("Sum", "entities", "level",
                                           binary("GreaterThan", mem("entity", "level"), lit(2))), lit(0)),
         lambda entities: sum(e["level"] for e in entities if e["level"] > 2) > 0),
        ("MIN(entities.level WHERE name STARTSWITH \"Depot1\") >= 0",
         binary("GreaterThanOrEqual", aggregation("Min", "entities", "level",
                                                  binary("StartsWith", mem("entity", "name"), lit("Depot1"))), lit(0)),
         lambda entities: min(e["level"] for e in entities if e["name"].startswith("Depot1")) >= 0),
        ("forall e in entities: e.capacity <= 5000 kg (held in g)",
         quantifier("ForAll", "e", "entities", binary("LessThanOrEqual", mem("e", "capacity"),
                                                       {"QuantityLiteral": {"value": "5000", "unit": "kg"}})),
         lambda entities: all(Decimal(e["capacity"]["__quantity_value"]) <= limit for e in entities)),
        ("forall e in entities: 5000 kg >= e.capacity (literal left)",
         quantifier("ForAll", "e", "entities", binary("GreaterThanOrEqual",
                                                       {"QuantityLiteral": {"value": "5000", "unit": "kg"}},
                                                       mem("e", "capacity"))),
         lambda entities: all(limit >= Decimal(e["capacity"]["__quantity_value"]) for e in entities)),
        ("group entities by zone (text): COUNT > 0",
         {"GroupBy": {"variable": "g", "collection": var("entities"), "key": mem("g", "zone"), "filter": None,
                      "condition": binary("GreaterThan", aggregation("Count", "g"), lit(0))}},
         lambda entities: all(c > 0 for c in Counter(e["zone"] for e in entities).values())),
        ("group entities by zone (text): MAX(g.level) >= 0",
         {"GroupBy": {"variable": "g", "collection": var("entities"), "key": mem("g", "zone"), "filter": None,
                      "condition": binary("GreaterThanOrEqual", aggregation("Max", "g", "level"), lit(0))}},
         lambda entities: all(m >= 0 for m in max_by_zone(entities).values())),
        *level_groupings(""),
    ]


def level_groupings(keys):
    def level_sums(entities):
        sums = {}
        for e in entities:
            sums[e["level"]] = sums.get(e["level"], 0) + e["level"]
        return all(s >= 0 for s in sums.values())

    return [
        (f"group entities by level (number{keys}): COUNT > 0",
         {"GroupBy": {"variable": "g", "collection": var("entities"), "key": mem("g", "level"), "filter": None,
                      "condition": binary("GreaterThan", aggregation("Count", "g"), lit(0))}},
         lambda entities: all(c > 0 for c in Counter(e["level"] for e in entities).values())),
        (f"group entities by level (number{keys}): SUM(g.level) >= 0",
         {"GroupBy": {"variable": "g", "collection": var("entities"), "key": mem("g", "level"), "filter": None,
                      "condition": binary("GreaterThanOrEqual", aggregation("Sum", "g", "level"), lit(0))}},
         lambda entities: level_sums(entities)),
    ]


def over_resources():
    return [
        ("forall r in resources: r.grade >= 1",
         quantifier("ForAll", "r", "resources", binary("GreaterThanOrEqual", mem("r", "grade"), lit(1))),
         lambda resources, entities: all(r["grade"] >= 1 for r in resources)),
        ("exists r in resources: r.name STARTSWITH \"Z\"",
         {"Unary": {"op": "Not", "operand": quantifier("Exists", "r", "resources",
                                                       binary("StartsWith", mem("r", "name"), lit("Z")))}},
         lambda resources, entities: not any(r["name"].startswith("Z") for r in resources)),
        ("group resources by family (text): COUNT > 0",
         {"GroupBy": {"variable": "g", "collection": var("resources"), "key": mem("g", "family"), "filter": None,
                      "condition": binary("GreaterThan", aggregation("Count", "g"), lit(0))}},
         lambda resources, entities: all(c > 0 for c in Counter(r["family"] for r in resources).values())),
        (f"forall r in resources: exists e in entities ({JOIN_ENTITIES}): e.name = r.site",
         quantifier("ForAll", "r", "resources", quantifier("Exists", "e", "entities",
                                                           binary("Equal", mem("e", "name"), mem("r", "site")))),
         lambda resources, entities: all(any(e["name"] == r["site"] for e in entities) for r in resources)),
    ]


def over_instances():
    return [
        ("forall i in instances: NOT (i.batch STARTSWITH \"Z\")",
         quantifier("ForAll", "i", "instances",
                    {"Unary": {"op": "Not", "operand": binary("StartsWith", mem("i", "batch"), lit("Z"))}}),
         lambda instances: all(not i["batch"].startswith("Z") for i in instances)),
        ("SUM(instances.lot WHERE batch = \"B7\" or lot < 10) > 0",
         binary("GreaterThan", aggregation("Sum", "instances", "lot", binary(
             "Or", binary("Equal", mem("instance", "batch"), lit("B7")),
             binary("LessThan", mem("instance", "lot"), lit(10)))), lit(0)),
         lambda instances: sum(i["lot"] for i in instances if i["batch"] == "B7" or i["lot"] < 10) > 0),
    ]


# ----------------------------------------------------------------- timing
def measure(label, n, g, text, reference):
    runs = 1 if n >= 1_000_000 else 2 if n >= 100_000 else 6
    gc.collect()
    first, result = clock(lambda: g.evaluate_policy(text))
    expected = reference()
    ours, theirs = best_of_pair(lambda: g.evaluate_policy(text), reference, runs)
    assert result.is_satisfied == bool(expected), label
    # Any change drops the columns (setting the mode it already has is one);
    # the next run builds them again from records earlier runs have read.
    g.set_evaluation_mode(g.use_three_valued_logic())
    changed, _ = clock(lambda: g.evaluate_policy(text))
    print(f"{label:60} {n:>9} items  ours {ours * 1e3:9.2f} ms {ours / n * 1e9:7.1f} ns/item"
          f"  loop {theirs * 1e3:9.2f} ms  ratio {theirs / ours:8.2f}"
          f"  first {first * 1e3:9.2f} ms  first ratio {theirs / first:7.2f}"
          f"  changed {changed * 1e3:9.2f} ms  changed ratio {theirs / changed:7.2f}", flush=True)


def main():
    sizes = [10_000, 100_000, 1_000_000]
    for i, arg in enumerate(sys.argv):
        if arg == "--sizes":
            sizes = [int(s) for s in sys.argv[i + 1].split(",")]
    print("shape (ratio = plain-Python loop time / ours)")
    for n in sizes:
        g, flows, entities = flow_data(n)
        for label, expression, reference in over_flows():
            measure(label, n, g, policy(expression), lambda: reference(flows, entities))
        del g, flows, entities
        for keys in (2_000, 20_000):
            g, flows, entities = flow_data(n, keys)
            for label, expression, reference in flow_groupings(f" ({keys} keys)"):
                measure(label, n, g, policy(expression), lambda: reference(flows, entities))
            del g, flows, entities
        for kind in ("text", "integer", "mixed"):
            g, flows, entities = keyed_join_data(n, kind)
            for label, expression, reference in keyed_joins(kind):
                measure(label, n, g, policy(expression), lambda: reference(flows, entities))
            del g, flows, entities
        g, entities = entity_data(n)
        for label, expression, reference in over_entities():
            measure(label, n, g, policy(expression), lambda: reference(entities))
        del g, entities
        g, entities = entity_data(n, 20_000)
        for label, expression, reference in level_groupings(", 20000 keys"):
            measure(label, n, g, policy(expression), lambda: reference(entities))
        del g, entities
        g, resources, entities = resource_data(n)
        for label, expression, reference in over_resources():
            measure(label, n, g, policy(expression), lambda: reference(resources, entities))
        del g, resources, entities
        g, instances = instance_data(n)
        for label, expression, reference in over_instances():
            measure(label, n, g, policy(expression), lambda: reference(instances))
        del g, instances


if __name__ == "__main__":
    main()
