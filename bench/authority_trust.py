"""Authority evaluation at scale, beside plain Python doing the same job.

Fact admission: one evaluation with 16k and with 64k supplied facts on
distinct paths from one registered source, no policies. The reference reads
the same facts with CPython's json, judges each against the source (class
and path rule), admits it by path and writes the trust decisions as JSON.
Ratio = reference time / our time; "x4 facts" is our time at 64k over our
time at 16k (4 means linear).

Signed fact admission: the same with every fact signed under the one
source's Ed25519 key, which the source demands. The reference loads the key
once, as ours reads it once when the environment is built, and verifies
each fact's signature over the same message with the cryptography package.
Reading the key for each fact instead would add its parse and subgroup check
to every fact and show in the per-fact time.

Derived facts: one evaluation with 16k and with 64k registered transforms,
each reading the one supplied fact, with distinct output paths and with one
output path for all, no policies. The reference does the same job in plain
Python: it indexes the transforms by "{id}@{version}", looks each configured
one up, reads its input as the first fact on the path, derives the fact with
its lineage, keeps each path's facts in rank order (a stable sort) and writes
the facts and lineages as JSON. "x4 transforms" is our time at 64k over our
time at 16k (4 means linear).

Evidence kept per trace: the heap that an environment holds on to after
each evaluation (glibc's allocated-bytes counter, before and after many
evaluations whose results are dropped), beside the length of the trace text
the evaluation returns. Ratio = bytes kept / text bytes (1 means the trace
is kept in exactly its compact text)."""
import base64
import ctypes
import gc
import json

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519

import marrowquill as mq
from workloads.timing import best_of

PURE = {k: False for k in ("network_access", "filesystem_access", "clock_access", "random_access", "side_effects",
                           "global_state_access")}
UNKNOWN = {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
           "obligation": {"default": "escalate"}, "override_": {"default": "deny"}}
SOURCE = {"id": "s", "source_class": "system_of_record", "allowed_paths": ["f."], "evidence_required": False,
          "signature_required": False, "max_response_latency_ms": 10}
OBSERVED = "2024-01-01T00:00:00+00:00"
KEY = ed25519.Ed25519PrivateKey.from_private_bytes(bytes(range(32)))
SIGNED_SOURCE = dict(SOURCE, signature_required=True, public_key_pem=KEY.public_key().public_bytes(
    serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode())


def config(packs, source=SOURCE):
    return json.dumps({
        "resolver_semantics_version": "1.0",
        "specificity_profile": {"id": "p", "dimensions": ["resource"], "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": UNKNOWN, "fact_sources": [source], "fact_transforms": [],
        "authority_packs": packs, "strict_mode": False, "compatibility_lowering_version": "1",
        "resolver_version": "r1"})


def request(context):
    return json.dumps({"request_id": "r1", "actor": {"id": "u"}, "operation": "read", "resource": {"type": "doc"},
                       "requested_at": OBSERVED, "context": context})


def facts(n):
    return json.dumps([{"path": f"f.{i}", "value": i, "source_class": "system_of_record", "source_id": "s",
                        "observed_at": OBSERVED} for i in range(n)])


def signing_message(f):
    # Observed times here are whole seconds in UTC.
    return "\n".join(["marrowquill-fact/v1", f["path"], json.dumps(f["value"], separators=(",", ":"), sort_keys=True),
                      f["source_id"], f["observed_at"]]).encode() + b"\n"


def signed_facts(n):
    out = []
    for f in json.loads(facts(n)):
        f["signature"] = base64.b64encode(KEY.sign(signing_message(f))).decode()
        out.append(f)
    return json.dumps(out)


def reference_admission(facts_json, source=SOURCE):
    sources = {source["id"]: source}
    key = None
    if source.get("public_key_pem"):
        key = serialization.load_pem_public_key(source["public_key_pem"].encode())
    trusted, index, decisions = [], {}, []
    for f in json.loads(facts_json):
        s = sources.get(f["source_id"])
        ok = (s is not None and f["source_class"] == s["source_class"]
              and any(f["path"].startswith(a) for a in s["allowed_paths"]))
        reason = "trusted" if ok else "path_not_allowed"
        if ok and s.get("signature_required"):
            try:
                key.verify(base64.b64decode(f["signature"], validate=True), signing_message(f))
            except Exception:
                ok, reason = False, "invalid_signature: signature does not verify"
        decisions.append({"fact_path": f["path"], "required_sources": [s["source_class"]],
                          "observed_source": f["source_class"], "trusted": ok, "reason": reason})
        if ok:
            at = index.get(f["path"])
            if at is None:
                index[f["path"]] = len(trusted)
                trusted.append(f)
            else:
                trusted[at] = f
    return json.dumps({"fact_trust_decisions": decisions,
                       "fact_envelopes": [{"path": f["path"], "source_class": f["source_class"],
                                           "source_id": f["source_id"], "trusted": True} for f in trusted]},
                      separators=(",", ":"))


def transforms(n, one_output):
    return [{"id": f"t{i}", "version": "1", "hash": "h", "inputs": [{"fact_path": "f.0", "source_classes": []}],
             "output": {"fact_path": "o" if one_output else f"o.{i}"}, "purity": PURE, "determinism_tests": []}
            for i in range(n)]


def transform_config(n, one_output):
    return json.dumps(dict(json.loads(config([])), fact_transforms=transforms(n, one_output)))


RANK = ["system_of_record", "attested", "manual_approval", "runtime_observed", "derived", "caller_supplied",
        "unknown_source"]


def reference_derivation(config_text, facts_text):
    cfg = json.loads(config_text)
    registry = {f"{t['id']}@{t['version']}": t for t in cfg["fact_transforms"]}
    on_path, order = {}, []
    for f in json.loads(facts_text):
        if f["path"] not in on_path:
            order.append(f["path"])
        on_path.setdefault(f["path"], []).append(f)
    derived, lineages = [], []
    for declared in cfg["fact_transforms"]:
        key = f"{declared['id']}@{declared['version']}"
        t = registry[key]
        inputs = [on_path[x["fact_path"]][0] for x in t["inputs"] if x["fact_path"] in on_path]
        if len(inputs) != len(t["inputs"]):
            continue
        trust = max((f["source_class"] for f in inputs), key=RANK.index, default="unknown_source")
        lineage = {"transform_id": t["id"], "transform_version": t["version"], "transform_hash": t["hash"],
                   "input_fact_paths": [f["path"] for f in inputs],
                   "input_source_classes": [f["source_class"] for f in inputs], "effective_trust": trust,
                   "trust_upgrade_applied": False}
        value = inputs[0]["value"] if len(inputs) == 1 else [f["value"] for f in inputs]
        derived.append({"path": t["output"]["fact_path"], "value": value, "source_class": "derived",
                        "source_id": key, "rank": RANK.index(trust)})
        lineages.append(lineage)
    for f in derived:
        if f["path"] not in on_path:
            order.append(f["path"])
        on_path.setdefault(f["path"], []).append(f)
    listed = []
    for path in order:
        facts_on = on_path[path]
        facts_on.sort(key=lambda f: f.get("rank", -1))  # supplied first; stable
        listed += [{"path": path, "source_class": f["source_class"], "source_id": f["source_id"],
                    "trusted": True} for f in facts_on]
    return json.dumps({"fact_envelopes": listed, "derived_fact_lineage": lineages}, separators=(",", ":"))


def fresh_environment(source=SOURCE):
    # A new environment for every run: the traces kept by earlier runs
    # would otherwise weigh on the later ones.
    env = mq.AuthorityEnvironment(config([], source))
    env.validate()
    return env


class MallInfo(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in
                "arena ordblks smblks hblks hblkhd usmblks fsmblks uordblks fordblks keepcost".split()]


_mallinfo2 = ctypes.CDLL(None).mallinfo2
_mallinfo2.restype = MallInfo


def heap_in_use():
    m = _mallinfo2()
    return m.uordblks + m.hblkhd


def kept_per_trace(env, req, fact_text, count):
    gc.collect()
    before = heap_in_use()
    for _ in range(count):
        env.evaluate(req, fact_text)
    gc.collect()
    return (heap_in_use() - before) / count


def main():
    env = fresh_environment()
    print(f"{'fact admission':28} {'ours s':>9} {'ref s':>9} {'ref/ours':>9}")
    ours = {}
    for n in (16_000, 64_000):
        text = facts(n)
        trace, _ = env.evaluate(request({}), text)
        assert len(json.loads(trace)["fact_envelopes"]) == n
        ours[n] = best_of(lambda e: e.evaluate(request({}), text), 5, setup=fresh_environment)
        ref = best_of(lambda: reference_admission(text), 5)
        print(f"{f'{n // 1000}k facts':28} {ours[n]:9.3f} {ref:9.3f} {ref / ours[n]:9.2f}")
    print(f"{'x4 facts: 64k / 16k time':28} {ours[64_000] / ours[16_000]:9.2f}")

    print(f"\n{'signed fact admission':28} {'ours s':>9} {'ref s':>9} {'ref/ours':>9} {'ours us/fact':>13}")
    ours = {}
    for n in (16_000, 64_000):
        text = signed_facts(n)
        trace, _ = fresh_environment(SIGNED_SOURCE).evaluate(request({}), text)
        assert all(d["trusted"] for d in json.loads(trace)["fact_trust_decisions"])
        ours[n] = best_of(lambda e: e.evaluate(request({}), text), 3, setup=lambda: fresh_environment(SIGNED_SOURCE))
        ref = best_of(lambda: reference_admission(text, SIGNED_SOURCE), 3)
        print(f"{f'{n // 1000}k signed facts':28} {ours[n]:9.3f} {ref:9.3f} {ref / ours[n]:9.2f} "
              f"{ours[n] / n * 1e6:13.1f}")
    print(f"{'x4 facts: 64k / 16k time':28} {ours[64_000] / ours[16_000]:9.2f}")

    derived_rows()

    pack = {"id": "k", "version": "1", "semantics_version": "1.0", "required_specificity_profile": "p", "hash": "h",
            "policies": [{"policy_id": f"p{i}", "modality": "Permission", "priority": i,
                          "applies_to": {"action": "read"}, "semantics_version": "1.0",
                          "when": {"f.1": 1}} for i in range(3)]}
    print(f"\n{'evidence kept per trace':28} {'bytes':>9} {'text':>9} {'kept/text':>9}")
    cases = [("small evaluation", request({"tenant": "a"}), facts(3), 20_000),
             ("10k-key context", request({f"k{i}": i for i in range(10_000)}), facts(3), 200)]
    for name, req, fact_text, count in cases:
        kept_env = mq.AuthorityEnvironment(config([pack]))
        kept_env.validate()
        trace, _ = kept_env.evaluate(req, fact_text)
        kept = kept_per_trace(kept_env, req, fact_text, count)
        print(f"{name:28} {kept:9.0f} {len(trace):9d} {kept / len(trace):9.2f}")


def derived_rows():
    print(f"\n{'derived facts':28} {'ours s':>9} {'ref s':>9} {'ref/ours':>9}")
    fact_text = facts(1)
    for one_output, label in ((False, "outputs"), (True, "one output")):
        ours = {}
        for n in (16_000, 64_000):
            text = transform_config(n, one_output)

            def environment():
                env = mq.AuthorityEnvironment(text)
                env.validate()
                return env

            trace, _ = environment().evaluate(request({}), fact_text)
            assert len(json.loads(trace)["derived_fact_lineage"]) == n
            ours[n] = best_of(lambda e: e.evaluate(request({}), fact_text), 3, setup=environment)
            ref = best_of(lambda: reference_derivation(text, fact_text), 3)
            print(f"{f'{n // 1000}k transforms, {label}':28} {ours[n]:9.3f} {ref:9.3f} {ref / ours[n]:9.2f}")
        print(f"{'x4 transforms: 64k / 16k':28} {ours[64_000] / ours[16_000]:9.2f}")


if __name__ == "__main__":
    main()
