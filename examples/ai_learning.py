"""Make the AI-learning material of a model: datasets and BAML, DSPy and ZenML programs.

Every AI-learning export asks an authority environment one question per
(role, action, resource) of the model and learns from its answers. The
questions come from the policies: each policy's `applies_to` names an action,
a role ("actor.role") and a resource type ("resource.type"), and these must
be the names of the model's roles and resources. A policy about names the
model lacks answers every question with "unknown", and the program exports
refuse a model whose answers are all unknown ("produced only 'unknown'
tuples").

Run: .venv/bin/python examples/ai_learning.py [OUT_DIR]
(default: a new folder marrowquill-ai-learning-* under the system's temporary directory)
"""
import json
import pathlib
import sys
import tempfile

import marrowquill

SOURCE = """\
@namespace "billing"
entity "Shop"
role "Clerk"
role "Manager"
resource "Invoice" USD
resource "Refund" USD
"""
graph = marrowquill.Graph.parse(SOURCE)


def policy(policy_id, modality, action, role, resource, description):
    return {"policy_id": policy_id, "modality": modality, "priority": 1, "semantics_version": "1.0",
            # Names of the model: its roles and its resources.
            "applies_to": {"action": action, "actor.role": role, "resource.type": resource},
            "description": description}


authority_config = {
    "resolver_semantics_version": "1.0",
    "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"],
                            "scoring_rules": {}, "hash": "profile-1"},
    "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                         "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
    "fact_sources": [], "fact_transforms": [],
    "authority_packs": [{"id": "billing", "version": "1", "semantics_version": "1.0",
                         "required_specificity_profile": "default", "hash": "pack-1", "policies": [
        policy("clerks-read-invoices", "Permission", "read", "Clerk", "Invoice", "Clerks read invoices"),
        policy("managers-read-invoices", "Permission", "read", "Manager", "Invoice", "Managers read invoices"),
        policy("managers-issue-refunds", "Permission", "issue", "Manager", "Refund", "Managers issue refunds"),
        policy("clerks-never-issue-refunds", "Prohibition", "issue", "Clerk", "Refund", "Clerks never issue refunds"),
    ]}],
    "strict_mode": False, "compatibility_lowering_version": "1", "resolver_version": "example-1",
}

# Every member is optional but the name; absent sections take their defaults.
recipe = {
    "name": "billing-authority",
    "seed": 7,                                              # splits and sampling
    "splits": {"train": 0.8, "validation": 0.1, "test": 0.1},
    "projections": {
        "llm_dataset": {"families": ["authorization_qa", "policy_explanation"]},
        "baml": {"function_name": "DecideBillingAuthority"},
        "dspy": {"module_strategy": "chain_of_thought"},
        "zenml": {"pipeline_name": "billing_authority_pipeline"},
    },
}

if len(sys.argv) > 1:
    out = pathlib.Path(sys.argv[1])
else:  # a new folder under the system's temporary directory, not the working one
    out = pathlib.Path(tempfile.mkdtemp(prefix="marrowquill-ai-learning-"))
    print(f"no OUT_DIR given: writing to {out}")
arguments = dict(recipe_json=json.dumps(recipe), authority_config_json=json.dumps(authority_config),
                 model_ref="billing.qel", created_at="2026-01-01T00:00:00Z")
for name in ("ai_learning", "baml", "dspy", "zenml"):
    files = json.loads(getattr(graph, f"export_{name}")(**arguments))
    for file_name, content in files.items():
        path = out / name / file_name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content, encoding="utf-8")
    print(f"{name}: {len(files)} files under {out / name}/")
    folders = {}
    for file_name in files:
        folder, _, rest = file_name.rpartition("/")
        folders.setdefault(folder, []).append(rest)
    for folder, names in folders.items():
        shown = ", ".join(names[:3]) + (f" and {len(names) - 3} more" if len(names) > 3 else "")
        print(f"  {folder + '/' if folder else ''}{shown}")

# The same model with policies about names it lacks.
authority_config["authority_packs"][0]["policies"] = [
    policy("read-orders", "Permission", "read", "Clerk", "Order", "Nothing in the model is an Order")]
arguments["authority_config_json"] = json.dumps(authority_config)
try:
    graph.export_dspy(**arguments)
except ValueError as err:
    print(f"refused: {err}")
