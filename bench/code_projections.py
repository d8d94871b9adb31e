"""The code projections at 1k and 10k entities (two flows each, twenty
policies): Graph.export_lean, export_otel_semconv and
export_protobuf with their time per entity (linear when the 10k column
matches the 1k one), and the OpenTelemetry export against PyYAML's
safe_dump of the same registry document, side by side in one run."""
import json
import uuid

import yaml

import marrowquill as mq
from workloads.timing import best_of

CREATED = "2024-01-01T00:00:00+00:00"
# A fixed number of policies: each one over Flow.quantity is decided once per
# flow, so policies growing with the model would make the Lean export
# quadratic by design.
POLICIES = 20


def policy(i):
    return json.dumps({
        "id": str(uuid.uuid4()), "name": f"Policy {i}", "namespace": "bench",
        "version": {"major": 1, "minor": 0, "patch": 0},
        "expression": {"Binary": {"op": "GreaterThan",
                                  "left": {"MemberAccess": {"object": "Flow", "member": "quantity"}},
                                  "right": {"Literal": i % 3}}},
        "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
    })


def build(n):
    g = mq.Graph()
    steel = mq.Resource("Steel", "kg", "bench")
    g.add_resource(steel)
    entities = [mq.Entity(f"Entity {i}", "bench") for i in range(n)]
    for i, e in enumerate(entities):
        e.set_attribute("rank", i)
        g.add_entity(e)
    for i, e in enumerate(entities):
        for step in (1, 2):
            g.add_flow(mq.Flow(steel.id, e.id, entities[(i + step) % n].id, 1.5 + step))
    for i in range(POLICIES):
        g.add_policy(policy(i))
    return g


graphs = {n: build(n) for n in (1_000, 10_000)}
exports = {
    "export_lean": lambda g: g.export_lean(created_at=CREATED),
    "export_otel_semconv": lambda g: g.export_otel_semconv(created_at=CREATED),
    "export_protobuf": lambda g: g.export_protobuf("bench.model", include_services=True),
}
print(f"{'export':20} {'1k (s)':>9} {'10k (s)':>9} {'us/entity 1k':>13} {'us/entity 10k':>14} {'10k/1k':>7}")
for name, run in exports.items():
    small, large = (best_of(lambda: run(graphs[n])) for n in (1_000, 10_000))
    print(f"{name:20} {small:>9.4f} {large:>9.4f} {small / 1_000 * 1e6:>13.2f} {large / 10_000 * 1e6:>14.2f} "
          f"{large / small:>6.1f}x")

print()
print(f"{'entities':>8} {'otel export (s)':>16} {'PyYAML safe_dump (s)':>21} {'ratio':>7}")
for n, graph in graphs.items():
    registry = yaml.safe_load(json.loads(graph.export_otel_semconv(created_at=CREATED))["registry/telemetry.yaml"])
    ours = best_of(lambda: graph.export_otel_semconv(created_at=CREATED))
    reference = best_of(lambda: yaml.safe_dump(registry, sort_keys=False, allow_unicode=True), runs=1)
    print(f"{n:>8} {ours:>16.4f} {reference:>21.4f} {reference / ours:>6.1f}x")
