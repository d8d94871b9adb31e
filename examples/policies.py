"""Evaluate the policies written in a QEL file against the graph parsed from it.

Graph.parse keeps a file's policies inside the graph; Graph.evaluate_policy
takes one policy as JSON. The syntax tree (Graph.parse_to_ast_json) holds each
policy declaration with its expression, so this script turns every declaration
into policy JSON and evaluates it, in two-valued and in three-valued logic.

Run: .venv/bin/python examples/policies.py
"""
import json
import pathlib
import uuid

import marrowquill

source = (pathlib.Path(__file__).parent / "warehouse.qel").read_text(encoding="utf-8")
graph = marrowquill.Graph.parse(source)
tree = json.loads(marrowquill.Graph.parse_to_ast_json(source))
namespace = tree["metadata"].get("namespace", "default")

# The syntax tree writes a node as {"type": "Binary", "op": ..., ...}; policy
# JSON writes it as {"Binary": {"op": ..., ...}}. Literals, variables and time
# literals carry one value: {"Literal": 0.0}, {"Variable": "flows"}.
ONE_VALUE = {"Literal": "value", "Variable": "name", "TimeLiteral": "timestamp"}


def expression_json(node):
    if isinstance(node, list):
        return [expression_json(item) for item in node]
    if not isinstance(node, dict) or "type" not in node:
        return node
    kind = node["type"]
    if kind in ONE_VALUE:
        return {kind: node[ONE_VALUE[kind]]}
    return {kind: {key: expression_json(value) for key, value in node.items() if key != "type"}}


def policy_json(declaration):
    meta = declaration["metadata"]
    return json.dumps({
        # Any UUID: the graph's own policies use a name-based one; evaluation only reports it.
        "id": str(uuid.uuid5(uuid.NAMESPACE_URL, f"qel:{namespace}/{declaration['name']}")),
        "name": declaration["name"],              # named in every violation
        "namespace": namespace,                   # where the evaluator looks patterns up
        "version": {"major": 1, "minor": 0, "patch": 0},
        "expression": expression_json(declaration["expression"]),  # must hold over the graph
        # Obligation, Prohibition or Permission: the expression must hold under
        # each; a violation is an Error, or Info for a Permission.
        "modality": meta.get("modality", "Obligation"),
        "kind": meta.get("kind", "Constraint"),          # Constraint, Derivation or Obligation
        "priority": meta.get("priority", 0),             # kept, orders nothing
        "rationale": meta.get("rationale"),              # optional text, or null
        "tags": meta.get("tags", []),                    # free labels
    })


declarations = [d["node"] for d in tree["declarations"] if d["node"].get("type") == "Policy"]
print(f"{len(declarations)} policies over {graph}")
for declaration in declarations:
    text = policy_json(declaration)
    for three_valued in (False, True):
        graph.set_evaluation_mode(three_valued)
        result = graph.evaluate_policy(text)
        logic = "three-valued" if three_valued else "two-valued"
        print(f"  {declaration['name']:<16} {logic:<13} satisfied={result.is_satisfied!s:<5}"
              f" tristate={result.is_satisfied_tristate}")
        for violation in result.violations:
            print(f"    {violation.severity}: {violation.message}")

# A policy need not come from a file: an expression can be written as JSON by
# hand. A member a graph's entities lack is unknown (None) in three-valued
# logic and false in two-valued logic.
unknown = json.loads(policy_json(declarations[0]))
unknown["name"] = "WarehouseAudited"
unknown["expression"] = {"MemberAccess": {"object": "Warehouse", "member": "audited"}}
for three_valued in (False, True):
    graph.set_evaluation_mode(three_valued)
    result = graph.evaluate_policy(json.dumps(unknown))
    print(f"  {unknown['name']:<16} three_valued={three_valued!s:<5} tristate={result.is_satisfied_tristate}")

# A policy that cannot be read or evaluated raises ValueError with the reason.
for broken in ({**unknown, "modality": "permission"},
               {**unknown, "expression": {"Variable": "flows"}}):
    try:
        graph.evaluate_policy(json.dumps(broken))
    except ValueError as err:
        print(f"  refused: {err}")
