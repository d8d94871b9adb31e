"""Authority decisions from Python: an environment of 6 sources (2 with
keys), 3 transforms and 4 packs of 50 policies with requirements and
conditions; a request with a 20-fact context and 8 supplied facts, 2 of them
signed. Decisions per second for AuthorityEnvironment.evaluate (with and
without the signed facts) and evaluate_authority, each beside CPython's json
reading the same inputs and writing a trace-sized dict; then the RSS growth
of the environment over 100,000 evaluations (the evidence sink keeps every
trace)."""
import base64
import json
import resource
import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519

import marrowquill as mq

KEY = ed25519.Ed25519PrivateKey.from_private_bytes(bytes(range(32)))
PEM = KEY.public_key().public_bytes(serialization.Encoding.PEM,
                                    serialization.PublicFormat.SubjectPublicKeyInfo).decode()
PURE = {k: False for k in ("network_access", "filesystem_access", "clock_access", "random_access", "side_effects",
                           "global_state_access")}


def source(i, cls, paths, key=False):
    s = {"id": f"s{i}", "source_class": cls, "allowed_paths": paths, "evidence_required": False,
         "signature_required": key, "max_response_latency_ms": 10}
    if key:
        s["public_key_pem"] = PEM
    return s


SOURCES = [source(0, "system_of_record", ["hr."]), source(1, "attested", ["sec."], key=True),
           source(2, "runtime_observed", ["net."]), source(3, "manual_approval", ["ok."]),
           source(4, "attested", ["badge."], key=True), source(5, "system_of_record", ["geo."])]
TRANSFORMS = [{"id": f"t{i}", "version": "1", "hash": "h", "inputs": [{"fact_path": p, "source_classes": []}
                                                                     for p in inputs],
               "output": {"fact_path": out}, "purity": PURE, "determinism_tests": []}
              for i, (inputs, out) in enumerate([(["hr.grade"], "level"), (["hr.grade", "geo.region"], "pair"),
                                                 (["sec.clearance"], "cleared")])]


def policies(pack):
    out = []
    for i in range(50):
        p = {"policy_id": f"k{pack}-p{i}", "modality": ["Permission", "Prohibition", "Obligation", "Permission"][i % 4],
             "priority": i % 5, "applies_to": {"action": "read", "resource.type": "doc"} if i % 3 else {"action": "read"},
             "semantics_version": "1.0", "when": {f"ctx.c{i % 20}": i % 20, "geo.region": {"__neq": "xx"}},
             "requires_fact": [{"fact_path": "hr.grade", "allowed_source_classes": ["system_of_record"],
                                "max_age": [86400 * 365 * 100, 0]},
                               {"fact_path": "level", "allowed_source_classes": ["system_of_record", "derived"]}]}
        if i % 4 == 2:
            p["obligation_spec"] = {"action": "log"}
        out.append(p)
    return out


CONFIG = json.dumps({
    "resolver_semantics_version": "1.0",
    "specificity_profile": {"id": "p", "dimensions": ["resource", "action", "condition"], "scoring_rules": {}, "hash": "ph"},
    "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                         "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
    "fact_sources": SOURCES, "fact_transforms": TRANSFORMS,
    "authority_packs": [{"id": f"k{k}", "version": "1", "semantics_version": "1.0",
                         "required_specificity_profile": "p", "hash": f"h{k}", "policies": policies(k)}
                        for k in range(4)],
    "strict_mode": False, "compatibility_lowering_version": "1", "resolver_version": "r1"})
REQUEST = json.dumps({"request_id": "r1", "actor": {"id": "u", "role": "eng"}, "operation": "read",
                      "resource": {"type": "doc", "id": "d1"}, "requested_at": "2024-01-01T00:00:00Z",
                      "context": {"ctx": {f"c{i}": i for i in range(20)}}})
OBSERVED = "2024-01-01T00:00:00+00:00"


def fact(path, value, cls, sid, signed=False):
    f = {"path": path, "value": value, "source_class": cls, "source_id": sid, "observed_at": OBSERVED}
    if signed:
        message = "\n".join(["marrowquill-fact/v1", path, json.dumps(value, separators=(",", ":"), sort_keys=True),
                             sid, OBSERVED]) + "\n"
        f["signature"] = base64.b64encode(KEY.sign(message.encode())).decode()
    return f


PLAIN = [fact("hr.grade", 7, "system_of_record", "s0"), fact("geo.region", "eu", "system_of_record", "s5"),
         fact("net.zone", "a", "runtime_observed", "s2"), fact("ok.ticket", 1, "manual_approval", "s3"),
         fact("hr.team", "x", "system_of_record", "s0"), fact("geo.city", "y", "system_of_record", "s5")]
SIGNED = [fact("sec.clearance", "high", "attested", "s1", True), fact("badge.id", 42, "attested", "s4", True)]
FACTS_ALL = json.dumps(PLAIN + SIGNED)
FACTS_PLAIN = json.dumps(PLAIN)


def rate(fn, seconds=1.5):
    n, start = 0, time.perf_counter()
    while (elapsed := time.perf_counter() - start) < seconds:
        for _ in range(20):
            fn()
        n += 20
    return n / elapsed


env = mq.AuthorityEnvironment(CONFIG)
env.validate()
trace, _ = env.evaluate(REQUEST, FACTS_ALL)
assert all(d["trusted"] for d in json.loads(trace)["fact_trust_decisions"])
TRACE = json.loads(trace)


def reference(facts):
    def run():
        json.loads(REQUEST)
        json.loads(facts)
        json.dumps(TRACE, separators=(",", ":"))
    return run


def reference_with_config():
    json.loads(CONFIG)
    reference(FACTS_ALL)()


rows = [
    ("evaluate, 8 facts (2 signed)", lambda: env.evaluate(REQUEST, FACTS_ALL), reference(FACTS_ALL)),
    ("evaluate, 6 unsigned facts", lambda: env.evaluate(REQUEST, FACTS_PLAIN), reference(FACTS_PLAIN)),
    ("evaluate_authority, 8 facts", lambda: mq.evaluate_authority(CONFIG, REQUEST, FACTS_ALL), reference_with_config),
]
print(f"{'row':34} {'ours/s':>10} {'json ref/s':>11} {'ours/ref':>9}")
for name, ours, ref in rows:
    a, b = rate(ours), rate(ref)
    print(f"{name:34} {a:10.0f} {b:11.0f} {a / b:9.3f}")

fresh = mq.AuthorityEnvironment(CONFIG)
fresh.validate()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
for _ in range(100_000):
    fresh.evaluate(REQUEST, FACTS_PLAIN)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(f"RSS growth over 100,000 evaluations: {(after - before) / 1024:.1f} MB "
      f"({(after - before) * 1024 / 100_000:.0f} bytes per kept trace)")
