"""AI-learning exports on generated models, each against the same job done in
plain CPython in this process:

- the learning context's model snapshot and hash (an export with every
  family disabled) vs json.dumps(sort_keys, compact) + hashlib.sha256 of the
  same snapshot document;
- resolver-decided cases: time per case and peak RSS;
- export_ai_learning at two sizes (linear growth) and its output rate vs
  json.dumps of the same records."""
import hashlib
import json
import resource
import sys

import marrowquill as mq
from workloads.timing import best_of, clock

OFF = {"enabled": False}
NO_FAMILIES = json.dumps({"name": "bench", "projections": {
    "llm_dataset": OFF, "graph_ml_dataset": OFF, "cep_eval_dataset": OFF}})


def config(actions):
    policies = [{"policy_id": f"p-{a}", "modality": "Permission" if i % 2 == 0 else "Prohibition",
                 "priority": i, "applies_to": {"action": a}, "semantics_version": "1.0",
                 "description": f"policy on {a}"} for i, a in enumerate(actions)]
    return json.dumps({
        "resolver_semantics_version": "1.0",
        "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"],
                                "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{"id": "core", "version": "1", "semantics_version": "1.0",
                             "required_specificity_profile": "default", "hash": "kh", "policies": policies}],
        "strict_mode": False, "compatibility_lowering_version": "1", "resolver_version": "r1"})


def model(roles, resources, entities=0, flows=0):
    lines = [f'role "R{i}"' for i in range(roles)]
    lines += [f'resource "X{i}" kg' for i in range(resources)]
    lines += [f'entity "E{i}"' for i in range(entities)]
    for i in range(flows):
        lines.append(f'flow "X{i % resources}" from "E{i % entities}" to "E{(i * 7 + 1) % entities}" quantity {i}')
    return mq.Graph.parse("\n".join(lines) + "\n")


def row(label, ours, reference):
    print(f"{label:58} ours {ours * 1e3:9.1f} ms   reference {reference * 1e3:9.1f} ms   ratio {ours / reference:6.2f}")


# Snapshot + hash: 100k entities, roles and resources each, 200k flows.
N = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
g = model(N, N, N, 2 * N)
snapshot = {
    "entities": [{"id": str(e.id), "name": e.name, "namespace": "default"} for e in g.all_entities()],
    "roles": [{"id": str(r.id), "name": r.name, "namespace": "default"} for r in g.all_roles()],
    "resources": [{"id": str(r.id), "name": r.name, "namespace": "default", "unit": "kg"} for r in g.all_resources()],
    "relations": [],
    "flows": [{"resource": str(f.resource_id), "from": str(f.from_id), "to": str(f.to_id), "quantity": str(f.quantity)}
              for f in g.all_flows()],
    "policies": [], "role_assignments": [],
    "other_counts": {"patterns": 0, "instances": 0, "entity_instances": 0},
}


def python_hash():
    for key in ("entities", "roles", "resources", "flows"):
        snapshot[key].sort(key=lambda v: json.dumps(v, sort_keys=True, separators=(",", ":")))
    text = json.dumps(snapshot, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return "sha256:" + hashlib.sha256(text.encode()).hexdigest()


row(f"snapshot+hash ({N} entities/roles/resources, {2 * N} flows)",
    best_of(lambda: g.export_ai_learning(NO_FAMILIES)), best_of(python_hash))
del g

# Cases: 100 roles x 10 actions x 100 resources, no families.
actions = [f"act_{i}" for i in range(10)]
g = model(100, 100)
elapsed = clock(lambda: g.export_ai_learning(NO_FAMILIES, config(actions)))[0]
cases = 100 * 10 * 100
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"cases 100 x 10 x 100: {elapsed / cases * 1e6:.2f} us per case, peak RSS {rss:.0f} MB (whole process)")

# Datasets at two sizes.
previous = None
for roles in (20, 200):
    g = model(roles, 50, 10, 20)
    cfg = config(actions[:5])
    out = {}
    t = best_of(lambda: out.__setitem__("text", g.export_ai_learning(None, cfg, created_at="2026-01-01T00:00:00Z")), 1)
    files = json.loads(out["text"])
    records = [json.loads(line) for path, body in files.items() if path.endswith(".jsonl") for line in body.splitlines()]
    ref = best_of(lambda: [json.dumps(r, sort_keys=True, separators=(",", ":")) for r in records], 1)
    mb = len(out["text"]) / 1e6
    print(f"export_ai_learning {roles} x 5 x 50: {t * 1e3:.0f} ms, {mb:.1f} MB, {mb / t:.0f} MB/s;"
          f" json.dumps of its {len(records)} records {mb / ref if ref else 0:.0f} MB/s equivalent, ratio {t / ref:.2f}")
    if previous:
        print(f"  growth for 10x the cases: {t / previous:.1f}x")
    previous = t
