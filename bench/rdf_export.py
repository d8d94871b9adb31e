"""Graph.export_rdf_projection at 1k and 10k entities (two flows each),
against rdflib writing the same triples (parsed beforehand) as Turtle and
as JSON-LD, measured side by side in one run."""
import json

import rdflib

import marrowquill as mq
from workloads.timing import best_of


def build(n):
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg", "bench")
    g.add_resource(steel)
    entities = [mq.Entity(f"Entity {i}", "bench") for i in range(n)]
    for e in entities:
        g.add_entity(e)
    for i, e in enumerate(entities):
        for step in (1, 2):
            g.add_flow(mq.Flow(steel.id, e.id, entities[(i + step) % n].id, 1.5 + step))
    return g


print(f"{'entities':>8} {'ours (s)':>10} {'rdflib ttl+jsonld (s)':>22} {'ratio':>7}")
for n in (1_000, 10_000):
    graph = build(n)
    files = json.loads(graph.export_rdf_projection(created_at="2024-01-01T00:00:00+00:00"))
    parsed = rdflib.Graph().parse(data=files["model.ttl"], format="turtle")
    ours = best_of(lambda: graph.export_rdf_projection(created_at="2024-01-01T00:00:00+00:00"))
    reference = best_of(lambda: (parsed.serialize(format="turtle"), parsed.serialize(format="json-ld")), runs=1)
    print(f"{n:>8} {ours:>10.4f} {reference:>22.4f} {reference / ours:>6.1f}x")
