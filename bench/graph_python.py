"""Building and reading a graph through the Python classes: the cost per
element of the add_ methods, lookups by id and name, and full listings."""

import marrowquill as mq
from workloads.timing import best_of

N = 20_000


def per_item(label, fn, count):
    best = best_of(fn, 5)
    print(f"{label:36} {best / count * 1e9:9.1f} ns/item")


entities = [mq.Entity(f"E{i}", "bench") for i in range(N)]
cash = mq.Resource("Cash", "USD", "bench")
ids = [e.id for e in entities]


def build():
    g = mq.Graph()
    g.add_resource(cash)
    for e in entities:
        g.add_entity(e)
    for a, b in zip(ids, ids[1:]):
        g.add_flow(mq.Flow(cash.id, a, b, 2.5))
    return g


graph = build()
per_item("Entity() construction", lambda: [mq.Entity(f"E{i}") for i in range(N)], N)
per_item("build (add_entity + Flow + add_flow)", build, N)
per_item("has_entity", lambda: [graph.has_entity(i) for i in ids], N)
per_item("get_entity", lambda: [graph.get_entity(i) for i in ids], N)
per_item("flows_from", lambda: [graph.flows_from(i) for i in ids], N)
per_item("find_entity_by_name (first 200)", lambda: [graph.find_entity_by_name(f"E{i}") for i in range(200)], 200)
per_item("all_entities", graph.all_entities, N)
per_item("all_flows", graph.all_flows, N - 1)
