"""Build a vocabulary pack, sign it, verify it and validate a model with it.

A semantic pack is built from concepts, aliases and the review records that
approve them; it is signed with an Ed25519 private key (made here by
`openssl genpkey -algorithm ed25519` in a temporary folder, so no key is kept)
and verified with the public key. A validation run then checks the pack for a
model, refusing it unless its signature verifies with the key, and each entity
name of the model is looked up among the pack's concepts.

Run: .venv/bin/python examples/vocabulary_pack.py   (needs the openssl program)
"""
import json
import pathlib
import subprocess
import tempfile

import marrowquill


def concept(cid, name, text):
    return {"id": cid, "canonical_name": name, "kind": "entity", "status": "active", "owner": "logistics-team",
            # An empty definition_hash is filled in by the build from the text.
            "definition": {"text": text, "definition_hash": "", "decision_ref": f"review-{cid}"}}


def alias(text, target):
    # normalized_alias groups aliases for the conflict check; the build
    # replaces it with marrowquill.normalize_lookup_key(text).
    return {"alias": text, "normalized_alias": marrowquill.normalize_lookup_key(text),
            "target_concept_id": target, "status": "approved", "decision_ref": f"review-{target}",
            "source_ref": {"uri": "glossary.md", "start_byte": 0, "end_byte": 0,
                           "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}}


def review(cid, definition_hash):
    # An approved build needs an "approve" review of each active concept's
    # current definition, named by its definition hash.
    return {"decision_id": f"review-{cid}", "subject_type": "concept", "subject_id": cid, "decision": "approve",
            "rationale": "Agreed in the glossary review", "reviewer": "data-council",
            "reviewed_at": "2026-01-05", "definition_hash": definition_hash}


build_input = {
    "org_id": "example", "domain_id": "distribution", "pack_version": "1.0.0", "meaning_version": "1.0",
    "approval": "candidate",  # candidate, approved or rejected
    "concepts": [concept("warehouse", "Warehouse", "A site that stores goods before they are shipped."),
                 concept("store", "Store", "A site that sells goods to customers.")],
    "relations": [], "metrics": [], "dimensions": [], "units": [],
    "aliases": [alias("Depot", "warehouse"), alias("Shop", "store")],
    "mapping_rules": [],
    "review_records": [],
    # The first approved release has no previous pack to compare meanings with.
    "previous_pack": None, "allow_first_approved_version": True,
    "source_graph_hash": "",
}

# A candidate build computes each definition's hash; the reviewers approve
# exactly those definitions, and the approved build checks that they did.
candidate, findings = marrowquill.build_semantic_pack(json.dumps(build_input))
hashes = {c["id"]: c["definition"]["definition_hash"] for c in json.loads(candidate)["concepts"]}
build_input["approval"] = "approved"
build_input["review_records"] = [review(cid, h) for cid, h in hashes.items()]
pack, findings = marrowquill.build_semantic_pack(json.dumps(build_input))
for finding in findings:
    print("finding:", json.loads(finding)["message"])
if not pack:
    raise SystemExit("an approved build with an error-level finding makes no pack")
built = marrowquill.SemanticPack.from_json(pack)
print(f"built {built.pack_id()}: {built.concept_count()} concepts, {built.approval_state()}")
print(f"  content hash {marrowquill.compute_pack_hash(pack)}")
print(f"  self-validation findings: {marrowquill.validate_semantic_pack(pack)}")

with tempfile.TemporaryDirectory() as keys:
    private_path, public_path = pathlib.Path(keys, "pack-key.pem"), pathlib.Path(keys, "pack-key.pub.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", private_path], check=True)
    subprocess.run(["openssl", "pkey", "-in", private_path, "-pubout", "-out", public_path], check=True)
    private_pem, public_pem = private_path.read_text(), public_path.read_text()

signed = marrowquill.sign_pack(pack, private_pem)
trust = json.loads(signed)["trust"]
print(f"signed: {trust['signature_state']}, {trust['signature_alg']}")
print(f"  verifies with the public key: {marrowquill.verify_pack_signature(signed, public_pem)}")
tampered = json.loads(signed)
tampered["concepts"][0]["owner"] = "someone-else"
print(f"  verifies after a change: {marrowquill.verify_pack_signature(json.dumps(tampered), public_pem)}")

# With require_signed_pack, validation verifies the signature with the public
# key the options name. `source` names the validated model in the result's
# input_hash.
model_path = pathlib.Path(__file__).parent / "warehouse.qel"
model = marrowquill.Graph.parse(model_path.read_text(encoding="utf-8"))
options = json.dumps({"mode": "strict", "require_signed_pack": True, "signing_public_key_pem": public_pem})
for label, candidate in (("signed pack", signed), ("unsigned pack", pack)):
    result = marrowquill.SemanticValidationResult.from_json(
        marrowquill.validate_graph_with_pack(candidate, model_path.name, options))
    codes = [d["code"] for d in json.loads(result.diagnostics_json())]
    print(f"validate {model_path.name} with the {label}: {result.status()} {codes}")

# Each entity of the model looked up among the concepts, by name or alias.
for entity in model.all_entities():
    resolved = json.loads(marrowquill.resolve_concept(entity.name, signed, options))
    print(f"  {entity.name:<10} -> {resolved}")
