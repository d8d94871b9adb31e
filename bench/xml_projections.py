"""Graph.export_bpmn, export_cmmn and export_archimate at 1k and 10k
entities (two flows each, 100 roles, 200 policies), each against building
and serialising an xml.etree.ElementTree tree with as many elements as the
export wrote, measured side by side in one run."""
import json
import xml.etree.ElementTree as ET

import marrowquill as mq
from workloads.timing import best_of

CREATED = "2024-01-01T00:00:00+00:00"


def build(n):
    lines = ['@namespace "bench"', 'resource "Steel" kg']
    lines += [f'entity "Entity {i}"' for i in range(n)]
    lines += [f'role "Role {r}"' for r in range(100)]
    lines += [f'role_binding "Role {i % 100}" for "Entity {i}"' for i in range(0, n, 3)]
    for i in range(n):
        for step in (1, 2):
            lines.append(f'flow "Steel" from "Entity {i}" to "Entity {(i + step) % n}" quantity {step}.5')
    lines += [f'policy P{p} as: forall f in flows: (f.quantity >= {p})' for p in range(200)]
    return mq.Graph.parse("\n".join(lines))


def etree_job(count):
    def run():
        root = ET.Element("definitions", {"id": "d", "targetNamespace": "urn:x"})
        for i in range(count):
            ET.SubElement(root, "node", {"id": f"Node_{i:016x}", "name": f"Entity {i}"})
        ET.tostring(root, encoding="unicode")
    return run


print(f"{'export':>16} {'entities':>8} {'ours (s)':>10} {'etree (s)':>10} {'elements':>9} {'ratio':>7}")
for n in (1_000, 10_000):
    graph = build(n)
    for method in ("export_bpmn", "export_cmmn", "export_archimate"):
        export = getattr(graph, method)
        text = next(iter(json.loads(export(created_at=CREATED)).values()))
        elements = text.count("<") - text.count("</") - 2  # less the declaration and the banner
        ours = best_of(lambda: export(created_at=CREATED))
        reference = best_of(etree_job(elements))
        print(f"{method:>16} {n:>8} {ours:>10.4f} {reference:>10.4f} {elements:>9} {reference / ours:>6.1f}x")
