"""Prints what the engine answers for the test suite's models and the
examples: syntax trees, formatted source, every export, the evaluations
and traces of the join and grouping cases over keys of every kind, and
the examples' own output (policies.py evaluates its policies). Run under two hash keys, the
texts must be the same (see test_hash_flooding.py); identifiers drawn at
random on each run are numbered in the order they appear."""
import contextlib
import io
import json
import os
import pathlib
import re
import runpy
import sys
import tempfile

import marrowquill as mq

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
CREATED_AT = "2026-01-01T00:00:00Z"
os.environ["SOURCE_DATE_EPOCH"] = "1767225600"
RANDOM_ID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")


def numbered_ids(text):
    seen = {}
    return RANDOM_ID.sub(lambda m: f"<id {seen.setdefault(m.group(0), len(seen))}>", text)


def show(label, value):
    print(f"== {label}")
    print(numbered_ids(value if isinstance(value, str) else repr(value)))


def model_outputs(path):
    source = path.read_text(encoding="utf-8")
    show(f"{path.name} ast", mq.Graph.parse_to_ast_json(source))
    show(f"{path.name} formatted", mq.format_source(source))
    try:
        graph = mq.Graph.parse(source)
    except ValueError as err:  # a model of syntax alone: its message must not change either
        show(f"{path.name} graph", str(err))
        return
    for name in ("lean", "bpmn", "cmmn", "archimate", "otel_semconv"):
        show(f"{path.name} {name}", getattr(graph, f"export_{name}")(model_ref=path.name, created_at=CREATED_AT))
    show(f"{path.name} rdf", graph.export_rdf_projection(model_ref=path.name, created_at=CREATED_AT,
                                                          base_iri="https://example.org/m#"))
    show(f"{path.name} calm", graph.export_calm())
    show(f"{path.name} protobuf", graph.export_protobuf("com.example.m", namespace="default"))


def example_output(script):
    out = io.StringIO()
    with tempfile.TemporaryDirectory() as folder, contextlib.redirect_stdout(out):
        saved = sys.argv
        sys.argv = [str(script), folder]
        try:
            runpy.run_path(str(script), run_name="__main__")
        finally:
            sys.argv = saved
    return out.getvalue().replace(folder, "<out>")


def evaluations():
    from test_binding_calls import load_test_hooks
    from test_evaluation import policy
    from test_evaluation_differential import outcome
    from test_evaluation_joins import GRAPHS, grouping, join, join_graph, mem, places

    hooks = load_test_hooks()
    for label, entity_keys, flow_keys in GRAPHS:
        for order in (1, -1):
            g = join_graph(entity_keys[::order], flow_keys[::order])
            shapes = [(name, shape) for inner in ("Exists", "ExistsUnique") for test in ("Equal", "NotEqual")
                      for name, shape, _ in places(inner, test, "ForAll")]
            shapes += [("grouping by k", grouping(join("Exists", "Equal", mem("g", "k"))))]
            for three_valued in (False, True):
                g.set_evaluation_mode(three_valued)
                for name, shape in shapes:
                    text = policy(shape)
                    trace = hooks.evaluation_trace(g, text)
                    show(f"{label} {order} {three_valued} {name}",
                         (outcome(lambda: g.evaluate_policy(text)), trace["outcome"], trace["routes"]))


for model in sorted([*HERE.glob("data/*.qel"), *ROOT.glob("examples/*.qel")]):
    model_outputs(model)
for script in ("quickstart.py", "policies.py", "vocabulary_pack.py", "authority_decision.py"):
    show(script, example_output(ROOT / "examples" / script))
evaluations()
