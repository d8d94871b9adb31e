"""Graph.export_ai_learning: arguments, families, and every file read back by
the consumer of its format (json, csv, xxhash)."""
import csv
import io
import json

import pytest
import xxhash

MODEL = '''
entity "Shop"
entity "Bank, \\"Central\\""
role "Clerk"
role "Manager"
resource "Invoice" units
flow "Invoice" from "Shop" to "Bank, \\"Central\\"" quantity 2
role_binding "Clerk" for "Shop"
'''

CONFIG = {
    "resolver_semantics_version": "1.0",
    "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"],
                            "scoring_rules": {}, "hash": "ph"},
    "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                         "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
    "fact_sources": [],
    "fact_transforms": [],
    "authority_packs": [{
        "id": "core", "version": "1", "semantics_version": "1.0",
        "required_specificity_profile": "default", "hash": "kh",
        "policies": [
            {"policy_id": "read-invoices", "modality": "Permission", "priority": 1,
             "applies_to": {"action": "read", "resource.type": "Invoice"}, "semantics_version": "1.0",
             "description": "Clerks read invoices"},
            {"policy_id": "no-void", "modality": "Prohibition", "priority": 5,
             "applies_to": {"action": "void_invoice"}, "semantics_version": "1.0"},
        ]}],
    "strict_mode": False,
    "compatibility_lowering_version": "1",
    "resolver_version": "r1",
}
CONFIG_JSON = json.dumps(CONFIG)
CREATED = "2026-01-02T03:04:05Z"
REQUIREMENT = (" requires resolver-grounded labels: provide an authority environment via --authority-config"
               " or the recipe's 'authority_config' field")


@pytest.fixture
def graph(mq):
    return mq.Graph.parse(MODEL)


def recipe(**projections):
    return json.dumps({"name": "r", "projections": projections})


OFF = {"enabled": False}


def export(graph, **kw):
    kw.setdefault("authority_config_json", CONFIG_JSON)
    kw.setdefault("created_at", CREATED)
    return json.loads(graph.export_ai_learning(**kw))


def test_without_arguments_the_authorization_families_need_an_environment(mq, graph):
    for g in (mq.Graph(), graph):
        with pytest.raises(ValueError) as e:
            g.export_ai_learning()
        assert str(e.value) == "llm_dataset authorization families" + REQUIREMENT


@pytest.mark.parametrize("config", [None, CONFIG_JSON])
def test_all_families_disabled_give_an_empty_map(graph, config):
    text = graph.export_ai_learning(recipe(llm_dataset=OFF, graph_ml_dataset=OFF, cep_eval_dataset=OFF), config)
    assert text == "{}"


def test_families_without_authority_run_without_config(graph):
    r = recipe(llm_dataset={"families": ["entity_lookup"]},
               graph_ml_dataset={"tasks": ["node_classification"]}, cep_eval_dataset={"families": []})
    files = json.loads(graph.export_ai_learning(r))
    assert "llm_dataset/train.jsonl" in files and "graph_dataset/graph.json" in files
    assert "cep_eval/dataset.json" in files


def test_prefix_order_and_determinism(graph):
    text = graph.export_ai_learning(None, CONFIG_JSON, created_at=CREATED)
    files = json.loads(text)
    prefixes = [p.split("/")[0] for p in files]
    assert prefixes == sorted(prefixes)
    assert set(prefixes) == {"cep_eval", "graph_dataset", "llm_dataset"}
    assert text == graph.export_ai_learning(None, CONFIG_JSON, created_at=CREATED)


def test_seed_argument_overrides_the_recipe(graph):
    files = export(graph, recipe_json=json.dumps({"name": "r", "seed": 7}), seed=0)
    manifest = json.loads(files["llm_dataset/dataset_manifest.json"])
    assert manifest["provenance"]["seed"] == 0
    files = export(graph, recipe_json=json.dumps({"name": "r", "seed": 7}))
    assert json.loads(files["llm_dataset/dataset_manifest.json"])["provenance"]["seed"] == 7


@pytest.mark.parametrize("kwargs, error, text", [
    ({"model_ref": None}, TypeError, None),
    ({"recipe_json": ""}, ValueError, "invalid recipe: EOF while parsing a value at line 1 column 0"),
    ({"authority_config_json": ""}, ValueError, "invalid authority config: "),
    ({"seed": -1}, OverflowError, None),
    ({"seed": 1.5}, TypeError, None),
    ({"recipe_json": "{}"}, ValueError, "invalid recipe: missing field `name` at line 1 column 2"),
    ({"recipe_json": '{"name":"x","splits":[0.5,0.5,0.1]}'}, ValueError, "split ratios must sum to 1.0, got 1.1"),
])
def test_argument_and_recipe_errors(graph, kwargs, error, text):
    with pytest.raises(error) as e:
        graph.export_ai_learning(**kwargs)
    if text is not None:
        assert str(e.value).startswith(text)
    if "model_ref" in kwargs:
        assert "while processing 'model_ref'" in getattr(e.value, "__notes__", [])


def test_jsonl_records_and_their_ids(graph):
    files = export(graph)
    model_hash = json.loads(files["llm_dataset/dataset_manifest.json"])["provenance"]["source_model_hash"]
    records = []
    for split in ("train", "validation", "test"):
        for line in files[f"llm_dataset/{split}.jsonl"].splitlines():
            record = json.loads(line)
            assert record["metadata"]["split"] == split
            records.append(record)
    assert records
    for record in records:
        meta = record["metadata"]
        split_key = f"{meta['record_id']}\x01{model_hash}\x010".encode()
        u = xxhash.xxh64_intdigest(split_key, seed=0) * 2.0 ** -64
        expected = "train" if u < 0.8 else "validation" if u < 0.9 else "test"
        if meta["split"] != "train":  # the tiny-dataset rule may move one record to train
            assert meta["split"] == expected
        if meta["family"] == "authorization_qa":
            user = record["messages"][1]["content"]
            role = "Clerk" if "Clerk" in user else "Manager"
            action = "read" if " read " in user else "void_invoice"
            choice = xxhash.xxh64_intdigest(f"{role}:{action}:Invoice".encode(), seed=0) % 3
            assert meta["template_id"] == f"authorization_qa_v{choice + 1}"
            assert "void_invoice" not in user


def test_csv_files_match_graph_json(graph):
    files = export(graph)
    doc = json.loads(files["graph_dataset/graph.json"])
    nodes = list(csv.DictReader(io.StringIO(files["graph_dataset/nodes.csv"], newline="")))
    assert [(n["node_id"], n["name"], n["node_type"], n["namespace"]) for n in nodes] == [
        (n["node_id"], n["name"], n["node_type"], n["namespace"]) for n in doc["nodes"]]
    assert any(n["name"] == 'Bank, "Central"' for n in nodes)
    edges = list(csv.DictReader(io.StringIO(files["graph_dataset/edges.csv"], newline="")))
    assert [e["edge_id"] for e in edges] == [e["edge_id"] for e in doc["edges"]]
    for e in doc["edges"]:
        part = "\x01".join([e["edge_type"], e["source"], e["target"]]).encode()
        assert e["edge_id"] == format(xxhash.xxh64_intdigest(part, seed=42), "016x")


def test_csv_names_with_line_breaks_read_back(mq):
    g = mq.Graph()
    for name in ("a\rb", "c\nd", 'e,"f"'):
        g.add_entity(mq.Entity(name))
    r = recipe(llm_dataset=OFF, graph_ml_dataset={"tasks": ["node_classification"]}, cep_eval_dataset=OFF)
    files = json.loads(g.export_ai_learning(r))
    rows = list(csv.DictReader(io.StringIO(files["graph_dataset/nodes.csv"], newline="")))
    assert sorted(r["name"] for r in rows) == ["a\rb", "c\nd", 'e,"f"']


def test_benchmark_case_ids(graph):
    files = export(graph)
    manifest = json.loads(files["cep_eval/dataset.json"])
    for ref in manifest["case_refs"]:
        case = json.loads(files["cep_eval/" + ref])
        if case["family_ref"] != "AuthorityBench":
            continue
        inputs = case["input_representations"]
        parts = "\x01".join(["authoritybench", inputs["actor_role"], inputs["operation"],
                             inputs["resource_type"]]).encode()
        assert case["case_id"] == "authoritybench-" + format(xxhash.xxh64_intdigest(parts, seed=42), "016x")
        key = json.loads(files["cep_eval/" + case["answer_key_ref"]])
        assert key["case_ref"] == case["case_id"]
    assert files["cep_eval/reports/generation_report.json"].endswith("}\n")


@pytest.mark.parametrize("sep", ["\u2028", "\u2029", "\x85"])
def test_jsonl_rows_survive_splitlines(mq, sep):
    # str.splitlines() ends a line at these three too; rows hold them escaped.
    g = mq.Graph()
    resource = f"Inv{sep}oice"
    g.add_entity(mq.Entity(f"Sh{sep}op"))
    g.add_role(mq.Role(f"Cl{sep}erk"))
    g.add_resource(mq.Resource(resource, "units"))
    config = json.loads(CONFIG_JSON)
    read = config["authority_packs"][0]["policies"][0]
    read["applies_to"]["resource.type"] = resource
    read["description"] = f"Clerks{sep}read"
    model_ref, created = f"model{sep}ref", f"2026{sep}01"
    files = export(g, authority_config_json=json.dumps(config), model_ref=model_ref, created_at=created)
    count = json.loads(files["llm_dataset/dataset_manifest.json"])["record_count"]
    records = []
    for split in ("train", "validation", "test"):
        text = files[f"llm_dataset/{split}.jsonl"]
        rows = text.splitlines()
        assert rows == text.split("\n")[:-1] and sep not in text
        records += [json.loads(row) for row in rows]
    assert len(records) == count
    texts = [m["content"] for r in records for m in r["messages"]]
    for record in records:
        provenance = record["metadata"]["provenance"]
        assert (provenance["source_model_ref"], provenance["created_at"]) == (model_ref, created)
    assert any(f"Cl{sep}erk" in t and resource in t for t in texts)
    assert any(f"Clerks{sep}read" in t for t in texts)
    assert any(f"Sh{sep}op" in t for t in texts)
