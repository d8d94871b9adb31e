"""Whole decisions on a drawn sweep, held to outputs recorded before the
indexes of allowed paths, tied specificity and facts by class were
replaced: every trace, decision record and error text, byte for byte
(fresh ids and clock readings masked). The draws favour what those indexes
decide: allowed paths of "a", "b" and "." sharing prefixes, policies tied
on modality and priority with scores over repeated and nested dimensions,
and several facts of different classes on one path.

Run as a script with --record to write the recording from a build whose
decisions are the reference."""
import datetime as dt
import hashlib
import json
import pathlib
import random
import re
import sys

import pytest

RECORDING = pathlib.Path(__file__).parent / "data" / "authority_sweep.json"
CASES = 3000

CLASSES = ["system_of_record", "attested", "manual_approval", "runtime_observed", "derived", "caller_supplied",
           "unknown_source"]
PATHS = ["a", "b", "a.b", "a.b.a", "ab", "a.", ".a", "b.a", ""]
DIMENSIONS = ["resource", "actor", "condition", "action", "tenant", "resource.a", "actor.x", "a"]
APPLIES_KEYS = ["action", "resource.type", "resource.a", "resource.a.b", "actor.x.y", "actor", "tenant",
                "condition", "condition.z", "a", "a.b"]
TIMES = ["2024-01-01T00:00:00Z", "2024-01-01T00:00:00.5Z", "2100-01-01T00:00:00Z"]
PURE = {"network_access": False, "filesystem_access": False, "clock_access": False, "random_access": False,
        "side_effects": False, "global_state_access": False}


def dumps(v):
    return json.dumps(v, separators=(",", ":"))


def text(rng, alphabet, most):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, most)))


def draw_path(rng):
    return rng.choice(PATHS) if rng.random() < 0.7 else text(rng, "ab.", 4)


def draw_requirement(rng, classes):
    # Mostly the classes of the configured sources, in any order, so that
    # facts of several classes on one path meet one requirement.
    q = {"fact_path": "a" if rng.random() < 0.3 else draw_path(rng),
         "allowed_source_classes": [rng.choice(classes if rng.random() < 0.8 else CLASSES)
                                    for _ in range(rng.randint(0, 3))]}
    if rng.random() < 0.2:
        q["allowed_source_ids"] = [rng.choice(["s0", "s1", "s2", "caller", "t@1"])]
    if rng.random() < 0.2:
        q["minimum_confidence"] = rng.choice([0.5, 0.9])
    if rng.random() < 0.15:
        q["evidence_ref_required"] = True
    if rng.random() < 0.1:
        q["signature_required"] = True
    if rng.random() < 0.2:
        q["max_age"] = rng.choice([[60, 0], [10 ** 12, 0]])
    if rng.random() < 0.15:
        q["derived_from_source"] = [rng.choice(CLASSES) for _ in range(rng.randint(0, 2))]
    return q


def draw_policy(rng, i, classes):
    modality = rng.choice(["Permission", "Permission", "Prohibition", "Obligation", "Override"])
    applies = {}
    for _ in range(rng.randint(0, 4)):
        applies[rng.choice(APPLIES_KEYS)] = rng.choice([None, None, None, "read", "doc", "x"])
    p = {"policy_id": f"p{i}", "modality": modality, "priority": rng.choice([0, 1, 1, 1]), "applies_to": applies,
         "semantics_version": "1.0"}
    if rng.random() < 0.4:
        p["when"] = {draw_path(rng): rng.choice([1, "v", None, {"__neq": 1}, {"__neq": "v"}])
                     for _ in range(rng.randint(0, 2))}
    if rng.random() < 0.5:
        p["requires_fact"] = [draw_requirement(rng, classes) for _ in range(rng.randint(1, 3))]
    if "requires_fact" in p and rng.random() < 0.5:
        # A condition on a required path reads the first fact that meets a
        # requirement there.
        p.setdefault("when", {})[p["requires_fact"][0]["fact_path"]] = rng.choice([1, "v", {"__neq": 1}])
    if modality == "Override":
        p["override_spec"] = {"permits": "x"}
    if modality == "Obligation" and rng.random() < 0.5:
        p["obligation_spec"] = {"action": "notify"}
    return p


def draw_config(rng):
    # Sources of different classes, often allowing the same paths.
    sources = [{"id": f"s{k}", "source_class": source_class,
                "allowed_paths": [rng.choice(["a", "a", "b", "a.", ""]) if rng.random() < 0.6 else text(rng, "ab.", 3)
                                  for _ in range(rng.randint(1, 5))],
                "evidence_required": rng.random() < 0.2, "signature_required": False,
                "max_response_latency_ms": 5}
               for k, source_class in enumerate(rng.sample(CLASSES[:5], rng.randint(1, 3)))]
    classes = [s["source_class"] for s in sources] + ["caller_supplied", "derived"]
    transforms = []
    if rng.random() < 0.3:
        transforms.append({"id": "t", "version": "1", "hash": "th",
                           "inputs": [{"fact_path": draw_path(rng), "source_classes": []}
                                      for _ in range(rng.randint(1, 2))],
                           "output": {"fact_path": draw_path(rng)}, "purity": PURE, "determinism_tests": []})
    no_allow = ["deny", "escalate", "not_applicable", "reject"]
    return {
        "resolver_semantics_version": "1.0",
        "specificity_profile": {"id": "default", "hash": "h", "scoring_rules": {},
                                "dimensions": [rng.choice(DIMENSIONS) for _ in range(rng.randint(0, 5))]},
        "unknown_handling": {"permission": {"default": rng.choice(no_allow)},
                             "prohibition": {"default": rng.choice(no_allow)},
                             "obligation": {"default": rng.choice(no_allow)},
                             "override_": {"default": rng.choice(no_allow)}},
        "fact_sources": sources, "fact_transforms": transforms,
        "authority_packs": [{"id": "k", "version": "1", "semantics_version": "1.0",
                             "required_specificity_profile": "default", "hash": "h",
                             "policies": [draw_policy(rng, i, classes) for i in range(rng.randint(1, 8))]}],
        "strict_mode": rng.random() < 0.2, "compatibility_lowering_version": "1", "resolver_version": "r1",
    }


def draw_request(rng):
    request = {"request_id": "r", "actor": {"id": "u"}, "operation": "read", "resource": {"type": "doc"},
               "requested_at": "2024-01-01T00:00:00Z"}
    if rng.random() < 0.3:
        request["metadata"] = {"tenant": "x"}
    context = {}
    for _ in range(rng.randint(0, 3)):
        context[rng.choice(["a", "b", "ab", "c"])] = rng.choice([1, "v", None, {"b": 1}, {"b": {"a": "v"}}])
    request["context"] = context
    return request


def draw_facts(rng, sources, focus):
    # Mostly of their source's class, so that several trusted facts of
    # different classes meet on one path.
    classes = {s["id"]: s["source_class"] for s in sources}
    facts = []
    for _ in range(rng.randint(0, 8)):
        source = rng.choice(list(classes) * 3 + ["s2", "ghost"])
        claimed = classes.get(source) if rng.random() < 0.7 else None
        f = {"path": "a" if rng.random() < focus else draw_path(rng), "value": rng.choice([1, "v", None, [1]]),
             "source_class": claimed or rng.choice(CLASSES), "source_id": source,
             "observed_at": rng.choice(TIMES[:2])}
        if rng.random() < 0.3:
            f["confidence"] = rng.choice([0.4, 0.95])
        if rng.random() < 0.2:
            f["evidence_ref"] = rng.choice(["e", ""])
        if rng.random() < 0.15:
            f["expires_at"] = rng.choice(["2001-01-01T00:00:00Z", TIMES[2]])
        if rng.random() < 0.1:
            f["signature"] = "c2ln"
        facts.append(f)
    return facts


def draw_case(index):
    rng = random.Random(index)
    config = draw_config(rng)
    focus = 0.4
    if rng.random() < 0.4:
        # Every source allows "a", and most facts stand there.
        focus = 0.85
        for source in config["fact_sources"]:
            source["allowed_paths"].append("a")
    return config, draw_request(rng), draw_facts(rng, config["fact_sources"], focus)


UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
FRESH_TIME = re.compile(r"(?!2001-|2024-|2100-)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)")


def decide(mq, case):
    """The evaluation's whole output, with fresh ids and clock readings masked."""
    config, request, facts = case
    try:
        trace, record = mq.evaluate_authority(dumps(config), dumps(request), dumps(facts))
        out = trace + "\n" + record
    except ValueError as e:
        out = "error: " + str(e)
    return FRESH_TIME.sub("NOW", UUID.sub("ID", out))


def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()[:20]


def summary(text):
    if text.startswith("error: "):
        return text[:120]
    return json.loads(text.split("\n")[1]).get("reason_code", "")


def test_the_sweep_covers_what_the_indexes_decide(mq):
    # The draws reach every outcome they are meant to stress.
    outcomes = [summary(decide(mq, draw_case(i))) for i in range(300)]
    assert any(o.startswith("escalated_by_") and "," in o for o in outcomes)
    assert any("SpecificityConflict" in o for o in outcomes)
    assert any(o.startswith("allowed_by_") for o in outcomes)
    assert any(o.startswith("denied_by_") for o in outcomes)
    assert "no_applicable_policy_after_evaluation" in outcomes


def test_every_decision_is_as_recorded(mq):
    recorded = json.loads(RECORDING.read_text())
    assert len(recorded) == CASES
    differ = []
    for i, (want, want_summary) in enumerate(recorded):
        got = decide(mq, draw_case(i))
        if digest(got) != want:
            differ.append((i, want_summary, summary(got)))
    assert not differ, differ[:10]


if __name__ == "__main__" and sys.argv[1:] == ["--record"]:
    import marrowquill
    rows = []
    for i in range(CASES):
        out = decide(marrowquill, draw_case(i))
        rows.append([digest(out), summary(out)])
    RECORDING.write_text("[\n" + ",\n".join(json.dumps(row) for row in rows) + "\n]\n")
    print(f"recorded {len(rows)} cases at {dt.datetime.now(dt.timezone.utc).isoformat()}")
