"""Forged keys and signatures, loose key texts, misspelt validation options,
and the fact-trust decisions that a hostile caller could otherwise bend:
derived freshness, facts from the future, blank evidence, the order of facts
on one path, and an unknown obligation that would allow."""
import base64
import copy
import datetime as dt
import hashlib
import json

import pytest
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519

from pack_fixtures import pack
from test_authority import CONFIG, KEY, PEM, REQUEST, config_with, dumps, rfc3339, sign
from test_pack_operations import TAG as PACK_TAG

# ------------------------------------------------------------ curve points

P = 2 ** 255 - 19
D = -121665 * pow(121666, -1, P) % P


def sqrt_mod(a):
    a %= P
    x = pow(a, (P + 3) // 8, P)
    if (x * x - a) % P:
        x = x * pow(2, (P - 1) // 4, P) % P
    return x if (x * x - a) % P == 0 else None


def add(a, b):
    (x1, y1), (x2, y2) = a, b
    t = D * x1 * x2 * y1 * y2 % P
    return ((x1 * y2 + x2 * y1) * pow(1 + t, -1, P) % P, (y1 * y2 + x1 * x2) * pow(1 - t, -1, P) % P)


def decode(key):
    """The point a 32-byte key names, or None; the y coordinate is reduced."""
    n = int.from_bytes(key, "little")
    y, sign_bit = (n & (2 ** 255 - 1)) % P, n >> 255
    x = sqrt_mod((y * y - 1) * pow(D * y * y + 1, -1, P))
    if x is None:
        return None
    return (P - x if x and (x & 1) != sign_bit else x, y)


def small_order_points():
    """The eight points whose eighth multiple is the identity, found from the
    curve equation: y = 1, y = -1, y = 0, and the y of the points that double
    to a point with y = 0 (x^2 = -y^2 on the curve)."""
    ys = {1, P - 1, 0}
    for root in (sqrt_mod(1 + D), P - sqrt_mod(1 + D)):
        y = sqrt_mod((root - 1) * pow(D, -1, P))
        if y is not None:
            ys |= {y, P - y}
    points = set()
    for y in ys:
        x = sqrt_mod((y * y - 1) * pow(D * y * y + 1, -1, P))
        if x is not None:
            points |= {(x, y), (-x % P, y)}
    return points


def times8(point):
    for _ in range(3):
        point = add(point, point)
    return point


def forging_keys():
    """Every encoding of a small-order point: each y with either sign bit,
    and y + p where that is still below 2^255, with either sign bit."""
    points = small_order_points()
    assert len(points) == 8 and all(times8(pt) == (0, 1) for pt in points)
    keys = set()
    for _, y in points:
        for n in (y, y + P):
            if n < 2 ** 255:
                keys |= {n.to_bytes(32, "little"), (n | 2 ** 255).to_bytes(32, "little")}
    for key in keys:
        assert times8(decode(key)) == (0, 1)
    return sorted(keys)


FORGING = forging_keys()
# Non-canonical encodings of points that are not of small order.
NON_CANONICAL = [n.to_bytes(32, "little") for n in (P + 2, P + 3, 2 ** 255 - 1, (P + 2) | 2 ** 255)]


def spki_pem(key):
    return ed25519.Ed25519PublicKey.from_public_bytes(key).public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode()


L = 2 ** 252 + 27742317777372353535851937790883648493


def order(point):
    n, q = 1, point
    while q != (0, 1):
        q, n = add(q, point), n + 1
    return n


def forge(key, message_of):
    """A signature that verifies under a small-order key without any secret:
    R = the key's point and S = 0 verify when (k + 1) A is the identity, k
    being the challenge hash. Tries messages until one has such a k (for the
    identity, the first does). Returns (i, signature)."""
    point = decode(key)
    r = (point[1] | (point[0] & 1) << 255).to_bytes(32, "little")
    for i in range(1000):
        message = message_of(i)
        k = int.from_bytes(hashlib.sha512(r + key + message).digest(), "little") % L
        if (k + 1) % order(point) == 0:
            signature = r + bytes(32)
            # The library verifies it: the refusal has to be ours.
            ed25519.Ed25519PublicKey.from_public_bytes(key).verify(signature, message)
            return i, signature
    raise AssertionError("no forgeable message found")


def times(n, point):
    result = (0, 1)
    while n:
        if n & 1:
            result = add(result, point)
        point, n = add(point, point), n >> 1
    return result


def encode(point):
    return (point[1] | (point[0] & 1) << 255).to_bytes(32, "little")


BASE = decode((4 * pow(5, -1, P) % P).to_bytes(32, "little"))
SECRET = int.from_bytes(hashlib.sha512(b"a secret scalar").digest(), "little") % L
# A key whose secret is known plus each point of small order but the
# identity, with that point's order.
MIXED = {encode(add(times(SECRET, BASE), t)): order(t) for t in small_order_points() if t != (0, 1)}


def sign_mixed(key, message_of):
    """A signature under a mixed-order key [SECRET]B + T that a verifier
    which does not multiply by the cofactor accepts: R = [r]B and
    S = r + k SECRET, for a message whose challenge k is a multiple of T's
    order, so that [k]T vanishes. Returns (i, signature)."""
    r = 12345
    big_r = encode(times(r, BASE))
    for i in range(1000):
        message = message_of(i)
        k = int.from_bytes(hashlib.sha512(big_r + key + message).digest(), "little") % L
        if k % MIXED[key] == 0:
            signature = big_r + ((r + k * SECRET) % L).to_bytes(32, "little")
            # The library verifies it: the refusal has to be ours.
            ed25519.Ed25519PublicKey.from_public_bytes(key).verify(signature, message)
            return i, signature
    raise AssertionError("no signable message found")


SIGNABLE = {**{key: forge for key in FORGING}, **{key: sign_mixed for key in MIXED}}


def test_the_forging_keys_are_every_encoding_of_the_eight_points():
    assert len(FORGING) == 14 and b"\x01" + bytes(31) in FORGING
    assert len({decode(k) for k in FORGING}) == 8


def pack_message(mq, doc):
    return PACK_TAG + (mq.compute_pack_hash(json.dumps(doc)) + "\n" + doc["pack_id"] + "\n" +
                       doc["schema_version"] + "\n").encode()


def test_the_mixed_order_keys_have_every_torsion_order():
    assert sorted(MIXED.values()) == [2, 4, 4, 8, 8, 8, 8]
    assert all(times(L, decode(key)) != (0, 1) for key in MIXED)


@pytest.mark.parametrize("key", FORGING + NON_CANONICAL + list(MIXED), ids=lambda k: k.hex())
def test_forging_keys_are_refused_for_packs(mq, key):
    if key in SIGNABLE:
        i, signature = SIGNABLE[key](key, lambda i: pack_message(mq, pack(pack_id=f"p{i}")))
        doc = pack(pack_id=f"p{i}")
    else:
        doc, signature = pack(), key + bytes(32)
    doc["trust"].update(signature=base64.b64encode(signature).decode(), signature_alg="ed25519",
                        signature_state="signed")
    text = json.dumps(doc)
    assert mq.verify_pack_signature(text, spki_pem(key)) is False
    options = json.dumps({"mode": "strict", "require_signed_pack": True, "signing_public_key_pem": spki_pem(key)})
    result = json.loads(mq.validate_graph_with_pack(text, "model.qel", options))
    assert result["status"] == "blocked"
    assert [d["code"] for d in result["diagnostics"]] == ["pack_signature_invalid"]


def source(sid, cls, paths, **over):
    return dict({"id": sid, "source_class": cls, "allowed_paths": paths, "evidence_required": False,
                 "signature_required": False, "max_response_latency_ms": 5}, **over)


def permission(pid, requires, when=None):
    p = {"policy_id": pid, "modality": "Permission", "priority": 1, "applies_to": {"action": "read"},
         "semantics_version": "1.0", "requires_fact": requires}
    if when is not None:
        p["when"] = when
    return p


def config(sources, policies, transforms=()):
    return config_with(fact_sources=list(sources), fact_transforms=list(transforms), authority_packs=[
        {"id": "k", "version": "1", "semantics_version": "1.0", "required_specificity_profile": "default",
         "hash": "kh", "policies": list(policies)}])


def decide(mq, cfg, facts):
    trace, record = mq.evaluate_authority(cfg, dumps(REQUEST), dumps(facts))
    return json.loads(trace), json.loads(record)["final_decision"]


CLEARANCE = [{"fact_path": "clearance", "allowed_source_classes": ["attested", "runtime_observed"]}]
SIGNED_ONLY = [dict(CLEARANCE[0], signature_required=True)]


def detail(key):
    if key in MIXED:
        return "public key is not in the prime-order subgroup"
    reduced = int.from_bytes(key, "little") & (2 ** 255 - 1) < P
    return "public key has small order" if reduced else "public key is not canonically encoded"


def fact_message(fact):
    return "\n".join(["marrowquill-fact/v1", fact["path"], json.dumps(fact["value"]), fact["source_id"],
                      rfc3339(fact["observed_at"])]).encode() + b"\n"


def clearance_fact(value):
    return {"path": "clearance", "value": value, "source_class": "attested", "source_id": "att",
            "observed_at": "2024-01-01T00:00:00Z"}


@pytest.mark.parametrize("key", FORGING + NON_CANONICAL + list(MIXED), ids=lambda k: k.hex())
def test_forging_keys_make_facts_untrusted(mq, key):
    cfg = config([source("att", "attested", ["clearance"], signature_required=True, public_key_pem=spki_pem(key))],
                 [permission("p", SIGNED_ONLY)])
    if key in SIGNABLE:
        i, signature = SIGNABLE[key](key, lambda i: fact_message(clearance_fact(i)))
        fact = clearance_fact(i)
    else:
        fact, signature = clearance_fact(0), key + bytes(32)
    fact["signature"] = base64.b64encode(signature).decode()
    trace, final = decide(mq, cfg, [fact])
    (decision,) = trace["fact_trust_decisions"]
    assert decision["trusted"] is False
    assert decision["reason"] == "invalid_signature: public key parse error: " + detail(key)
    assert final == "deny"


PRIVATE_PEM = KEY.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption()).decode()
OTHER_PEM = spki_pem(ed25519.Ed25519PrivateKey.from_private_bytes(bytes(range(1, 33))).public_key().public_bytes_raw())


@pytest.mark.parametrize("wrap,accepted", [
    (lambda pem: " \n\t" + pem + "\r\n \n", True),
    (lambda pem: "comment\n" + pem, False),
    (lambda pem: pem + "trailing text\n", False),
    (lambda pem: pem + OTHER_PEM, False),  # a key appended in a rotation
    (lambda pem: OTHER_PEM + pem, False),
])
def test_one_pem_block_with_only_white_space_around(mq, wrap, accepted):
    signed = mq.sign_pack(json.dumps(pack()), PRIVATE_PEM)
    assert mq.verify_pack_signature(signed, wrap(PEM)) is accepted
    if accepted:
        assert mq.sign_pack(json.dumps(pack()), wrap(PRIVATE_PEM)) == signed
    else:
        with pytest.raises(ValueError, match=r'^Signing error: KeyParseError\("PKCS#8 ASN\.1 error: not a PEM'):
            mq.sign_pack(json.dumps(pack()), wrap(PRIVATE_PEM))
    cfg = config([source("att", "attested", ["clearance"], signature_required=True, public_key_pem=wrap(PEM))],
                 [permission("p", SIGNED_ONLY)])
    fact = sign({"path": "clearance", "value": "high", "source_class": "attested", "source_id": "att",
                 "observed_at": "2024-01-01T00:00:00Z"})
    trace, final = decide(mq, cfg, [fact])
    reason = trace["fact_trust_decisions"][0]["reason"]
    assert (reason, final) == (("trusted", "allow") if accepted else
                               ("invalid_signature: public key parse error: not a PEM document", "deny"))


def der(tag, content):
    assert len(content) < 0x80
    return bytes([tag, len(content)]) + content


FRIENDLY_NAME = der(0x06, bytes.fromhex("2a864886f70d010914"))


def pkcs8_with_attributes(attributes):
    seed = KEY.private_bytes_raw()
    body = (der(0x02, b"\x00") + der(0x30, der(0x06, b"\x2b\x65\x70")) + der(0x04, der(0x04, seed)) +
            der(0xa0, attributes))
    return ("-----BEGIN PRIVATE KEY-----\n" + base64.b64encode(der(0x30, body)).decode() +
            "\n-----END PRIVATE KEY-----\n")


@pytest.mark.parametrize("attributes,detail", [
    (b"", None),
    (der(0x30, FRIENDLY_NAME + der(0x31, der(0x1e, "mq".encode("utf-16-be")))), None),
    (bytes.fromhex("ffffff"), "invalid DER length encoding"),
    (der(0x04, b""), "expected an attribute SEQUENCE"),
    (der(0x30, FRIENDLY_NAME), "unexpected end of DER data"),
    (der(0x30, FRIENDLY_NAME + der(0x31, b"")), "expected an attribute value"),
    (der(0x30, FRIENDLY_NAME + der(0x31, der(0x30, bytes.fromhex("ffffff")))), "unexpected end of DER data"),
], ids=["empty", "friendly-name", "ff-ff-ff", "not-a-sequence", "no-values", "empty-values", "bad-nested-value"])
def test_private_key_attributes_are_read(mq, attributes, detail):
    pem = pkcs8_with_attributes(attributes)
    text = json.dumps(pack())
    if detail is None:
        # A real reader takes the document too, and both give one signature.
        assert serialization.load_pem_private_key(pem.encode(), None).private_bytes_raw() == KEY.private_bytes_raw()
        assert mq.sign_pack(text, pem) == mq.sign_pack(text, PRIVATE_PEM)
        return
    with pytest.raises(ValueError) as info:
        mq.sign_pack(text, pem)
    assert str(info.value) == f'Signing error: KeyParseError("PKCS#8 ASN.1 error: {detail}")'


# ------------------------------------------------------------ options


@pytest.mark.parametrize("call", [
    lambda mq, options: mq.validate_graph_with_pack(json.dumps(pack()), "m", options),
    lambda mq, options: mq.resolve_concept("Net Revenue", json.dumps(pack()), options),
])
def test_a_misspelt_option_is_refused(mq, call):
    with pytest.raises(ValueError, match=r"^Invalid options JSON: unknown field `Require_Signed_Pack`, expected one "
                                         r"of `mode`, .*`require_signed_pack`"):
        call(mq, '{"Require_Signed_Pack": true}')
    # Spelt right, the gate is on and the unsigned pack is blocked.
    result = mq.validate_graph_with_pack(json.dumps(pack()), "m", '{"require_signed_pack": true}')
    assert json.loads(result)["status"] == "blocked"


# ------------------------------------------------------------ fact decisions

def at(delta):
    # Taken when the test runs, not when the module is collected: a slow
    # (sanitized) run reaches the tests minutes after collection.
    return (dt.datetime.now(dt.timezone.utc) + delta).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def observed_text(observed):
    return observed if isinstance(observed, str) else at(observed)


HR = source("hr", "system_of_record", ["employee."])
LEVEL = {"id": "level", "version": "1", "hash": "th", "output": {"fact_path": "level"},
         "inputs": [{"fact_path": "employee.grade", "source_classes": ["system_of_record"]}],
         "purity": copy.deepcopy(CONFIG["fact_transforms"][0]["purity"]), "determinism_tests": []}
HOUR = [3600, 0]


@pytest.mark.parametrize("observed,required_path,final", [
    (dt.timedelta(minutes=-10), "employee.grade", "allow"),
    (dt.timedelta(minutes=-10), "level", "allow"),
    ("2010-01-01T00:00:00Z", "employee.grade", "deny"),
    ("2010-01-01T00:00:00Z", "level", "deny"),  # a transform does not make an old fact fresh
])
def test_a_derived_fact_is_as_old_as_its_input(mq, observed, required_path, final):
    cfg = config([HR], [permission("p", [{"fact_path": required_path, "max_age": HOUR,
                                          "allowed_source_classes": ["system_of_record"]}])], [LEVEL])
    fact = {"path": "employee.grade", "value": 7, "source_class": "system_of_record", "source_id": "hr",
            "observed_at": observed_text(observed)}
    assert decide(mq, cfg, [fact])[1] == final


@pytest.mark.parametrize("observed,reason,final", [
    (dt.timedelta(minutes=4), "trusted", "allow"),
    (dt.timedelta(minutes=6), "future_fact", "deny"),
    ("2099-01-01T00:00:00Z", "future_fact", "deny"),
])
def test_facts_from_the_future_are_not_trusted(mq, observed, reason, final):
    cfg = config([HR], [permission("p", [{"fact_path": "employee.grade", "max_age": HOUR,
                                          "allowed_source_classes": ["system_of_record"]}])])
    fact = {"path": "employee.grade", "value": 7, "source_class": "system_of_record", "source_id": "hr",
            "observed_at": observed_text(observed)}
    trace, got = decide(mq, cfg, [fact])
    assert (trace["fact_trust_decisions"][0]["reason"], got) == (reason, final)


@pytest.mark.parametrize("evidence,trusted", [
    (None, False), ("", False), ("   ", False), ("\t\n\u3000\u00a0", False), ("ticket-7", True), (" x ", True),
])
def test_blank_evidence_is_no_evidence(mq, evidence, trusted):
    fact = {"path": "employee.grade", "value": 7, "source_class": "system_of_record", "source_id": "hr",
            "observed_at": at(dt.timedelta(0))}
    if evidence is not None:
        fact["evidence_ref"] = evidence
    requirement = {"fact_path": "employee.grade", "allowed_source_classes": ["system_of_record"]}
    # Demanded by the source: the verdict; demanded by a requirement: unmet.
    by_source = config([dict(HR, evidence_required=True)], [permission("p", [requirement])])
    trace, final = decide(mq, by_source, [fact])
    (decision,) = trace["fact_trust_decisions"]
    assert decision["reason"] == ("trusted" if trusted else "missing_evidence_ref")
    assert final == ("allow" if trusted else "deny")
    by_requirement = config([HR], [permission("p", [dict(requirement, evidence_ref_required=True)])])
    assert decide(mq, by_requirement, [fact])[1] == ("allow" if trusted else "deny")


ATT = source("att", "attested", ["clearance"], public_key_pem=PEM)
OBS = source("obs", "runtime_observed", ["clearance"])
ATT2 = source("att2", "attested", ["clearance"])


def clearance(value, sid, cls, signed=False):
    f = {"path": "clearance", "value": value, "source_class": cls, "source_id": sid,
         "observed_at": at(dt.timedelta(0))}
    return sign(f) if signed else f


@pytest.mark.parametrize("facts,final", [
    # A signed attested "low" against an unsigned runtime observation "high":
    # the signed fact decides whichever comes first.
    ([clearance("low", "att", "attested", True), clearance("high", "obs", "runtime_observed")], "not_applicable"),
    ([clearance("high", "obs", "runtime_observed"), clearance("low", "att", "attested", True)], "not_applicable"),
    # A verified signature outranks a stronger class without one.
    ([clearance("high", "obs", "runtime_observed"), clearance("low", "att2", "attested")], "not_applicable"),
    ([clearance("low", "att2", "attested"), clearance("high", "obs", "runtime_observed")], "not_applicable"),
    # Equally strong: the later fact replaces the earlier.
    ([clearance("low", "att2", "attested"), clearance("high", "att", "attested")], "allow"),
    ([clearance("high", "att2", "attested"), clearance("low", "att", "attested")], "not_applicable"),
])
def test_the_strongest_fact_on_a_path_decides(mq, facts, final):
    cfg = config([ATT, OBS, ATT2], [permission("p", CLEARANCE, when={"clearance": "high"})])
    trace, got = decide(mq, cfg, facts)
    assert all(d["trusted"] for d in trace["fact_trust_decisions"])
    assert got == final


def test_an_unknown_obligation_may_not_allow(mq):
    defaults = dict(CONFIG["unknown_handling"], obligation={"default": "allow"})
    env = mq.AuthorityEnvironment(config_with(unknown_handling=defaults))
    with pytest.raises(ValueError, match=r"^Validation error: \[InvalidAuthorityEnvironment\] Unknown obligation "
                                         r"must not default to Allow$"):
        env.validate()
    with pytest.raises(ValueError, match=r"Unknown obligation must not default to Allow"):
        mq.evaluate_authority(config_with(unknown_handling=defaults), dumps(REQUEST))
