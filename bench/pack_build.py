"""build_semantic_pack with 2k and 20k concepts (each with an alias and a
review record), approved; prints both times and their ratio (about 10 when
the build is linear), and sign_pack / verify_pack_signature per second."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from pack_fixtures import alias, concept  # noqa: E402

import marrowquill  # noqa: E402
from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey  # noqa: E402
from workloads.timing import best_of


def build_input(n: int) -> str:
    concepts, aliases, reviews = [], [], []
    for i in range(n):
        c = concept(f"c{i:06d}", f"Concept {i}", text=f"Definition {i}", examples=[f"e{i}"])
        concepts.append(c)
        aliases.append(alias(f"Alias {i}", f"alias {i}", c["id"]))
    inp = {"org_id": "org", "domain_id": "dom", "pack_version": "1", "meaning_version": "1.0",
           "approval": "candidate", "concepts": concepts, "relations": [], "metrics": [], "dimensions": [],
           "units": [], "aliases": aliases, "mapping_rules": [], "review_records": [],
           "allow_first_approved_version": True, "source_graph_hash": ""}
    # A candidate build gives every concept its definition hash; the reviews
    # approve exactly those hashes.
    built, _ = marrowquill.build_semantic_pack(json.dumps(inp))
    hashes = {c["id"]: c["definition"]["definition_hash"] for c in json.loads(built)["concepts"]}
    for i, c in enumerate(concepts):
        reviews.append({"decision_id": f"d{i:06d}", "subject_type": "concept", "subject_id": c["id"],
                        "decision": "approve", "rationale": "ok", "reviewer": "r", "reviewed_at": "",
                        "definition_hash": hashes[c["id"]]})
    inp["approval"] = "approved"
    inp["review_records"] = reviews
    return json.dumps(inp)


def main() -> None:
    small, large = build_input(2000), build_input(20000)
    pack_text, findings = marrowquill.build_semantic_pack(large)
    assert pack_text and findings == [], findings[:3]
    t_small = best_of(lambda: marrowquill.build_semantic_pack(small))
    t_large = best_of(lambda: marrowquill.build_semantic_pack(large))
    print(f"build  2k concepts   {t_small * 1e3:8.1f} ms")
    print(f"build 20k concepts   {t_large * 1e3:8.1f} ms")
    print(f"ratio 20k / 2k       {t_large / t_small:8.2f}  (10 when linear)")

    key = Ed25519PrivateKey.generate()
    private = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption()).decode()
    public = key.public_key().public_bytes(serialization.Encoding.PEM,
                                           serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    small_pack, _ = marrowquill.build_semantic_pack(json.dumps(
        {"org_id": "o", "domain_id": "d", "pack_version": "1", "meaning_version": "1", "approval": "candidate",
         "concepts": [concept("c1", "A")], "relations": [], "metrics": [], "dimensions": [], "units": [],
         "aliases": [], "mapping_rules": [], "review_records": [], "allow_first_approved_version": False,
         "source_graph_hash": ""}))
    n = 2000
    t = time.perf_counter()
    for _ in range(n):
        signed = marrowquill.sign_pack(small_pack, private)
    sign_rate = n / (time.perf_counter() - t)
    t = time.perf_counter()
    for _ in range(n):
        assert marrowquill.verify_pack_signature(signed, public)
    verify_rate = n / (time.perf_counter() - t)
    print(f"sign_pack            {sign_rate:8.0f} /s  (one-concept pack)")
    print(f"verify_pack_signature{verify_rate:8.0f} /s")


if __name__ == "__main__":
    main()
