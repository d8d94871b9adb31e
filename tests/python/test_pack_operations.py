import base64
import json

import pytest
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from pack_fixtures import alias, concept, pack

TAG = b"marrowquill-semantic-pack-v0.3\n"


@pytest.fixture(scope="module")
def keys():
    key = Ed25519PrivateKey.generate()
    private = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption()).decode()
    public = key.public_key().public_bytes(serialization.Encoding.PEM,
                                           serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    return key, private, public


def message(mq, text):
    doc = json.loads(text)
    return TAG + (mq.compute_pack_hash(text) + "\n" + doc["pack_id"] + "\n" + doc["schema_version"] + "\n").encode()


def test_signature_verifies_under_cryptography(mq, keys):
    key, private, public = keys
    signed = mq.sign_pack(json.dumps(pack()), private)
    trust = json.loads(signed)["trust"]
    assert trust["signature_alg"] == "ed25519" and trust["signature_state"] == "signed"
    key.public_key().verify(base64.b64decode(trust["signature"]), message(mq, signed))
    assert mq.verify_pack_signature(signed, public) is True


def test_signature_made_by_cryptography_verifies(mq, keys):
    key, _, public = keys
    text = json.dumps(pack(pack_id="org/dom/1"))
    sig = base64.b64encode(key.sign(message(mq, text))).decode()
    doc = json.loads(text)
    doc["trust"]["signature"] = sig  # the state still says unsigned
    assert mq.verify_pack_signature(json.dumps(doc), public) is True
    doc["trust"]["signature"] = sig.rstrip("=")
    assert mq.verify_pack_signature(json.dumps(doc), public) is False


def test_keys_of_other_forms_are_refused(mq, keys):
    key, _, public = keys
    encrypted = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.BestAvailableEncryption(b"secret")).decode()
    openssh = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.OpenSSH,
                                serialization.NoEncryption()).decode()
    for pem in (encrypted, openssh, public, "", "garbage"):
        with pytest.raises(ValueError, match=r'^Signing error: KeyParseError\("PKCS#8 ASN\.1 error: ') as info:
            mq.sign_pack(json.dumps(pack()), pem)
        assert "BEGIN" not in str(info.value)
    assert mq.verify_pack_signature(json.dumps(pack()), openssh) is False


def build_input(**over):
    inp = {"org_id": "org1", "domain_id": "finance", "pack_version": "2.1.0", "meaning_version": "1.0",
           "approval": "candidate", "concepts": [concept("c1", "Net Revenue")], "relations": [], "metrics": [],
           "dimensions": [], "units": [], "aliases": [alias("Revenue", "revenue", "c1")], "mapping_rules": [],
           "review_records": [], "allow_first_approved_version": False, "source_graph_hash": ""}
    inp.update(over)
    return json.dumps(inp)


def test_build_output_reads_back(mq):
    text, findings = mq.build_semantic_pack(build_input())
    assert findings == []
    p = mq.SemanticPack.from_json(text)
    assert p.pack_id() == "org1/finance/2.1.0" and p.concept_count() == 1
    assert p.approval_state() is mq.ApprovalState.Candidate
    assert mq.validate_semantic_pack(text) == []
    text, findings = mq.build_semantic_pack(build_input(approval="approved", allow_first_approved_version=True))
    assert text == ""
    assert [json.loads(f)["code"] for f in findings] == ["unreviewed_concept"]
    with pytest.raises(ValueError, match="^Invalid build input JSON: missing field `source_graph_hash`"):
        mq.build_semantic_pack(json.dumps({k: v for k, v in json.loads(build_input()).items() if k != "source_graph_hash"}))


def test_graph_validation_result_reads_back(mq, keys):
    _, private, public = keys
    signed = mq.sign_pack(json.dumps(pack()), private)
    options = json.dumps({"mode": "strict", "require_signed_pack": True, "signing_public_key_pem": public})
    result = mq.SemanticValidationResult.from_json(mq.validate_graph_with_pack(signed, "model.qel", options))
    assert result.status() is mq.SemanticValidationStatus.Passed
    forged = json.loads(json.dumps(pack()))
    forged["trust"]["signature_state"] = "signed"
    blocked = mq.SemanticValidationResult.from_json(mq.validate_graph_with_pack(json.dumps(forged), "m", options))
    assert repr(blocked) == "<SemanticValidationResult(status=Blocked)>"
    assert json.loads(blocked.diagnostics_json())[0]["code"] == "pack_signature_invalid"


def test_diff_report(mq):
    old = json.dumps(pack(concepts=[concept("b", "B"), concept("a", "A")]))
    new = json.dumps(pack(concepts=[]))
    report = json.loads(mq.diff_packs(old, new))
    assert [e["subject_id"] for e in report["entries"]] == ["a", "b"]
    assert report["summary"]["breaking_count"] == 2
    with pytest.raises(ValueError, match="^Invalid old pack JSON: "):
        mq.diff_packs("x", "y")
    with pytest.raises(ValueError, match="^Invalid new pack JSON: "):
        mq.diff_packs(old, "y")


@pytest.mark.parametrize("call, param", [
    (lambda mq: mq.sign_pack("{}", b"k"), "private_key_pem"),
    (lambda mq: mq.verify_pack_signature(1, "k"), "pack_json"),
    (lambda mq: mq.diff_packs("{}", None), "new_json"),
    (lambda mq: mq.build_semantic_pack(b"{}"), "input_json"),
    (lambda mq: mq.validate_graph_with_pack("{}", 3, "{}"), "source"),
])
def test_non_text_arguments(mq, call, param):
    with pytest.raises(TypeError) as info:
        call(mq)
    assert info.value.__notes__ == [f"while processing '{param}'"]
