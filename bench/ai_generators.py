"""Graph.export_baml, export_dspy and export_zenml on 200 roles x 5 actions x
200 resources with 500 authority policies, against export_ai_learning with
every dataset family disabled: the same preparation (recipe, environment,
200k resolver decisions), so the ratio shows what rendering adds."""
import json

import marrowquill as mq
from workloads.timing import clock

CREATED = "2024-01-01T00:00:00Z"
ACTIONS = ["read", "write", "approve", "void", "export"]
MODALITIES = ["Permission", "Prohibition", "Obligation"]


def build(roles, resources):
    g = mq.Graph()
    for i in range(roles):
        g.add_role(mq.Role(f"Role{i}", "bench"))
    for i in range(resources):
        g.add_resource(mq.Resource(f"Resource{i}", "USD", "bench"))
    return g


def config(policies, resources):
    rules = []
    for i in range(policies):
        applies = {"action": ACTIONS[i % len(ACTIONS)]}
        if i % 3:
            applies["resource.type"] = f"Resource{i % resources}"
        rules.append({"policy_id": f"p{i:04d}", "modality": MODALITIES[i % len(MODALITIES)], "priority": i % 7,
                      "applies_to": applies, "semantics_version": "1.0", "description": f"policy {i}"})
    return json.dumps({
        "resolver_semantics_version": "1.0",
        "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"],
                                "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{"id": "core", "version": "1", "semantics_version": "1.0",
                             "required_specificity_profile": "default", "hash": "kh", "policies": rules}],
        "strict_mode": False, "compatibility_lowering_version": "1", "resolver_version": "r1",
    })


ROLES, RESOURCES, POLICIES = 200, 200, 500
graph = build(ROLES, RESOURCES)
cfg = config(POLICIES, RESOURCES)
no_families = json.dumps({"name": "bench", "projections": {
    "llm_dataset": {"enabled": False}, "graph_ml_dataset": {"enabled": False},
    "cep_eval_dataset": {"enabled": False}}})

# Interleaved rounds, best of each: the machine's load drifts over minutes.
runs = {"preparation": lambda: graph.export_ai_learning(no_families, cfg, created_at=CREATED)}
for name in ("export_baml", "export_dspy", "export_zenml"):
    runs[name] = (lambda m: lambda: m(None, cfg, created_at=CREATED))(getattr(graph, name))
best = {name: float("inf") for name in runs}
for _ in range(3):
    for name, fn in runs.items():
        best[name] = min(best[name], clock(fn)[0])

reference = best["preparation"]
print(f"{ROLES} roles x {len(ACTIONS)} actions x {RESOURCES} resources, {POLICIES} policies")
print(f"{'export':>14} {'ours (s)':>10} {'preparation only (s)':>21} {'ratio':>7}")
for name in ("export_baml", "export_dspy", "export_zenml"):
    print(f"{name:>14} {best[name]:>10.4f} {reference:>21.4f} {best[name] / reference:>6.2f}x")
