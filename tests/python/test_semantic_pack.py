import json

import pytest
from hypothesis import given, settings, strategies as st

from pack_fixtures import alias, concept, pack, python_pack_hash


def rich_pack():
    c = concept("c2", "Gross Margin", examples=["zeta", "Alpha", "beta"], counterexamples=["b", "a"],
                extra_member={"anything": [1, 2.5, None]})
    return pack(
        concepts=[concept("c1", "Net Revenue"), c],
        aliases=[alias("Rev", "rev", "c1", "blocked"), alias("Rev", "rev", "c1", "approved")],
        trust={"approval_state": "approved", "signature_state": "signed", "signed_by": "ops",
               "signature_alg": "ed25519", "signature": "AAAA"},
        metrics=[{"id": "m1", "name": "M", "unit_id": None}],
        unknown_top={"x": 1},
    )


def test_hash_agrees_with_an_independent_computation(mq):
    text = json.dumps(rich_pack(), indent=2)
    h = mq.compute_pack_hash(text)
    assert h == mq.SemanticPack.from_json(text).pack_content_hash()
    assert h == python_pack_hash(text)
    again = mq.SemanticPack.from_json(mq.SemanticPack.from_json(text).to_json())
    assert again.pack_content_hash() == h


def test_pack_getters_and_repr(mq):
    p = mq.SemanticPack.from_json(json.dumps(rich_pack()))
    assert repr(p) == "<SemanticPack('p1')>"
    assert p.pack_id() == "p1" and p.schema_version() == "0.3"
    assert p.approval_state() is mq.ApprovalState.Approved
    assert p.signature_state() is mq.SignatureState.Signed
    assert (p.concept_count(), p.alias_count()) == (2, 2)
    assert (p.meaning_version(), p.meaning_fingerprint()) == ("1.0", "")
    empty = mq.SemanticPack.from_json(json.dumps(pack(concepts=[])))
    assert (empty.concept_count(), empty.alias_count()) == (0, 0)
    written = json.loads(p.to_json())
    assert "unknown_top" not in written and "extra_member" not in written["concepts"][1]


@pytest.mark.parametrize("call, param", [
    (lambda mq: mq.compute_pack_hash(b"{}"), "pack_json"),
    (lambda mq: mq.SemanticPack.from_json(1), "json"),
    (lambda mq: mq.normalize_lookup_key(None), "text"),
    (lambda mq: mq.resolve_concept("x", "{}", b"{}"), "options_json"),
    (lambda mq: mq.validate_semantic_pack(["x"]), "pack_json"),
])
def test_non_text_arguments_raise_type_error(mq, call, param):
    with pytest.raises(TypeError) as info:
        call(mq)
    assert info.value.__notes__ == [f"while processing '{param}'"]


def test_no_constructors(mq):
    for cls in (mq.SemanticPack, mq.SemanticValidationResult):
        with pytest.raises(TypeError):
            cls()


RESULT = {
    "status": "blocked", "diagnostics": [], "pack_set_ref": {"merged_pack_hash": "", "pack_refs": []},
    "input_hash": "", "validation_mode": "warn", "expected_hashes": [], "unsigned_fixture_bypass_used": False,
    "first_approved_version_bypass_used": False, "evidence_ref": None,
}


def test_validation_result_reading(mq):
    r = mq.SemanticValidationResult.from_json(json.dumps(RESULT))
    assert repr(r) == "<SemanticValidationResult(status=Blocked)>"
    assert r.status() is mq.SemanticValidationStatus.Blocked
    assert r.diagnostics_json() == "[]"
    assert r.unsigned_fixture_bypass_used() is False and r.first_approved_version_bypass_used() is False
    without_evidence = {k: v for k, v in RESULT.items() if k != "evidence_ref"}
    assert mq.SemanticValidationResult.from_json(json.dumps(without_evidence)).status() is mq.SemanticValidationStatus.Blocked
    without_hash = {k: v for k, v in RESULT.items() if k != "input_hash"}
    with pytest.raises(ValueError, match=r"^Invalid result JSON: missing field `input_hash` at line 1 column \d+$"):
        mq.SemanticValidationResult.from_json(json.dumps(without_hash))
    eight = list(RESULT.values())[:8]
    eight[2] = ["", []]
    with pytest.raises(ValueError, match="invalid length 8, expected struct SemanticValidationResult with 9 elements"):
        mq.SemanticValidationResult.from_json(json.dumps(eight))


def test_validate_and_resolve(mq):
    text = json.dumps(pack(schema_version="0.4", concepts=[concept("c1", "Net Revenue"), concept("c1", "X")]))
    found = [json.loads(d) for d in mq.validate_semantic_pack(text)]
    assert [d["code"] for d in found] == ["pack_schema_mismatch", "duplicate_concept_id"]
    assert list(found[0]) == ["code", "severity", "semantic_truth", "message", "source_ref", "pack_ref",
                              "suggestions", "recoverability_hint"]
    assert mq.resolve_concept("  net\u00a0REVENUE ", text, "{}") == (
        '{"diagnostic_code":null,"message":"","resolved_concept_id":"c1","semantic_truth":"Valid","suggestions":[]}')
    with pytest.raises(ValueError, match="^Invalid options JSON: "):
        mq.resolve_concept("x", text, '{"mode":"Strict"}')


@pytest.mark.parametrize("text", [
    "[" * 100000,
    '{"pack_id":' + "[" * 5000,
    json.dumps(pack())[:-7],
    "",
    "x" * 1000000,
])
def test_damaged_packs_raise(mq, text):
    for f in (mq.compute_pack_hash, mq.validate_semantic_pack, mq.SemanticPack.from_json):
        with pytest.raises(ValueError, match="^Invalid pack JSON: "):
            f(text)


def test_lone_surrogates_raise(mq):
    with pytest.raises(UnicodeEncodeError):
        mq.compute_pack_hash('{"pack_id":"\ud800"}')
    with pytest.raises(UnicodeEncodeError):
        mq.normalize_lookup_key("a\udfffb")
    # An escaped lone surrogate inside the JSON text is the reader's to refuse.
    with pytest.raises(ValueError, match="^Invalid pack JSON: "):
        mq.compute_pack_hash(json.dumps(pack(pack_id="\ud800")))


WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a" \
              "\u2028\u2029\u202f\u205f\u3000"
LETTERS = st.characters(min_codepoint=0x41, max_codepoint=0x24F) | st.characters(min_codepoint=0x370, max_codepoint=0x3FF) \
    | st.characters(min_codepoint=0x400, max_codepoint=0x4FF) | st.sampled_from(WHITE_SPACE + "\u0301\u0130\u03a3")


def reference_key(text):
    import re
    import unicodedata
    composed = unicodedata.normalize("NFC", text)
    words = [w for w in re.split("[" + re.escape(WHITE_SPACE) + "]+", composed) if w]
    return " ".join(words).lower()


@settings(max_examples=300, deadline=None)
@given(st.text(LETTERS, max_size=40))
def test_lookup_key_matches_a_python_reference(mq, text):
    assert mq.normalize_lookup_key(text) == reference_key(text)
