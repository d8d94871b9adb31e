"""Differential check of Graph.parse between two builds of the module.

    python scripts/parse_differential.py REFERENCE_PYTHON_DIR CANDIDATE_PYTHON_DIR

Both builds parse the same sources: the .qel files under tests/ and
examples/, every QEL-like string constant of the Python tests, the bench
generators' models at several sizes, and models broken on purpose (cut
short, declarations repeated, names misspelt, lines dropped or rotated,
deep nesting). For each source the report is the error, or everything the
graph reports through the Python API: counts, every record's attributes,
every export, flows per entity, contracts, evaluation of a few policies in
both logics, and the syntax tree as JSON. Random (version 4) identifiers
are renamed by first use and timestamps masked, so that the reports of two
runs compare. The reference also runs twice, to show the check is stable.
"""
import json
import pathlib
import random
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
V4 = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
TIMESTAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(\+00:00|Z)?")
EXPORTS = ["export_calm", "export_protobuf", "export_ai_learning", "export_lean", "export_rdf_projection",
           "export_bpmn", "export_cmmn", "export_archimate", "export_otel_semconv", "export_baml", "export_dspy",
           "export_zenml"]
QEL_WORDS = ("entity ", "resource ", "flow ", "policy ", "role ", "instance ", "@namespace", "unit ", "pattern ",
             "relation ", "metric ", "mapping ", "projection ", "dimension ", "concept_change", "enum ", "record ")


def collect_sources():
    sources = [p.read_text() for p in sorted(list(ROOT.glob("tests/**/*.qel")) + list(ROOT.glob("examples/**/*.qel")))]
    import ast
    for p in sorted(ROOT.glob("tests/python/**/*.py")):
        try:
            tree = ast.parse(p.read_text())
        except SyntaxError:
            continue
        for node in ast.walk(tree):
            if isinstance(node, ast.Constant) and isinstance(node.value, str) and any(w in node.value for w in QEL_WORDS):
                sources.append(node.value)
    # The generators, read without importing the module they sit next to.
    namespace = {}
    exec((ROOT / "bench/workloads/__init__.py").read_text().replace("import marrowquill as mq", ""), namespace)
    qel_model = namespace["qel_model"]
    sources += [qel_model(n) for n in (10, 30, 100, 1000, 5000)]

    def typed_model(n):
        lines = ['@namespace "bench"', 'entity "Node" {\n  key code: string\n  next: ref<Node> optional\n}',
                 'instance n0 of "Node" { code: "c0" }']
        lines += [f'instance n{i} of "Node" {{ code: "c{i}", next: "c{i - 1}" }}' for i in range(1, n)]
        return "\n".join(lines) + "\n"

    sources += [typed_model(5), typed_model(200)]
    rng = random.Random(7)
    base = qel_model(200)
    lines = base.splitlines()
    for i in range(120):
        j = rng.randrange(2, len(lines))
        kind = i % 6
        if kind == 0:
            sources.append(base[:rng.randrange(len(base))])
        elif kind == 1:
            sources.append("\n".join(lines + [lines[j]]) + "\n")
        elif kind == 2:
            sources.append("\n".join(lines[:j] + [lines[j].replace('"', '"X', 1)] + lines[j + 1:]) + "\n")
        elif kind == 3:
            sources.append("\n".join(lines[:j] + lines[j + 1:]) + "\n")
        elif kind == 4:
            d = rng.randrange(1, 400)
            sources.append(f'policy Deep as: {"(" * d}1 > 0{")" * d}\n')
        else:
            sources.append("\n".join(lines[j:] + lines[:j]) + "\n")
    for count in (3, 16, 17, 40):  # instances of many fields, in any order, some repeated
        names = [f"f{rng.randrange(60)}" for _ in range(count)]
        body = ", ".join(f"{n}: {i}" for i, n in enumerate(names))
        sources.append(f'entity "T"\ninstance o of "T" {{ {body} }}\n')
        unique = ", ".join(f"{n}: {i}" for i, n in enumerate(rng.sample([f"g{k}" for k in range(60)], count)))
        sources.append(f'entity "T"\ninstance o of "T" {{ {unique} }}\n')
    sources += ['policy P as: forall f in flows: (f.quantity > 0)\npolicy P as: true\n',
                'policy A as: exists e in entities: (e.name == "x")\npolicy B as: not (1 > 2) and -3 < 4\n',
                'entity "A"\nentity "A"\n', ""]
    return sources


POLICIES = [
    {"Quantifier": {"quantifier": "ForAll", "variable": "f", "collection": {"Variable": "flows"},
                    "condition": {"Binary": {"op": "GreaterThan",
                                             "left": {"MemberAccess": {"object": "f", "member": "quantity"}},
                                             "right": {"Literal": 0}}}}},
    {"Quantifier": {"quantifier": "Exists", "variable": "e", "collection": {"Variable": "entities"},
                    "condition": {"Binary": {"op": "Equal",
                                             "left": {"MemberAccess": {"object": "e", "member": "name"}},
                                             "right": {"Literal": "Plant1"}}}}},
    {"Aggregation": {"function": "Count", "collection": {"Variable": "flows"}, "field": None, "filter": None}},
]


def report(mq, source):
    def attrs(o):
        out = {}
        for k in dir(o):
            if k.startswith("_"):
                continue
            try:
                v = getattr(o, k)
            except Exception as e:  # a property that fails is reported too
                v = "error " + str(e)
            if not callable(v):
                out[k] = repr(v)
        return out

    def call(fn, *args):
        try:
            return ["ok", repr(fn(*args))]
        except Exception as e:
            return ["error", type(e).__name__, str(e)]

    try:
        g = mq.Graph.parse(source)
    except Exception as e:
        return {"error": [type(e).__name__, str(e)]}
    r = {m: getattr(g, m)() for m in ["entity_count", "instance_count", "resource_count", "flow_count",
                                      "pattern_count", "role_count", "relation_count"]}
    for m in ["all_entities", "all_resources", "all_flows", "all_instances", "all_roles", "all_relations"]:
        r[m] = [attrs(x) for x in getattr(g, m)()]
    for m in EXPORTS:
        r[m] = call(getattr(g, m))
    entities = g.all_entities()[:50]
    r["flows_from_to"] = [[len(g.flows_from(e.id)), len(g.flows_to(e.id))] for e in entities]
    r["contracts"] = [call(g.entity_contract_json, e.id) for e in entities]
    for three_valued in (True, False):
        g.set_evaluation_mode(three_valued)
        r[f"evaluation {three_valued}"] = [
            call(g.evaluate_policy, json.dumps({
                "id": "0f1e2d3c-4b5a-4968-8776-655443322110", "name": "P", "namespace": "default",
                "version": {"major": 1, "minor": 0, "patch": 0}, "expression": p, "modality": "Obligation",
                "kind": "Constraint", "priority": 0, "tags": []})) for p in POLICIES]
    r["ast"] = call(mq.Graph.parse_to_ast_json, source)
    return r


def worker(module_dir, sources_file, out_file):
    sys.path.insert(0, module_dir)
    import marrowquill as mq
    reports = []
    for source in json.load(open(sources_file)):
        text = TIMESTAMP.sub("TIMESTAMP", json.dumps(report(mq, source), sort_keys=True))
        names = {}
        reports.append(V4.sub(lambda m: names.setdefault(m.group(0), f"uuid4#{len(names)}"), text))
    json.dump(reports, open(out_file, "w"))


def main():
    if sys.argv[1] == "--worker":
        worker(*sys.argv[2:5])
        return
    reference, candidate = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as tmp:
        sources_file = f"{tmp}/sources.json"
        sources = collect_sources()
        json.dump(sources, open(sources_file, "w"))
        runs = [(reference, f"{tmp}/a.json"), (reference, f"{tmp}/a2.json"), (candidate, f"{tmp}/b.json")]
        procs = [subprocess.Popen([sys.executable, __file__, "--worker", d, sources_file, out]) for d, out in runs]
        if any(p.wait() for p in procs):
            sys.exit("a worker failed")
        a, a2, b = (json.load(open(out)) for _, out in runs)
    failing = sum(x.startswith('{"error"') for x in a)
    unstable = [i for i in range(len(a)) if a[i] != a2[i]]
    differ = [i for i in range(len(a)) if a[i] != b[i]]
    print(f"{len(a)} sources ({failing} failing to parse); reference against itself: {len(unstable)} differ; "
          f"reference against candidate: {len(differ)} differ")
    for i in differ[:5]:
        k = next((k for k, (x, y) in enumerate(zip(a[i], b[i])) if x != y), min(len(a[i]), len(b[i])))
        print(f"source {i}:\n  reference {a[i][max(0, k - 150):k + 150]}\n  candidate {b[i][max(0, k - 150):k + 150]}")
    sys.exit(1 if differ or unstable else 0)


if __name__ == "__main__":
    main()
