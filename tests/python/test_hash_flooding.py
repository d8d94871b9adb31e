"""Keys a caller or a model chooses cannot make a table keyed by them
degrade: keys crafted to share one value of the standard string hash cost
the engine's tables about what random keys cost. Each entry point's table
probes are counted at n and 4n keys; a chain that the crafted keys made
would multiply them by 16."""
import json
import os
import subprocess
import sys

import pytest

from crafted_keys import colliding_texts, random_texts
from test_authority import CONFIG, REQUEST, dumps
from test_binding_calls import load_test_hooks

N = 500


@pytest.fixture(scope="module")
def hooks():
    return load_test_hooks()


@pytest.fixture(scope="module")
def crafted():
    return colliding_texts(4 * N)


def parse_entities(mq, names):
    source = "\n".join(f'Entity "{name}" in ns' for name in names)
    graph = mq.Graph.parse(source)
    assert graph.find_entity_by_name(names[-1]) is not None


def parse_with_references(mq, names):
    # Flows name their entities, each looked up by name.
    source = "\n".join(f'Entity "{name}" in ns' for name in names) + '\nResource "Steel" units in ns\n'
    source += "\n".join(f'Flow "Steel" from "{a}" to "{b}" quantity 1' for a, b in zip(names, names[1:]))
    graph = mq.Graph.parse(source)
    assert len(graph.all_flows()) == len(names) - 1


def decide_with_context(mq, keys):
    request = dict(REQUEST, context={key: 1 for key in keys})
    decision = json.loads(mq.evaluate_authority(dumps(CONFIG), dumps(request), "[]")[1])
    assert decision["final_decision"] in ("allow", "deny")


def import_calm(mq, ids):
    nodes = [{"unique-id": i, "node-type": "actor", "name": f"N{k}", "metadata": {}} for k, i in enumerate(ids)]
    relationships = [{"unique-id": f"r{k}", "relationship-type": "association",
                      "parties": {"source": ids[k], "destination": ids[(k + 1) % len(ids)]}}
                     for k in range(len(ids))]
    graph = mq.Graph.import_calm(json.dumps({"metadata": {"qel:exported": True, "qel:version": "0.17.0"}, "nodes": nodes, "relationships": relationships}))
    assert graph.find_entity_by_name(f"N{len(ids) - 1}") is not None


ENTRY_POINTS = {
    "Graph.parse: one entity per line": parse_entities,
    "Graph.parse: flows naming their entities": parse_with_references,
    "evaluate_authority: the request's context": decide_with_context,
    "Graph.import_calm: node ids": import_calm,
}


@pytest.mark.parametrize("entry", ENTRY_POINTS)
def test_crafted_keys_cost_what_the_keys_do(mq, hooks, crafted, entry):
    run = ENTRY_POINTS[entry]
    small = hooks.table_probes(lambda: run(mq, crafted[:N]))
    large = hooks.table_probes(lambda: run(mq, crafted))
    assert small > 0
    assert large <= 4.5 * small, (entry, small, large)
    # And about what random keys of the same length cost.
    plain = hooks.table_probes(lambda: run(mq, random_texts(4 * N)))
    assert large <= 2 * plain, (entry, large, plain)


# ------------------------------------------------ outputs whatever the key

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTPUTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hash_key_outputs.py")


def outputs_under(seed, tmp_path):
    env = {**os.environ, "MARROWQUILL_HASH_SEED": str(seed)}
    out = tmp_path / f"seed-{seed}"
    files = {}
    for script in ("exports.py", "ai_learning.py"):
        folder = out / script
        subprocess.run([sys.executable, os.path.join(ROOT, "examples", script), str(folder)], env=env, check=True,
                       capture_output=True, timeout=300)
        files.update({str(p.relative_to(out)): p.read_bytes() for p in folder.rglob("*") if p.is_file()})
    done = subprocess.run([sys.executable, OUTPUTS], env=env, check=True, capture_output=True, timeout=300)
    files["outputs"] = done.stdout
    return files


def test_every_output_is_the_same_whatever_the_key(tmp_path):
    first, second = outputs_under(1, tmp_path), outputs_under(2, tmp_path)
    assert sorted(first) == sorted(second)
    for name in first:
        assert first[name] == second[name], name
    assert len(first) > 20
