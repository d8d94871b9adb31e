"""Decide an authorization request with an authority environment.

The environment holds one authority pack of two policies and one fact source
whose facts must be signed. The caller supplies a signed fact (signed here
with a key made by `openssl genpkey -algorithm ed25519`), asks whether a clerk
may approve an invoice, and reads the decision and its trace: which policies
applied, and whether each supplied fact was trusted.

Run: .venv/bin/python examples/authority_decision.py   (needs the openssl program)
"""
import base64
import datetime
import json
import pathlib
import subprocess
import tempfile

import marrowquill


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True).stdout


with tempfile.TemporaryDirectory() as keys:
    key = pathlib.Path(keys, "finance-key.pem")
    openssl("genpkey", "-algorithm", "ed25519", "-out", str(key))
    public_pem = openssl("pkey", "-in", str(key), "-pubout").decode()

    def sign(fact):
        """The fact with its signature: Ed25519 over five lines naming the fact."""
        message = "\n".join([
            "marrowquill-fact/v1", fact["path"],
            json.dumps(fact["value"], separators=(",", ":"), sort_keys=True, ensure_ascii=False),
            fact["source_id"], fact["observed_at"]]) + "\n"
        with tempfile.NamedTemporaryFile(dir=keys) as m:
            m.write(message.encode())
            m.flush()
            signature = openssl("pkeyutl", "-sign", "-inkey", str(key), "-rawin", "-in", m.name)
        return dict(fact, signature=base64.b64encode(signature).decode())

    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    # Written as the signature covers it: UTC, whole seconds, "+00:00".
    observed_at = (now - datetime.timedelta(minutes=1)).strftime("%Y-%m-%dT%H:%M:%S+00:00")
    fact = sign({"path": "approval_limit", "value": 5000, "source_class": "system_of_record",
                 "source_id": "finance", "observed_at": observed_at})

config = {
    "resolver_semantics_version": "1.0",
    # The dimensions that make one policy more specific than another.
    "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"],
                            "scoring_rules": {}, "hash": "profile-1"},
    # What a policy whose required facts are missing or untrusted decides.
    "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                         "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
    "fact_sources": [{
        "id": "finance", "source_class": "system_of_record",
        "allowed_paths": ["approval_limit"],   # fact paths this source may state
        "evidence_required": False,
        "signature_required": True, "public_key_pem": public_pem,
        "max_response_latency_ms": 200,
    }],
    "fact_transforms": [],
    "authority_packs": [{
        "id": "invoices", "version": "1", "semantics_version": "1.0",
        "required_specificity_profile": "default", "hash": "pack-1",
        "policies": [
            {"policy_id": "clerks-approve-invoices", "modality": "Permission", "priority": 1,
             "applies_to": {"action": "approve", "actor.role": "Clerk", "resource.type": "Invoice"},
             "description": "Clerks approve invoices within their approval limit",
             # The policy needs a trusted fact from the finance system, at most an hour old.
             "requires_fact": [{"fact_path": "approval_limit", "allowed_source_classes": ["system_of_record"],
                                "max_age": [3600, 0]}],
             "semantics_version": "1.0"},
            {"policy_id": "no-approval-of-void-invoices", "modality": "Prohibition", "priority": 5,
             # A key other than action, actor.*, resource.id and resource.type
             # is looked up in the request's metadata.
             "applies_to": {"action": "approve", "resource.type": "Invoice", "invoice_status": "void"},
             "semantics_version": "1.0"},
        ]}],
    "strict_mode": False,
    "compatibility_lowering_version": "1",
    "resolver_version": "example-1",
}

environment = marrowquill.AuthorityEnvironment(json.dumps(config))
environment.validate()  # evaluate() refuses an environment not validated


def decide(label, facts, status="open"):
    request = {"request_id": f"example-{label.replace(' ', '-')}", "actor": {"id": "alice", "role": "Clerk"},
               "operation": "approve", "resource": {"type": "Invoice", "id": "INV-1"},
               "metadata": {"invoice_status": status}, "requested_at": now.strftime("%Y-%m-%dT%H:%M:%SZ")}
    trace_json, decision_json = environment.evaluate(json.dumps(request), json.dumps(facts))
    trace, decision = json.loads(trace_json), json.loads(decision_json)
    print(f"{label}: {decision['final_decision']} ({decision['reason_code']})")
    print(f"  applicable policies: {trace['applicable_policies']}")
    for verdict in trace["fact_trust_decisions"]:
        print(f"  fact {verdict['fact_path']}: trusted={verdict['trusted']} ({verdict['reason']})")
    return trace, decision


trace, decision = decide("signed fact", [fact])
print("decision record:", json.dumps(decision, indent=2))
print("trace members:", ", ".join(trace))
# A fact whose signature does not verify is not trusted: the permission's
# requirement is unmet, so the environment's unknown handling decides.
decide("forged fact", [dict(fact, value=50000)])
decide("no fact", [])
decide("void invoice", [fact], status="void")
