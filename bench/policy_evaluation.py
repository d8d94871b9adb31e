"""Graph.evaluate_policy from Python: a ForAll policy over every flow, in
both logics, at 10k and 100k flows. The cost per flow should stay flat."""
import json

import marrowquill as mq
from workloads import graph_with_flows
from workloads.timing import best_of

POLICY = json.dumps({
    "id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "Positive", "namespace": "default",
    "version": {"major": 1, "minor": 0, "patch": 0},
    "expression": {"Quantifier": {
        "quantifier": "ForAll", "variable": "f", "collection": {"Variable": "flows"},
        "condition": {"Binary": {"op": "GreaterThan",
                                 "left": {"MemberAccess": {"object": "f", "member": "quantity"}},
                                 "right": {"Literal": 0}}}}},
    "modality": "Obligation", "kind": "Constraint", "priority": 0, "tags": [],
})


for n in (10_000, 100_000):
    g = graph_with_flows(n)
    for three_valued in (False, True):
        g.set_evaluation_mode(three_valued)
        assert g.evaluate_policy(POLICY).is_satisfied
        best = best_of(lambda: g.evaluate_policy(POLICY))
        logic = "three-valued" if three_valued else "two-valued"
        print(f"ForAll over {n:>7} flows, {logic:12} {best * 1e3:8.1f} ms  {best / n * 1e9:7.1f} ns/flow")
