"""Every generated artefact names the version the module reports as
marrowquill.__version__, wherever it writes one."""
import json
import pathlib
import re
import tomllib

import pytest

from test_ai_programs import CONFIG

CREATED = "2026-01-01T00:00:00Z"
MODEL = 'entity "Shop"\nentity "Bank"\nrole "Clerk"\nresource "Invoice" units\nflow "Invoice" from "Shop" to "Bank"\n'
AI_RECIPE = json.dumps({"name": "r", "projections": {"llm_dataset": {"families": ["entity_lookup"]},
                                                     "graph_ml_dataset": {"tasks": ["node_classification"]},
                                                     "cep_eval_dataset": {"families": []}}})

# Each way an artefact writes the version it was made by.
VERSION_TEXTS = [
    re.compile(r'"generator_version": ?"([^"]*)"'),
    re.compile(r"generator `marrowquill ([^`]*)`"),
    re.compile(r'exporterVersion="([^"]*)"'),
    re.compile(r'"qel:version": ?"([^"]*)"'),
    re.compile(r'"producer":\{"name":"marrowquill-core","version":"([^"]*)"\}'),
]


def files_of(text):
    files = json.loads(text)
    return files if isinstance(files, dict) and all(isinstance(v, str) for v in files.values()) else {"": text}


ARTEFACTS = {
    "bpmn": lambda mq, g: g.export_bpmn(created_at=CREATED),
    "cmmn": lambda mq, g: g.export_cmmn(created_at=CREATED),
    "calm": lambda mq, g: g.export_calm(),
    "ai_learning": lambda mq, g: g.export_ai_learning(AI_RECIPE, created_at=CREATED),
    "baml": lambda mq, g: g.export_baml(None, CONFIG, created_at=CREATED),
    "dspy": lambda mq, g: g.export_dspy(None, CONFIG, created_at=CREATED),
    "zenml": lambda mq, g: g.export_zenml(None, CONFIG, created_at=CREATED),
    "application_contract": lambda mq, g: mq.Graph.resolve_application_contract_json(
        "main.qel", json.dumps({"main.qel": MODEL})),
}


@pytest.mark.parametrize("artefact", sorted(ARTEFACTS))
def test_artefact_version_is_the_module_version(mq, artefact):
    g = mq.Graph.parse(MODEL)
    found = [m.group(1) for text in files_of(ARTEFACTS[artefact](mq, g)).values()
             for pattern in VERSION_TEXTS for m in pattern.finditer(text)]
    assert found, f"{artefact} names no version"
    assert set(found) == {mq.__version__}


def test_package_metadata_reads_the_module_version(mq):
    # The package takes its version from CMakeLists.txt through the pattern
    # pyproject.toml gives the build backend.
    root = pathlib.Path(__file__).resolve().parents[2]
    pyproject = tomllib.loads((root / "pyproject.toml").read_text())
    assert "version" not in pyproject["project"] and "version" in pyproject["project"]["dynamic"]
    source = pyproject["tool"]["scikit-build"]["metadata"]["version"]
    found = re.search(source["regex"], (root / source["input"]).read_text())
    assert found and found.group("value") == mq.__version__
