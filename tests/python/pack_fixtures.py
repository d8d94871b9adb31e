"""Pack documents for the semantic-pack tests, and the content hash computed
independently in plain Python."""

import copy
import hashlib
import json

REF = {"uri": "u", "start_byte": 0, "end_byte": 0, "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0}


def concept(cid, name, status="active", text="A definition", owner="team", **extra):
    c = {"id": cid, "canonical_name": name, "kind": "entity", "status": status,
         "definition": {"text": text, "definition_hash": "", "decision_ref": "d"}, "owner": owner}
    c.update(extra)
    return c


def alias(text, key, target, status="approved"):
    return {"alias": text, "normalized_alias": key, "target_concept_id": target, "status": status,
            "decision_ref": "d", "source_ref": dict(REF)}


def pack(**over):
    p = {
        "schema_version": "0.3", "pack_id": "p1", "org_id": "org", "domain_id": "dom", "pack_version": "1.0.0",
        "meaning_version": "1.0", "meaning_fingerprint": "", "source_graph_hash": "", "build_config_hash": "",
        "review_manifest_hash": "", "created_at": "2026-01-01T00:00:00+00:00",
        "generator": {"name": "marrowquill-core", "version": "0.3"},
        "trust": {"approval_state": "approved", "signature_state": "unsigned"},
        "concepts": [concept("c1", "Net Revenue")], "relations": [], "metrics": [], "dimensions": [], "units": [],
        "aliases": [], "mapping_rules": [], "compatibility": {},
    }
    p.update(over)
    return p


_LISTS = {
    "concepts": ["source_refs", "examples", "counterexamples", "allowed_predicates", "valid_contexts"],
    "relations": ["source_refs"], "metrics": ["source_refs"], "dimensions": ["source_refs"], "units": ["source_refs"],
}
_FIELDS = {
    "concepts": ["id", "canonical_name", "kind", "status", "definition", "owner", "source_refs", "examples",
                 "counterexamples", "allowed_predicates", "valid_contexts"],
    "relations": ["id", "predicate", "subject_id", "object_id", "cardinality", "source_refs"],
    "metrics": ["id", "name", "dimension_id", "unit_id", "source_refs"],
    "dimensions": ["id", "name", "source_refs"],
    "units": ["id", "symbol", "dimension_id", "source_refs"],
    "aliases": ["alias", "normalized_alias", "target_concept_id", "status", "confidence", "decision_ref", "source_ref"],
    "mapping_rules": ["id", "source_term", "target_concept_id", "confidence", "decision_ref"],
}
_TOP = ["schema_version", "pack_id", "org_id", "domain_id", "pack_version", "meaning_version", "meaning_fingerprint",
        "source_graph_hash", "build_config_hash", "review_manifest_hash", "created_at", "generator", "trust",
        "concepts", "relations", "metrics", "dimensions", "units", "aliases", "mapping_rules", "compatibility"]
_ALIAS_STATUS = ["approved", "deprecated", "ambiguous", "blocked"]
_REF_FIELDS = ["uri", "start_byte", "end_byte", "start_line", "start_col", "end_line", "end_col"]


def _known(d, fields):
    return {k: v for k, v in d.items() if k in fields and v is not None}


def hashing_form(doc):
    """The written pack in its hashing form, built from the parsed document."""
    p = {k: copy.deepcopy(doc[k]) for k in _TOP}
    p["created_at"] = ""
    p["review_manifest_hash"] = ""
    p["generator"] = _known(p["generator"], ["name", "version"])
    p["trust"] = {"approval_state": p["trust"]["approval_state"], "signature_state": "unsigned"}
    comp = _known(p["compatibility"], ["marrowquill_min_version", "marrowquill_max_version", "lsp_min_version",
                                       "deprecated_after", "retired_after", "replaces_pack_ids"])
    comp.setdefault("marrowquill_min_version", "")
    comp.setdefault("replaces_pack_ids", [])
    p["compatibility"] = comp
    for coll, fields in _FIELDS.items():
        items = []
        for item in p[coll]:
            item = _known(item, fields)
            for lst in _LISTS.get(coll, []):
                item.setdefault(lst, [])
            if "source_refs" in item:
                item["source_refs"] = sorted((_known(r, _REF_FIELDS) for r in item["source_refs"]),
                                             key=lambda r: (r["uri"].encode(), r["start_byte"], r["end_byte"]))
            if "source_ref" in item:
                item["source_ref"] = _known(item["source_ref"], _REF_FIELDS)
            if coll == "concepts":
                item["definition"] = _known(item["definition"], ["text", "definition_hash", "decision_ref"])
                for lst in ["examples", "counterexamples", "allowed_predicates", "valid_contexts"]:
                    item[lst] = sorted(item[lst], key=lambda s: s.encode())
            items.append(item)
        key = {
            "relations": lambda r: (r["id"].encode(), r["predicate"].encode()),
            "units": lambda u: (u["id"].encode(), u["symbol"].encode()),
            "aliases": lambda a: (a["normalized_alias"].encode(), a["target_concept_id"].encode(),
                                  _ALIAS_STATUS.index(a["status"])),
        }.get(coll, lambda r: r["id"].encode())
        p[coll] = sorted(items, key=key)
    return p


def python_pack_hash(text):
    form = hashing_form(json.loads(text))
    canonical = json.dumps(form, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return "sha256:" + hashlib.sha256(canonical.encode()).hexdigest()
