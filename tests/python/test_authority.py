"""AuthorityEnvironment and evaluate_authority: failures and their prefixes,
signed facts checked with a key made here, and a differential test against a
reference resolver written from the decision rules."""
import base64
import copy
import datetime as dt
import json
import pathlib

import pytest
import xxhash
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519
from hypothesis import HealthCheck, given, settings, strategies as st

import authority_reference as ref

CONFIG = json.loads((pathlib.Path(__file__).parent / "data" / "authority_config.json").read_text())
REQUEST = {"request_id": "r1", "actor": {"id": "u"}, "operation": "read", "resource": {"type": "doc"},
           "requested_at": "2024-01-01T00:00:00Z"}


def dumps(v):
    return json.dumps(v, separators=(",", ":"))


def config_with(**changes):
    c = copy.deepcopy(CONFIG)
    c.update(changes)
    return dumps(c)


IMPURE = copy.deepcopy(CONFIG["fact_transforms"][0])
IMPURE["purity"]["clock_access"] = True


@pytest.mark.parametrize("make,prefix", [
    (lambda mq: mq.AuthorityEnvironment("{"), "Invalid config JSON: EOF while parsing an object at line 1 column 1"),
    (lambda mq: mq.AuthorityEnvironment(config_with(fact_transforms=[IMPURE])),
     "Authority error: [InvalidTransform] Transform 'level' invalid: Transform must be pure"),
    (lambda mq: mq.AuthorityEnvironment(config_with(fact_sources=[dict(CONFIG["fact_sources"][0], allowed_paths=[])]))
     .validate(), "Validation error: [InvalidFactSourceError] Source 'hr' must declare allowed_paths"),
    (lambda mq: mq.AuthorityEnvironment(dumps(CONFIG)).evaluate(dumps(REQUEST)),
     "Evaluation error: [InvalidAuthorityEnvironment] Environment not validated. Call validate() first."),
    (lambda mq: validated(mq).evaluate("[]"),
     "Invalid request JSON: invalid length 0, expected struct AuthorityRequest with 9 elements at line 1 column 2"),
    (lambda mq: validated(mq).evaluate(dumps(REQUEST), "{}"),
     "Invalid facts JSON: invalid type: map, expected a sequence at line 1 column 0"),
    (lambda mq: validated(mq).evaluate(dumps(dict(REQUEST, request_id=""))),
     "Evaluation error: [InvalidRequest] request_id is required"),
    (lambda mq: mq.evaluate_authority("", dumps(REQUEST)), "Invalid config: EOF while parsing a value at line 1 column 0"),
    (lambda mq: mq.evaluate_authority(config_with(compatibility_lowering_version=" "), dumps(REQUEST)),
     "Environment error: [InvalidAuthorityEnvironment] Compatibility lowering version is required"),
    (lambda mq: mq.evaluate_authority(config_with(unknown_handling=dict(CONFIG["unknown_handling"], permission={"default": "allow"})), "not json"),
     "Validation error: [InvalidAuthorityEnvironment] Unknown permission must not default to Allow"),
    (lambda mq: mq.evaluate_authority(dumps(CONFIG), "not json"), "Invalid request: expected ident at line 1 column 2"),
    (lambda mq: mq.evaluate_authority(dumps(CONFIG), dumps(REQUEST), "[1]"),
     "Invalid facts: invalid type: integer `1`, expected struct FactEnvelope at line 1 column 2"),
    (lambda mq: mq.evaluate_authority(dumps(CONFIG), dumps(dict(REQUEST, resource={}))),
     "Evaluation error: [InvalidRequest] resource must include at least id or type"),
])
def test_failure_prefixes(mq, make, prefix):
    with pytest.raises(ValueError) as e:
        make(mq)
    assert str(e.value).startswith(prefix), str(e.value)


def validated(mq, config=None):
    env = mq.AuthorityEnvironment(config or dumps(CONFIG))
    assert env.validate() is None
    return env


def test_facts_none_is_a_type_error(mq):
    env = validated(mq)
    with pytest.raises(TypeError):
        env.evaluate(dumps(REQUEST), None)
    with pytest.raises(TypeError):
        mq.evaluate_authority(dumps(CONFIG), dumps(REQUEST), None)
    assert env.evaluate(dumps(REQUEST))[1] and env.evaluate(dumps(REQUEST), facts_json="[]")[1]


def test_repr_and_docstrings(mq):
    env = mq.AuthorityEnvironment(dumps(CONFIG))
    assert repr(env) == "<Py AuthorityEnvironment>"
    assert mq.AuthorityEnvironment.__text_signature__ == "(config_json)"
    assert mq.AuthorityEnvironment.validate.__text_signature__ == "($self)"
    assert mq.AuthorityEnvironment.evaluate.__text_signature__ == '($self, request_json, facts_json="[]")'
    assert mq.evaluate_authority.__text_signature__ == '(config_json, request_json, facts_json="[]")'


def test_two_evaluations_differ_only_in_fresh_values(mq):
    env = validated(mq)
    request = dumps(dict(REQUEST, context={"employee": {"grade": 3}}))
    (t1, d1), (t2, d2) = env.evaluate(request), env.evaluate(request)
    a, b = json.loads(t1), json.loads(t2)
    assert a["decision_id"] != b["decision_id"]
    assert {k for k in a if a[k] != b[k]} <= {"decision_id", "created_at"}
    r1, r2 = json.loads(d1), json.loads(d2)
    assert r1["trace_ref"] == r1["decision_id"] == a["decision_id"]
    assert {k for k in r1 if r1[k] != r2[k]} == {"decision_id", "trace_ref"}
    assert "operator_action_hint" not in r1
    assert t1 == dumps(a) and d1 == dumps(r1)  # compact


# ------------------------------------------------------------ signed facts

KEY = ed25519.Ed25519PrivateKey.from_private_bytes(bytes(range(32)))
PEM = KEY.public_key().public_bytes(serialization.Encoding.PEM,
                                    serialization.PublicFormat.SubjectPublicKeyInfo).decode()


def rfc3339(text):
    """The observation time as the signed message writes it."""
    t = dt.datetime.fromisoformat(text.replace("Z", "+00:00")).astimezone(dt.timezone.utc)
    base = t.strftime("%Y-%m-%dT%H:%M:%S")
    micro = t.microsecond
    if micro:
        frac = f"{micro:06d}"
        base += "." + (frac[:3] if frac.endswith("000") else frac)
    return base + "+00:00"


def sign(fact):
    message = "\n".join(["marrowquill-fact/v1", fact["path"],
                         json.dumps(fact["value"], separators=(",", ":"), sort_keys=True, ensure_ascii=False),
                         fact["source_id"], rfc3339(fact["observed_at"])]) + "\n"
    return dict(fact, signature=base64.b64encode(KEY.sign(message.encode())).decode())


SIGNED_CONFIG = config_with(fact_sources=[
    {"id": s, "source_class": "attested", "allowed_paths": ["clearance", "badge"], "evidence_required": False,
     "signature_required": True, "max_response_latency_ms": 5, "public_key_pem": PEM} for s in ("att", "att2")])
FACT = {"path": "clearance", "value": {"level": "high", "areas": [1, 2]}, "source_class": "attested",
        "source_id": "att", "observed_at": "2024-01-02T00:00:00.12+02:00"}


@pytest.mark.parametrize("change,reason", [
    ({}, "trusted"),
    ({"path": "badge"}, "invalid_signature: signature does not verify"),
    ({"value": {"level": "low", "areas": [1, 2]}}, "invalid_signature: signature does not verify"),
    ({"source_id": "att2"}, "invalid_signature: signature does not verify"),
    ({"observed_at": "2024-01-02T00:00:00.13+02:00"}, "invalid_signature: signature does not verify"),
    ({"observed_at": "2024-01-01T22:00:00.120Z"}, "trusted"),
])
def test_signed_fact(mq, change, reason):
    fact = dict(sign(FACT), **change)
    trace, _ = mq.evaluate_authority(SIGNED_CONFIG, dumps(REQUEST), dumps([fact]))
    (decision,) = json.loads(trace)["fact_trust_decisions"]
    assert decision["reason"] == reason
    assert decision["trusted"] is (reason == "trusted")


def test_trace_hashes_recompute(mq):
    request = dict(REQUEST, resource={"type": "doc", "id": "d", "zone": "b", "area": {"x": 1}})
    trace = json.loads(mq.evaluate_authority(dumps(CONFIG), dumps(request))[0])
    h = lambda s: xxhash.xxh64(s.encode(), seed=0).hexdigest()
    assert trace["ir_hash"] == h(dumps(trace["candidate_policies"]))
    assert trace["resolver_semantics_hash"] == h(CONFIG["resolver_semantics_version"])
    assert trace["unknown_handling_config_hash"] == h(dumps(CONFIG["unknown_handling"]))
    resource = '{"id":"d","type":"doc","area":{"x":1},"zone":"b"}'
    assert trace["action_request_hash"] == h(f"r1:u:read:{resource}")


# ------------------------------------------------------------ differential

SOURCE = {"id": "att", "source_class": "attested", "allowed_paths": ["f1", "f2", "k1", "k2"],
          "evidence_required": False, "signature_required": False, "max_response_latency_ms": 5}
OBSERVER = dict(SOURCE, id="obs", source_class="runtime_observed")
VALUES = st.sampled_from([1, 2, "a", None, True])


@st.composite
def requirement(draw):
    r = {"fact_path": draw(st.sampled_from(["f1", "f2", "k1"])),
         "allowed_source_classes": draw(st.lists(st.sampled_from(["caller_supplied", "attested", "runtime_observed",
                                                                  "derived"]), unique=True))}
    if draw(st.booleans()):
        r["minimum_confidence"] = draw(st.sampled_from([0.5, 0.9]))
    if draw(st.booleans()):
        r["max_age"] = draw(st.sampled_from([[60, 0], [10 ** 12, 0]]))
    if draw(st.integers(0, 5)) == 0:
        r["allowed_source_ids"] = [draw(st.sampled_from(["att", "obs", "caller"]))]
    return r


@st.composite
def policy(draw, i):
    modality = draw(st.sampled_from(["Permission", "Prohibition", "Obligation", "Override"]))
    p = {"policy_id": f"p{i}", "modality": modality, "priority": draw(st.integers(-1, 1)),
         "applies_to": draw(st.dictionaries(st.sampled_from(["action", "resource.type", "tenant", "actor.role"]),
                                            st.sampled_from(["read", "doc", "a", None]), max_size=2)),
         "semantics_version": "1.0"}
    if draw(st.booleans()):
        p["when"] = draw(st.dictionaries(st.sampled_from(["k1", "k2", "f1"]),
                                         st.one_of(VALUES, st.builds(lambda v: {"__neq": v}, VALUES)), max_size=2))
    if draw(st.booleans()):
        p["requires_fact"] = draw(st.lists(requirement(), max_size=2))
    if modality == "Override":
        p["override_spec"] = {"permits": "x"}
    if modality == "Obligation" and draw(st.booleans()):
        p["obligation_spec"] = {"action": "notify"}
    return p


@st.composite
def environment(draw):
    n = draw(st.integers(1, 5))
    policies = [draw(policy(i)) for i in range(n)]
    no_allow = st.sampled_from(["deny", "escalate", "not_applicable", "reject"])
    return dict(copy.deepcopy(CONFIG), fact_sources=[SOURCE, OBSERVER], fact_transforms=[],
                authority_packs=[{"id": "k", "version": "1", "semantics_version": "1.0",
                                  "required_specificity_profile": "default", "hash": "h", "policies": policies}],
                strict_mode=draw(st.booleans()),
                specificity_profile={"id": "default", "hash": "h", "scoring_rules": None,
                                     "dimensions": draw(st.lists(st.sampled_from(["action", "resource", "condition",
                                                                                  "tenant"]), max_size=3))},
                unknown_handling={"permission": {"default": draw(no_allow)},
                                  "prohibition": {"default": draw(no_allow)},
                                  "obligation": {"default": draw(st.sampled_from(["deny", "escalate", "not_applicable"]))},
                                  "override_": {"default": draw(no_allow)}})


@st.composite
def request_and_facts(draw):
    request = {"request_id": "r", "actor": {"id": "u"}, "operation": draw(st.sampled_from(["read", "write"])),
               "resource": {"type": draw(st.sampled_from(["doc", "img"]))}, "requested_at": "2024-01-01T00:00:00Z"}
    if draw(st.booleans()):
        request["actor"]["role"] = "a"
    if draw(st.booleans()):
        request["metadata"] = {"tenant": draw(st.sampled_from(["a", "b"]))}
    request["context"] = draw(st.dictionaries(st.sampled_from(["k1", "k2", "f1"]), VALUES, max_size=3))
    facts = []
    for _ in range(draw(st.integers(0, 3))):
        f = {"path": draw(st.sampled_from(["f1", "f2", "k1", "k2", "zz"])), "value": draw(VALUES),
             "source_class": draw(st.sampled_from(["attested", "attested", "runtime_observed"])),
             "source_id": draw(st.sampled_from(["att", "att", "obs", "ghost"])),
             "observed_at": draw(st.sampled_from(["2024-01-01T00:00:00Z", NOW_TEXT]))}
        if draw(st.booleans()):
            f["confidence"] = draw(st.sampled_from([0.4, 0.95]))
        if draw(st.integers(0, 3)) == 0:
            f["expires_at"] = "2001-01-01T00:00:00Z"
        facts.append(f)
    return request, facts


NOW_TEXT = dt.datetime.now(dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
COMPARED = ["final_decision", "candidate_policies", "applicable_policies", "incomparable_policies",
            "conflict_resolution_steps", "unknown_decisions"]


def engine(mq, config, request, facts):
    try:
        trace, record = mq.evaluate_authority(dumps(config), dumps(request), dumps(facts))
    except ValueError as e:
        return ("error", str(e).removeprefix("Evaluation error: "))
    t, r = json.loads(trace), json.loads(record)
    return dict({k: t[k] for k in COMPARED}, reason_code=r["reason_code"])


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(config=environment(), inputs=request_and_facts())
def test_matches_the_reference_resolver(mq, config, inputs):
    request, facts = inputs
    expected = ref.resolve(config, request, facts, dt.datetime.now(dt.timezone.utc))
    got = engine(mq, config, request, facts)
    if isinstance(expected, dict):
        expected = {k: expected[k] for k in COMPARED + ["reason_code"]}
    assert got == expected


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(config=environment(), inputs=request_and_facts(), extra=st.sampled_from([
    {"source_id": "ghost"}, {"source_class": "runtime_observed"}, {"path": "elsewhere"},
    {"expires_at": "2001-01-01T00:00:00Z"}]), value=VALUES, path=st.sampled_from(["f1", "k1"]))
def test_untrusted_facts_change_nothing(mq, config, inputs, extra, value, path):
    request, facts = inputs
    before = engine(mq, config, request, facts)
    bad = dict({"path": path, "value": value, "source_class": "attested", "source_id": "att",
                "observed_at": NOW_TEXT}, **extra)
    after = engine(mq, config, request, facts + [bad])
    if isinstance(before, dict):
        keep = ["final_decision", "reason_code", "applicable_policies"]
        assert {k: after[k] for k in keep} == {k: before[k] for k in keep}
    else:
        assert after == before


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(config=environment(), inputs=request_and_facts())
def test_an_applicable_prohibition_without_override_never_allows(mq, config, inputs):
    request, facts = inputs
    got = engine(mq, config, request, facts)
    if not isinstance(got, dict):
        return
    modality = {p["policy_id"]: p["modality"] for p in config["authority_packs"][0]["policies"]}
    kinds = {modality[p] for p in got["applicable_policies"]}
    if "Prohibition" in kinds and "Override" not in kinds:
        assert got["final_decision"] != "allow"


# ------------------------------------------------------------ the caller's context beside a derived fact

def level_config(requirement):
    deny = {"policy_id": "deny-level-3", "modality": "Prohibition", "priority": 10, "applies_to": {},
            "when": {"level": 3}, "semantics_version": "1.0"}
    if requirement is not None:
        deny["requires_fact"] = [{"fact_path": "level", "allowed_source_classes": requirement}]
    ok = {"policy_id": "ok", "modality": "Permission", "priority": 1, "applies_to": {}, "semantics_version": "1.0"}
    transform = dict(CONFIG["fact_transforms"][0], id="lvl", inputs=[{"fact_path": "employee.grade",
                                                                      "source_classes": ["system_of_record"]}],
                     output={"fact_path": "level"})
    return config_with(fact_sources=[CONFIG["fact_sources"][0]], fact_transforms=[transform],
                       authority_packs=[dict(CONFIG["authority_packs"][0], policies=[deny, ok])])


GRADE_3 = {"path": "employee.grade", "value": 3, "source_class": "system_of_record", "source_id": "hr",
           "observed_at": NOW_TEXT}


# The derived fact's effective class is its input's, system_of_record; a requirement naming "derived" is not met
# by it and leaves the prohibition to unknown handling (deny), unless a caller fact could stand in.
@pytest.mark.parametrize("requirement", [None, ["caller_supplied", "system_of_record"], ["caller_supplied", "derived"]],
                         ids=["no requirement", "caller or effective class", "caller or derived"])
@pytest.mark.parametrize("context,facts,decision", [
    (None, [GRADE_3], "deny"),
    ({"level": 0}, [GRADE_3], "deny"),
    ({"level": 0, "employee": {"grade": 0}}, [GRADE_3], "deny"),
    # Without a derived fact the caller's context still decides.
    ({"level": 0}, [], "allow"),
    ({"level": 3}, [], "deny"),
])
def test_a_context_never_shadows_a_derived_fact(mq, requirement, context, facts, decision):
    request = dict(REQUEST, context=context) if context is not None else REQUEST
    trace, record = mq.evaluate_authority(level_config(requirement), dumps(request), dumps(facts))
    assert json.loads(record)["final_decision"] == decision
    envelopes = json.loads(trace)["fact_envelopes"]
    if facts:
        assert [e["source_id"] for e in envelopes if e["path"] == "level"] == ["lvl@1"]


EVIDENCE_CONFIG = config_with(fact_sources=[
    {"id": "ev", "source_class": "attested", "allowed_paths": ["clearance"], "evidence_required": True,
     "signature_required": False, "max_response_latency_ms": 5}])


@pytest.mark.parametrize("evidence,trusted", [
    ("\x00", False), ("\u200b", False), ("\u2060", False), ("\ufeff", False), ("\x1c", False),
    ("\u00ad", False), ("\U000e0020", False), (" \u200b\t\ufeff\n", False), ("", False),
    ("ticket-7", True), ("\u200bticket-7", True), ("\u0600", True), ("\u2728", True),
])
def test_an_evidence_ref_that_renders_as_nothing_is_missing(mq, evidence, trusted):
    fact = {"path": "clearance", "value": "high", "source_class": "attested", "source_id": "ev",
            "observed_at": NOW_TEXT, "evidence_ref": evidence}
    trace, _ = mq.evaluate_authority(EVIDENCE_CONFIG, dumps(REQUEST), dumps([fact]))
    (decision,) = json.loads(trace)["fact_trust_decisions"]
    assert decision["trusted"] is trusted
    assert ref.has_evidence(fact) is trusted
    if trusted:
        assert decision["reason"] == "trusted" and decision["evidence_ref"] == evidence
    else:
        assert decision["reason"] == "missing_evidence_ref" and "evidence_ref" not in decision
