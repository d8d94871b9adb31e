"""CALM documents of a large graph (10k entities, 20k flows, 1k policies):
export_calm against re-writing the same document with CPython's json module
(load, then dump indented with sorted keys), and import_calm against only
loading the document with json.loads. Both sides run in this process."""
import json
import os

import marrowquill as mq
from workloads.timing import best_of

ENTITIES = 10_000
FLOWS = 20_000
POLICIES = 1_000


def source():
    lines = ['resource "Steel" kg', 'resource "Cash" USD']
    lines += [f'entity "E{i}"' for i in range(ENTITIES)]
    for i in range(FLOWS):
        a, b = i % ENTITIES, (i * 7 + 1) % ENTITIES
        res = "Steel" if i % 2 else "Cash"
        lines.append(f'flow "{res}" from "E{a}" to "E{b}" quantity {i}.50')
    lines += [
        f"policy P{i} per Constraint Obligation priority {i} as: count(flows) >= {i} and sum(flows.quantity) > 0"
        for i in range(POLICIES)
    ]
    return "\n".join(lines) + "\n"


def row(label, ours, reference):
    print(f"{label:44} ours {ours * 1e3:9.2f} ms   reference {reference * 1e3:9.2f} ms   ratio {ours / reference:6.2f}")


os.environ["SOURCE_DATE_EPOCH"] = "1700000000"
graph = mq.Graph.parse(source())
text = graph.export_calm()
print(f"document: {len(text) / 1e6:.1f} MB, {ENTITIES} entities, {FLOWS} flows, {POLICIES} policies")

row("export_calm vs json.dumps(json.loads(..))",
    best_of(graph.export_calm, 5),
    best_of(lambda: json.dumps(json.loads(text), indent=2, sort_keys=True), 5))
row("import_calm vs json.loads",
    best_of(lambda: mq.Graph.import_calm(text), 5),
    best_of(lambda: json.loads(text), 5))
