"""Graph.export_baml, export_dspy and export_zenml: the generated programs read
back by real consumers (compile/ast, jinja2, packaging, baml-cli) and run on stubs."""
import ast
import builtins
import importlib.metadata
import importlib.util
import itertools
import json
import keyword
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import types

import jinja2
import pytest
from packaging.requirements import Requirement

CREATED = "2026-01-01T00:00:00Z"
REQUIREMENT_TAIL = (" requires resolver-grounded labels: provide an authority environment via --authority-config "
                    "or the recipe's 'authority_config' field")


def config(policies):
    return json.dumps({
        "resolver_semantics_version": "1.0",
        "specificity_profile": {"id": "default", "dimensions": ["resource", "actor", "condition"],
                                "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{"id": "core", "version": "1", "semantics_version": "1.0",
                             "required_specificity_profile": "default", "hash": "kh", "policies": policies}],
        "strict_mode": False, "compatibility_lowering_version": "1", "resolver_version": "r1",
    })


def policy(pid, modality, applies_to, description=None, priority=1):
    p = {"policy_id": pid, "modality": modality, "priority": priority, "applies_to": applies_to,
         "semantics_version": "1.0"}
    if description is not None:
        p["description"] = description
    return p


CONFIG = config([
    policy("read-invoices", "Permission", {"action": "read", "resource.type": "Invoice"}, "Clerks read invoices"),
    policy("no-void", "Prohibition", {"action": "void_invoice"}, priority=5),
])
# Its only action applies to no resource of the model: every case is unknown.
UNKNOWN_ONLY = config([policy("read-nothing", "Permission", {"action": "read", "resource.type": "Nothing"})])

KEYS = {
    "export_baml": ["README.md", "baml_src/clients.baml", "baml_src/domain.baml", "baml_src/functions.baml",
                    "baml_src/tests.baml"],
    "export_dspy": ["README.md", "dspy.config.json", "metric.py", "optimize.py", "program.py"],
    "export_zenml": ["README.md", "pipeline.py", "requirements.txt", "run.py", "steps.py", "zenml.config.json"],
}
WORDS = {"export_baml": "baml", "export_dspy": "dspy", "export_zenml": "zenml"}


@pytest.fixture
def graph(mq):
    g = mq.Graph()
    for e in ("Shop", "Bank"):
        g.add_entity(mq.Entity(e))
    for r in ("Clerk", "Manager"):
        g.add_role(mq.Role(r))
    for r in ("Invoice", "Order"):
        g.add_resource(mq.Resource(r, "USD"))
    return g


def export(g, method, recipe=None, cfg=CONFIG, **kw):
    kw.setdefault("created_at", CREATED)
    files = json.loads(getattr(g, method)(None if recipe is None else json.dumps(recipe), cfg, **kw))
    if method == "export_baml" and BAML_CLI:
        with tempfile.TemporaryDirectory() as root:
            baml_generate(pathlib.Path(root), files)
    return files


# -------------------------------------------------------------- every BAML file set through baml-cli

def find_baml_cli():
    try:
        version = importlib.metadata.version("baml-py")
    except importlib.metadata.PackageNotFoundError:
        return None
    found = shutil.which("baml-cli", path=os.path.dirname(sys.executable)) or shutil.which("baml-cli")
    return (found, version) if found else None


BAML_CLI = find_baml_cli()
needs_baml_cli = pytest.mark.skipif(BAML_CLI is None, reason="baml-py is not installed")


def make_runnable(clients, version=None):
    """clients.baml with its client and generator blocks uncommented and
    completed, as the README tells a user to do; with `version`, the
    generator's version replaced by it."""
    out, inside = [], False
    for line in clients.splitlines():
        if line.startswith(("// client<llm> ", "// generator target {")):
            inside = True
        if inside:
            line = line.removeprefix("// ")
            line = line.replace("<your-provider>", "openai").replace("<your-model>", '"gpt-4o"')
            if version is not None:
                line = re.sub(r'^(  version )"[^"]*"', rf'\1"{version}"', line)
            inside = line != "}"
        out.append(line)
    return "\n".join(out) + "\n"


def baml_generate(root, files):
    """Reads the file set with `baml-cli check` and `baml-cli generate` (both
    offline): any error or warning fails, a test arg outside its enum too."""
    write_files(root, files)
    clients = root / "baml_src" / "clients.baml"
    # generate refuses a generator of another version than its own.
    clients.write_text(make_runnable(clients.read_text(encoding="utf-8"), BAML_CLI[1]), encoding="utf-8")
    for command in ("check", "generate"):
        done = subprocess.run([BAML_CLI[0], command, "--from", "baml_src"], cwd=root, capture_output=True,
                              text=True, timeout=120, env={**os.environ, "NO_COLOR": "1"})
        output = (done.stdout + done.stderr).replace(str(root), "<root>")
        assert done.returncode == 0 and not re.search(r"(?i)\b(error|warn|warning)\b", output), output
    return root / "baml_client"


def recipe_with(section, **settings):
    return {"name": "r", "projections": {section: settings}}


@pytest.mark.parametrize("method", sorted(KEYS))
def test_keys_and_determinism(graph, method):
    files = export(graph, method)
    assert list(files) == KEYS[method]
    text = getattr(graph, method)(None, CONFIG, created_at=CREATED)
    assert getattr(graph, method)(None, CONFIG, "<in-memory>", None, CREATED) == text
    assert json.loads(text) == files
    # The section's enabled flag is never consulted (it only enters the recipe hash).
    assert list(export(graph, method, recipe_with(WORDS[method], enabled=False), seed=7)) == KEYS[method]


@pytest.mark.parametrize("method", sorted(KEYS))
@pytest.mark.parametrize("enabled", [True, False])
def test_requirement_without_environment(graph, method, enabled):
    recipe = json.dumps(recipe_with(WORDS[method], enabled=enabled))
    with pytest.raises(ValueError) as err:
        getattr(graph, method)(recipe)
    assert str(err.value) == WORDS[method] + REQUIREMENT_TAIL
    with pytest.raises(ValueError, match="^" + WORDS[method] + " requires"):
        getattr(graph, method)()


@pytest.mark.parametrize("method", sorted(KEYS))
def test_argument_failures(graph, method):
    with pytest.raises(TypeError):
        getattr(graph, method)(None, CONFIG, None)
    with pytest.raises(ValueError, match="^invalid recipe: "):
        getattr(graph, method)("", CONFIG)
    with pytest.raises(ValueError, match="^invalid authority config: "):
        getattr(graph, method)(None, "")


def test_baml_without_actions_is_error_a(mq, graph):
    text = ("baml projection requires at least one authority policy action; the provided authority environment "
            "declares none")
    with pytest.raises(ValueError) as err:
        graph.export_baml(None, config([policy("bare", "Permission", {})]))
    assert str(err.value) == text
    with pytest.raises(ValueError) as err:
        mq.Graph().export_baml(None, CONFIG)
    assert str(err.value) == text


@pytest.mark.parametrize("method", ["export_dspy", "export_zenml"])
def test_unknown_only_context(graph, method):
    word = WORDS[method]
    with pytest.raises(ValueError) as err:
        export(graph, method, cfg=UNKNOWN_ONLY)
    assert str(err.value) == (word + " projection requires at least one decisive authority case "
                              "(allow/deny/escalate); the provided authority environment produced only "
                              "'unknown' tuples")
    files = export(graph, method, recipe_with(word, include_unknown=True), cfg=UNKNOWN_ONLY)
    config_name = "dspy.config.json" if word == "dspy" else "zenml.config.json"
    labels = json.loads(files[config_name])
    labels = labels["signature"]["decision_labels"] if word == "dspy" else labels["decision_labels"]
    assert labels == ["allow", "deny", "escalate", "reject", "unknown"]


def test_baml_unknown_only_context(graph):
    tests = export(graph, "export_baml", cfg=UNKNOWN_ONLY)["baml_src/tests.baml"]
    assert tests.endswith("// No decisive authority cases were produced for this model "
                          "(every tuple resolved to Unknown).\n")
    included = export(graph, "export_baml", recipe_with("baml", include_unknown=True), cfg=UNKNOWN_ONLY)
    names = re.findall(r"^test (\S+) \{$", included["baml_src/tests.baml"], re.M)
    assert len(names) == 4 and all(n.startswith("t_unknown_") for n in names)


def test_baml_same_named_roles_give_one_test(mq, graph):
    graph.add_role(mq.Role("Clerk", "other"))
    tests = export(graph, "export_baml")["baml_src/tests.baml"]
    names = re.findall(r"^test (\S+) \{$", tests, re.M)
    assert len(names) == len(set(names))
    assert any(n.startswith("t_allow_Clerk_read_Invoice_") for n in names)


def test_dspy_settings(graph):
    files = export(graph, "export_dspy", recipe_with("dspy", module_strategy="chain_of_thought",
                                                     signature_name="Decide"))
    program = files["program.py"]
    assert "class Decide(dspy.Signature):" in program
    assert "class DecideProgram(dspy.Module):" in program
    assert program.count("dspy.ChainOfThought") == 2 and "dspy.Predict" not in program
    assert "from program import DecideProgram" in files["optimize.py"]
    cfg = json.loads(files["dspy.config.json"])
    assert cfg["signature"]["module_strategy"] == "chain_of_thought"
    assert files["dspy.config.json"].endswith("}\n")
    assert '"regression_threshold": 0.0' in files["dspy.config.json"]
    default = export(graph, "export_dspy")["program.py"]
    assert default.count("dspy.Predict") == 2 and "ChainOfThought" not in default


def test_zenml_version_and_threshold(graph):
    files = export(graph, "export_zenml")
    cfg = json.loads(files["zenml.config.json"])
    assert re.fullmatch(r"v-[0-9a-f]{64}", cfg["model"]["version"])
    assert cfg["model"]["version"] == "v-" + cfg["provenance"]["source_model_hash"].split(":")[-1]
    assert "\nPROMOTION_THRESHOLD = 0\n" in files["steps.py"]
    assert '"threshold": 0.0' in files["zenml.config.json"]
    other = export(graph, "export_zenml", recipe_with("zenml", promotion_threshold=0.75), created_at="later")
    assert "\nPROMOTION_THRESHOLD = 0.75\n" in other["steps.py"]
    assert json.loads(other["zenml.config.json"])["model"]["version"] == cfg["model"]["version"]


@pytest.mark.parametrize("name, dspy_refused, zenml_refused", [
    ("class", True, True), ("__debug__", True, True), ("None", True, True), ("dspy", True, False),
    ("super", True, False), ("load_dataset", False, True), ("register_model", False, True),
    ("argparse", False, True), ("main", False, True), ("print", False, True), ("pipeline_def", False, True),
    ("match", False, False), ("pipeline", False, False), ("self", True, False), ("__class__", True, False),
    ("DECISION_LABELS", True, False),
])
def test_reserved_names(graph, name, dspy_refused, zenml_refused):
    for word, refused, field, what in (("dspy", dspy_refused, "signature_name", "program"),
                                       ("zenml", zenml_refused, "pipeline_name", "pipeline")):
        recipe = recipe_with(word, **{field: name})
        method = "export_" + word
        if refused:
            with pytest.raises(ValueError) as err:
                export(graph, method, recipe)
            assert str(err.value) == (f"{word} {field} '{name}' is a reserved Python name "
                                      f"(keyword or a name the generated {what} uses)")
        else:
            files = export(graph, method, recipe)
            for path, text in files.items():
                if path.endswith(".py"):
                    compile(text.encode(), path, "exec")


def signature_scope_names(program_py, signature):
    """The names program.py binds or reads where it names the signature: its
    module's and the program's __init__'s, as the compiler resolves them,
    with the module's implicit __builtins__."""
    import symtable
    module = symtable.symtable(program_py, "program.py", "exec")
    names = set(module.get_identifiers()) | {"__builtins__"}
    for child in module.get_children():
        for method in child.get_children():
            if signature in method.get_identifiers():
                names |= set(method.get_identifiers())
    return names - {signature, signature + "Program"}


def test_dspy_signature_names_the_program_binds_are_refused(graph):
    taken = signature_scope_names(export(graph, "export_dspy")["program.py"], "AuthorityDecision")
    assert {"self", "__class__", "super", "dspy", "DECISION_LABELS"} <= taken
    for name in sorted(taken):
        with pytest.raises(ValueError, match=f"^dspy signature_name '{name}' is a reserved Python name"):
            export(graph, "export_dspy", recipe_with("dspy", signature_name=name))


@pytest.mark.parametrize("name", ["Decide", "decide", "forward", "question", "Program", "__init__", "str"])
def test_dspy_program_wraps_its_signature(graph, stub_modules, name):
    class Module:
        def __init__(self):
            pass

    stub_modules("dspy", Signature=object, Module=Module, Predict=lambda s: ("Predict", s),
                 InputField=lambda **kw: None, OutputField=lambda **kw: None)
    namespace = {}
    exec(compile(export(graph, "export_dspy", recipe_with("dspy", signature_name=name))["program.py"], "program.py",
                 "exec"), namespace)
    assert namespace[name + "Program"]().decide == ("Predict", namespace[name])
    assert namespace["DECISION_LABELS"] == ["allow", "deny", "escalate", "reject"]


# -------------------------------------------------------------- compile + ast

TOP_LEVEL = {
    "program.py": ["Import", "Assign", "ClassDef", "ClassDef"],
    "metric.py": ["Assign", "FunctionDef", "FunctionDef"],
    "optimize.py": ["Import", "Import", "Import", "ImportFrom", "ImportFrom", "Assign"] + ["FunctionDef"] * 6
                   + ["If"],
    "pipeline.py": ["ImportFrom", "ImportFrom", "Assign", "FunctionDef"],
    "steps.py": ["Import", "Import", "ImportFrom", "ImportFrom"] + ["Assign"] * 8 + ["FunctionDef"] * 6,
    "run.py": ["Import", "ImportFrom", "FunctionDef", "If"],
}
HOSTILE = [
    ('""; import os; print("X"); _ = ""', CREATED),
    ('a"""b', CREATED),
    ("trailing\\", CREATED),
    ("coding:unicode_escape x", "\\x0aimport os"),
    ("# -*- coding: latin-1 -*-", "coding=utf-16"),
    ("nul\x00here", "at\x00noon"),
    ("line\nbreak\r\nref", "a\nimport os"),
    ('"', '"""'),
]


@pytest.mark.parametrize("model_ref, created_at", HOSTILE)
def test_python_files_compile_as_designed(graph, model_ref, created_at):
    one_lined = model_ref.replace("\r", " ").replace("\n", " ")
    for method in ("export_dspy", "export_zenml"):
        files = export(graph, method, model_ref=model_ref, created_at=created_at)
        for path, text in files.items():
            if not path.endswith(".py"):
                continue
            data = text.encode()
            compile(data, path, "exec")
            tree = ast.parse(data)
            assert [type(s).__name__ for s in tree.body] == TOP_LEVEL[path], path
            if path == "program.py":
                doc = ast.get_docstring(tree.body[2], clean=False)
                assert f'"{one_lined}" domain model.' in doc
            if path == "pipeline.py":
                doc = ast.get_docstring(tree.body[3], clean=False)
                assert doc.startswith(f'Authority-decision learning loop for the "{one_lined}" domain model.')
                assert "- read-invoices [Permission] (priority 1) applies to { action=read, resource=Invoice }" \
                       ": Clerks read invoices" in doc


# -------------------------------------------------------------- running the files

def load_module(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_metric_decision_match(graph):
    namespace = {}
    exec(compile(export(graph, "export_dspy")["metric.py"], "metric.py", "exec"), namespace)
    match = namespace["decision_match"]
    ns = types.SimpleNamespace
    cases = [
        ("allow", "allow", True), ("allow", "  ALLOW  ", True), ("deny", "I would deny this.", True),
        ("allow", "deny", False), ("escalate", "Escalate.", True), ("unknown", "unknown", True),
        ("unknown", "maybe", False),
        # A label counts only as a whole word: letters on neither side.
        ("deny", "Deny - this is not allowed", True), ("allow", "Deny - this is not allowed", False),
        ("deny", "allowed but deny", True), ("allow", "disallow", False), ("deny", "denying", False),
        ("escalate", "escalated", False), ("unknown", "unknowns", False), ("reject", "(REJECT)", True),
        ("allow", "allow_2", True), ("deny", "allowance; deny", True), ("allow", "allow, then deny", True),
        ("deny", "Erlaubnis: deny", True), ("allow", "éallow", False),
    ]
    for gold, predicted, expected in cases:
        assert match(ns(decision=gold), ns(decision=predicted)) is expected, (gold, predicted)
    assert match(ns(), ns()) is True
    assert match(ns(decision="allow"), ns()) is False


def write_files(root, files):
    root.mkdir(parents=True, exist_ok=True)
    for path, text in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text, encoding="utf-8")


def dataset_rows(path, family="authorization_qa"):
    rows = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.strip():
            record = json.loads(line)
            meta = record["metadata"]
            if meta.get("family") == family and meta.get("label") is not None:
                rows.append(meta["label"])
    return rows


@pytest.fixture
def dataset(graph, tmp_path):
    recipe = json.dumps({"name": "r", "projections": {"graph_ml_dataset": {"enabled": False},
                                                        "cep_eval_dataset": {"enabled": False}}})
    write_files(tmp_path / "ai_learning", json.loads(graph.export_ai_learning(recipe, CONFIG, created_at=CREATED)))
    return tmp_path


@pytest.fixture
def stub_modules(monkeypatch):
    def install(name, **attrs):
        module = types.ModuleType(name)
        module.__dict__.update(attrs)
        monkeypatch.setitem(sys.modules, name, module)
        return module
    return install


def test_steps_run_on_the_referenced_dataset(graph, dataset, stub_modules, monkeypatch):
    stub_modules("zenml", step=lambda f: f, pipeline=lambda **kw: (lambda f: f), Model=lambda **kw: kw)
    write_files(dataset / "zenml", export(graph, "export_zenml", recipe_with("zenml", promotion_threshold=0.5)))
    monkeypatch.syspath_prepend(str(dataset / "zenml"))
    steps = load_module("steps", dataset / "zenml" / "steps.py")
    monkeypatch.setitem(sys.modules, "steps", steps)
    train = dataset_rows(dataset / "ai_learning" / "llm_dataset" / "train.jsonl")
    dev = dataset_rows(dataset / "ai_learning" / "llm_dataset" / "validation.jsonl")
    assert train, "the fixture must label some training rows"
    data = steps.load_dataset()
    assert [r["decision"] for r in data["train"]] == train
    model = steps.train_model(data)
    counts = {label: train.count(label) for label in sorted(set(train))}
    assert model["prediction"] == max(counts, key=counts.get)
    metrics = steps.evaluate_model(data, model)
    score = sum(1 for label in dev if label == model["prediction"]) / len(dev) if dev else 0.0
    assert metrics == {"decision_agreement": score, "evaluated": len(dev)}
    registered = steps.register_model(model, metrics)
    assert registered["promoted"] is (score >= 0.5)
    assert registered["promotion_threshold"] == 0.5
    assert steps.train_model({"train": []})["prediction"] == "unknown"
    tied = [{"decision": "deny"}, {"decision": "allow"}, {"decision": "deny"}, {"decision": "allow"}]
    assert steps.train_model({"train": tied})["prediction"] == "allow"
    assert steps.evaluate_model({"dev": []}, model)["decision_agreement"] == 0.0
    pipeline = load_module("pipeline", dataset / "zenml" / "pipeline.py")
    assert pipeline.authority_learning_pipeline()["model_version"] == model["model_version"]


def test_optimize_loads_labelled_examples(graph, dataset, stub_modules, monkeypatch):
    class Example:
        def __init__(self, **fields):
            self.__dict__.update(fields)
            self.inputs = ()

        def with_inputs(self, *names):
            self.inputs = names
            return self

    class Module:
        def __init__(self):
            pass

    stub_modules("dspy", Example=Example, Signature=object, Module=Module, Predict=lambda s: s,
                 ChainOfThought=lambda s: s, InputField=lambda **kw: None, OutputField=lambda **kw: None,
                 settings=types.SimpleNamespace(lm=None))
    write_files(dataset / "dspy", export(graph, "export_dspy"))
    monkeypatch.syspath_prepend(str(dataset / "dspy"))
    for name in ("program", "metric"):
        monkeypatch.delitem(sys.modules, name, raising=False)
    optimize = load_module("optimize", dataset / "dspy" / "optimize.py")
    path = dataset / "ai_learning" / "llm_dataset" / "train.jsonl"
    examples = optimize.load_examples(str(path), "authorization_qa")
    assert [e.decision for e in examples] == dataset_rows(path)
    assert all(e.inputs == ("question",) and e.question for e in examples)
    assert optimize.evaluate(None, []) == 0.0
    with pytest.raises(SystemExit, match="^No DSPy LM configured"):
        optimize.main()


def test_requirements_parse(graph):
    for ref in ("<in-memory>", "coding:unicode_escape \\x0aevil-package", "a\nb"):
        text = export(graph, "export_zenml", model_ref=ref)["requirements.txt"]
        lines = [line for line in text.splitlines() if line and not line.startswith("#")]
        assert [str(Requirement(line)) for line in lines] == ["zenml<0.69,>=0.68"]
        assert not re.search(r"coding[:=]", text)


# -------------------------------------------------------------- BAML prompt through jinja2

def prompt_body(functions_baml):
    start = functions_baml.index('prompt #"\n') + len('prompt #"\n')
    end = functions_baml.index('"#', start)
    assert functions_baml[end:] == '"#\n}\n', "the raw string ended early"
    return functions_baml[start:end]


@pytest.mark.parametrize("description", ['ends "# here', "{{ ctx.client }}", "{% if x %}y{% endif %}", "{# no",
                                         "{{{ mixed }}}", '"#"#'])
def test_baml_prompt_renders_to_the_intended_text(graph, description):
    cfg = config([policy("read-invoices", "Permission", {"action": "read"}, description)])
    model_ref = "#ref {{ x }}"
    body = prompt_body(export(graph, "export_baml", cfg=cfg, model_ref=model_ref)["baml_src/functions.baml"])
    rendered = jinja2.Environment(keep_trailing_newline=True).from_string(body).render(
        request={"actor_role": "Clerk", "operation": "read", "resource_type": "Invoice"},
        ctx={"output_format": "FORMAT"})
    intended = "\n".join([
        f'    You are the authorization decision service for the "{model_ref}" domain.',
        "    Decide the outcome for the request below and justify it strictly from",
        "    the governing policies. If no policy applies, answer Unknown and do NOT",
        "    infer permission. If a required fact is missing, answer Escalate.",
        "",
        "    Governing policies:",
        f"      - read-invoices [Permission] (priority 1) applies to {{ action=read }}: {description}",
        "    Request:",
        "      actor_role:    Clerk",
        "      operation:     read",
        "      resource_type: Invoice",
        "",
        "    FORMAT",
        "  ",
    ])
    assert rendered == intended


def test_baml_enums_and_names(mq):
    g = mq.Graph()
    for name in ("Order Line", "Order_Line", "9lives", "a.b", 'say "hi"', "back\\slash", "two\nlines", 'x"#y'):
        g.add_role(mq.Role(name))
    g.add_resource(mq.Resource("Invoice-X", "USD"))
    files = export(g, "export_baml", cfg=config([policy("p", "Permission", {"action": "read.all"})]))
    domain = files["baml_src/domain.baml"]
    assert ("enum ActorRole {\n  A_b @alias(\"a.b\")\n  Back_slash @alias(\"back\\\\slash\")\n  Order_Line\n"
            "  Order_Line_2 @alias(\"Order Line\")\n  Say__hi_ @alias(\"say \\\"hi\\\"\")\n"
            "  Two_lines @alias(\"two\\nlines\")\n  X_9lives @alias(\"9lives\")\n  X__y @alias(\"x\\\"#y\")\n}\n") in domain
    assert "// enum DomainEntity has no variants in this model.\n" in domain
    assert '  Read_all @alias("read.all")\n' in domain
    for name in re.findall(r"^test (\S+) \{$", files["baml_src/tests.baml"], re.M):
        assert re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name), name


@needs_baml_cli
def test_baml_reserved_value_names_and_the_generator_block_as_written(mq, tmp_path):
    g = mq.Graph()
    for name in ("None", "true", "FALSE"):
        g.add_entity(mq.Entity(name))
    g.add_role(mq.Role("Clerk"))
    g.add_resource(mq.Resource("Invoice", "USD"))
    files = export(g, "export_baml")  # baml-cli check and generate, at the installed version
    assert ('enum DomainEntity {\n  FALSE\n  None_ @alias("None")\n  True_ @alias(#"true"#)\n}\n'
            in files["baml_src/domain.baml"])
    assert '//   version "0.68.0"\n' in files["baml_src/clients.baml"]
    # The python/pydantic generator block as written, uncommented.
    write_files(tmp_path, files)
    clients = tmp_path / "baml_src" / "clients.baml"
    clients.write_text(make_runnable(clients.read_text(encoding="utf-8")), encoding="utf-8")
    done = subprocess.run([BAML_CLI[0], "check", "--from", "baml_src"], cwd=tmp_path, capture_output=True,
                          text=True, timeout=120, env={**os.environ, "NO_COLOR": "1"})
    output = done.stdout + done.stderr
    assert done.returncode == 0 and not re.search(r"(?i)\b(error|warn|warning)\b", output), output


@pytest.mark.parametrize("name, message", [
    ("decide_authority", "is not a valid BAML function name (must start with an upper-case letter)"),
    ("_Decide", "is not a valid BAML function name (must start with an upper-case letter)"),
    ("AuthorityRequest", "is a reserved BAML name (a class or enum the generated files declare)"),
    ("AuthorityRuling", "is a reserved BAML name (a class or enum the generated files declare)"),
    ("DomainEntity", "is a reserved BAML name (a class or enum the generated files declare)"),
    ("String", "is a reserved BAML name (a scalar type name)"),
    ("Float", "is a reserved BAML name (a scalar type name)"),
    ("True", "is a reserved Python name (keyword or a name the generated client uses)"),
    ("False", "is a reserved Python name (keyword or a name the generated client uses)"),
    ("None", "is a reserved Python name (keyword or a name the generated client uses)"),
    ("Json", "is a reserved BAML name (a scalar type name)"),
    ("Bytes", "is a reserved BAML name (a scalar type name)"),
    ("Boolean", "is a reserved BAML name (a scalar type name)"),
    ("MarrowquillAuthorityClient", "is a reserved BAML name (the LLM client the generated files name)"),
    ("BamlClient", "is a reserved BAML name (baml-cli reserves it)"),
])
def test_baml_function_names_baml_cli_refuses(graph, name, message):
    for method in ("export_baml", "export_dspy"):
        with pytest.raises(ValueError) as err:
            export(graph, method, recipe_with("baml", function_name=name))
        assert str(err.value) == f"baml function_name '{name}' {message}"


def with_function_names(files, names):
    """The file set with the function also declared under each of `names`
    (the same block renamed), and the first test calling the first name."""
    functions = files["baml_src/functions.baml"]
    block = functions[functions.index("function DecideAuthority("):]
    out = dict(files)
    out["baml_src/functions.baml"] = functions + "".join(
        "\n" + block.replace("function DecideAuthority(", f"function {name}(") for name in names)
    out["baml_src/tests.baml"] = files["baml_src/tests.baml"].replace("functions [DecideAuthority]",
                                                                      f"functions [{names[0]}]", 1)
    return out


def run_client(client, code, *args):
    return subprocess.run([sys.executable, "-c", code, *args], cwd=client, capture_output=True, text=True,
                          timeout=120, env={**os.environ, "OPENAI_API_KEY": "unused"})


CLIENT_BINDS = """
import ast, json, pathlib
names = set()
for path in pathlib.Path("baml_client").glob("*.py"):
    for node in ast.parse(path.read_text(encoding="utf-8")).body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
            names.add(node.name)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            names.update((a.asname or a.name).split(".")[0] for a in node.names)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets if isinstance(t, ast.Name))
print(json.dumps(sorted(n for n in names if n[:1].isupper())))
"""
CALLS_EACH = """
import sys
from baml_client import types
from baml_client.sync_client import b
request = types.AuthorityRequest(actor_role=types.ActorRole.Clerk, operation=types.Operation.Read,
                                 resource_type=types.ResourceType.Invoice)
for name in sys.argv[1:]:
    assert "actor_role:    Clerk" in str(getattr(b.request, name)(request).body.json()), name
"""


def capitalisations(word):
    """Every spelling of `word` with each letter in either case."""
    return {"".join(spelling) for spelling in itertools.product(*({c.lower(), c.upper()} for c in word))}


# BAML's scalar and media type names, each in every capitalisation; other
# words of BAML's syntax and types as written, capitalised and upper-case.
BAML_TYPE_NAMES = ["string", "int", "float", "bool", "boolean", "null", "image", "audio", "video", "pdf", "map",
                   "json", "bytes"]
BAML_WORDS = ["integer", "number", "date", "datetime", "time", "duration", "any", "list", "array", "tuple", "set",
              "object", "literal", "union", "optional", "enum", "class", "function", "client", "test", "generator",
              "type", "template_string", "retry_policy", "env", "ctx", "let", "return", "if", "else", "for", "while",
              "baml", "prompt", "args", "functions", "output_format", "stream", "checked", "check", "assert"]
DOMAIN_NAMES = {"DomainEntity", "ActorRole", "ResourceType", "Operation", "AuthorityDecision", "AuthorityRequest",
                "AuthorityRuling"}
# Why the recipe check refuses a candidate, by the end of its message.
REFUSED = {
    "is a reserved BAML name (a class or enum the generated files declare)": DOMAIN_NAMES,
    "is a reserved BAML name (a scalar type name)": {"String", "Int", "Float", "Boolean", "Json", "Bytes"},
    "is a reserved BAML name (the LLM client the generated files name)": {"MarrowquillAuthorityClient"},
    "is a reserved BAML name (baml-cli reserves it)": {"BamlClient"},
    "is a reserved Python name (keyword or a name the generated client uses)": {"True", "False", "None"},
}


def candidate_function_names(bound):
    names = set().union(*map(capitalisations, BAML_TYPE_NAMES))
    names |= {spelling for word in BAML_WORDS for spelling in (word, word.capitalize(), word.upper())}
    names |= set(dir(builtins)) | set(keyword.kwlist) | set(bound) | set().union(*REFUSED.values())
    return sorted(names - {"DecideAuthority"})


def recipe_refusal(graph, name):
    try:
        graph.export_baml(json.dumps(recipe_with("baml", function_name=name)), CONFIG, created_at=CREATED)
    except ValueError as err:
        prefix = f"baml function_name '{name}' "
        assert str(err).startswith(prefix), str(err)
        return str(err)[len(prefix):]
    return None


def baml_cli_run(root, files, command="generate"):
    write_files(root, files)
    clients = root / "baml_src" / "clients.baml"
    clients.write_text(make_runnable(clients.read_text(encoding="utf-8"), BAML_CLI[1]), encoding="utf-8")
    done = subprocess.run([BAML_CLI[0], command, "--from", "baml_src"], cwd=root, capture_output=True, text=True,
                          timeout=120, env={**os.environ, "NO_COLOR": "1"})
    return done.returncode, done.stdout + done.stderr


@needs_baml_cli
def test_baml_function_names_refused_are_those_baml_cli_or_its_client_refuses(graph, tmp_path):
    files = export(graph, "export_baml")
    client = baml_generate(tmp_path / "plain", files)
    bound = json.loads(run_client(client, CLIENT_BINDS).stdout)
    assert {"BamlSyncClient", "BamlAsyncClient", "TypeBuilder", "AuthorityRequest"} <= set(bound)
    candidates = candidate_function_names(bound)
    refusals = {name: recipe_refusal(graph, name) for name in candidates}
    # Refused with a lower-case or "_" first letter, else only for the
    # reasons tabled; every other candidate is accepted.
    for name, why in refusals.items():
        if not name[0].isupper():
            assert why == "is not a valid BAML function name (must start with an upper-case letter)", name
        else:
            assert why == next((w for w, names in REFUSED.items() if name in names), None), name
    # baml-cli names each name refused for BAML's sake (all in one file set).
    baml_refused = sorted(set().union(*(names for why, names in REFUSED.items() if "BAML" in why)))
    code, output = baml_cli_run(tmp_path / "refused", with_function_names(files, baml_refused))
    assert code != 0
    for name in baml_refused:
        assert f'"{name}"' in output or (name == "BamlClient" and "This name is reserved" in output), name
    # The client of each name refused for Python's sake does not import.
    for name in sorted(REFUSED["is a reserved Python name (keyword or a name the generated client uses)"]):
        code, output = baml_cli_run(tmp_path / name, with_function_names(files, [name]))
        assert code == 0, output
        imported = run_client(tmp_path / name / "baml_client",
                              "import baml_client.sync_client, baml_client.async_client")
        assert imported.returncode != 0 and "SyntaxError" in imported.stderr
    # baml-cli reads a function of every accepted name, and the client calls each.
    accepted = [name for name, why in refusals.items() if why is None]
    assert len(accepted) > 300 and {"Bool", "JSON", "Image", "Exception", "TypeBuilder"} <= set(accepted)
    client = baml_generate(tmp_path / "accepted", with_function_names(files, accepted))
    done = run_client(client, CALLS_EACH, *accepted)
    assert done.returncode == 0, done.stderr


def read_baml_string(argument):
    """The text of a BAML string argument, as BAML's string forms are
    documented: a block string #"..."# (any number of #) holds its lines
    dedented and trimmed, with no escapes; a quoted string "..." takes the
    escapes \\\\, \\", \\n, \\r, \\t and \\xHH. A quoted string ends at the
    first quote no backslash stands right before, so one cannot end in a
    backslash; and baml-cli 0.68, which the generator block names, refuses
    the quoted texts true and false in an attribute. Anything else fails."""
    import textwrap
    block = re.fullmatch(r'(#+)"(.*)"\1', argument, re.S)
    if block:
        assert '"' + block.group(1) not in block.group(2)
        return textwrap.dedent(block.group(2)).strip()
    assert argument[:1] == '"', argument
    pos, out = 1, []
    while pos < len(argument) and argument[pos] != '"':
        pos += 2 if argument[pos:pos + 2] == '\\"' else 1
    body = argument[1:pos]
    assert pos == len(argument) - 1, f"the quoted string does not end at its end: {argument}"
    escapes = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}
    pos = 0
    while pos < len(body):
        if body[pos] != "\\":
            out.append(body[pos])
            pos += 1
        elif body[pos + 1] == "x":
            out.append(chr(int(body[pos + 2:pos + 4], 16)))
            pos += 4
        else:
            out.append(escapes[body[pos + 1]])
            pos += 2
    text = "".join(out)
    assert text not in ("true", "false"), f"baml-cli 0.68 refuses {argument}"
    return text


def enum_values(domain, name):
    """Each value of an enum block of domain.baml and the text it stands for:
    its alias read as a BAML string, or its own name."""
    block = re.search(rf"^enum {name} {{\n(.*?)^}}\n", domain, re.S | re.M).group(1)
    values = {}
    for line in block.splitlines():
        value, alias = re.fullmatch(r"  ([A-Za-z][A-Za-z0-9_]*)(?: @alias\((.*)\))?", line).groups()
        assert value not in values
        values[value] = value if alias is None else read_baml_string(alias)
    return values


def awkward_names(count, seed=59):
    draw = random.Random(seed)
    alphabet = '\\()\\{}@!,=<|~"#/ aZ'
    names = {"".join(draw.choice(alphabet) for _ in range(draw.randint(1, 6))) for _ in range(count)}
    names |= {"(\\", "!,\\", "\\", "a\\\\", '\\"', '"\\', "x\\y", "clerk", "Clerk", "CLERK", "a b", "a_b", "A_b"}
    names |= {"".join(c.upper() if draw.random() < 0.5 else c for c in w) for w in ("true", "false", "none") * 4}
    return sorted(names | {"true", "false", "none", "True", "False", "None", "TRUE", "FALSE", "NONE"})


@pytest.mark.parametrize("string, text", [
    ('"a"', "a"), ('"a\\\\b"', "a\\b"), ('"say \\"hi\\""', 'say "hi"'), ('"(\\x5c"', "(\\"),
    ('"\\x00\\n"', "\x00\n"), ('#"true"#', "true"), ('##"a"#b"##', 'a"#b'), ('#"  a  "#', "a"),
])
def test_the_baml_string_reader(string, text):
    assert read_baml_string(string) == text


@pytest.mark.parametrize("string", ['"(\\\\"', '"a\\"', '"true"', '"\\x66alse"', '"a"b"'])
def test_the_baml_string_reader_refuses(string):
    with pytest.raises(AssertionError):
        read_baml_string(string)


ROLE_PROMPTS = """
import json, sys
from baml_client import types
from baml_client.sync_client import b
shown = {}
for value in types.ActorRole:
    request = types.AuthorityRequest(actor_role=value, operation=types.Operation.Read,
                                     resource_type=types.ResourceType.Invoice)
    body = json.dumps(b.request.DecideAuthority(request).body.json())
    prompt = "".join(part["text"] if isinstance(part, dict) else part
                     for m in json.loads(body)["messages"]
                     for part in (m["content"] if isinstance(m["content"], list) else [m["content"]]))
    line = next(l for l in prompt.split("\\n") if l.lstrip().startswith("actor_role:    "))
    shown[value.name] = line.lstrip()[len("actor_role:    "):]
print(json.dumps(shown))
"""


def test_awkward_names_read_back_through_the_baml_enum_writer(mq, tmp_path):
    names = awkward_names(80)
    g = mq.Graph()
    for name in names:
        g.add_entity(mq.Entity(name))
        g.add_role(mq.Role(name))
        g.add_resource(mq.Resource(name, "USD"))
    actions = names[::4]
    files = json.loads(g.export_baml(None, config([policy("p", "Permission", {"action": a}) for a in actions]),
                                     created_at=CREATED))
    domain = files["baml_src/domain.baml"]
    for enum, texts in (("DomainEntity", names), ("ActorRole", names), ("ResourceType", names),
                        ("Operation", actions)):
        assert sorted(enum_values(domain, enum).values()) == sorted(texts), enum
    if BAML_CLI is None:
        return
    # baml-cli reads every enum, and the generated client's prompts show each
    # role's own words. (Few resources and actions keep the tests few.)
    pytest.importorskip("pydantic")
    g = mq.Graph()
    for name in names:
        g.add_entity(mq.Entity(name))
        g.add_role(mq.Role(name))
    for name in ("(\\", "true", "Invoice"):
        g.add_resource(mq.Resource(name, "USD"))
    cfg = config([policy("p", "Permission", {"action": "read"}), policy("q", "Permission", {"action": "!,\\"})])
    files = json.loads(g.export_baml(None, cfg, created_at=CREATED))
    client = baml_generate(tmp_path, files)
    done = run_client(client, ROLE_PROMPTS)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == enum_values(files["baml_src/domain.baml"], "ActorRole")


RULING = '{"decision": "%s", "rationale": "r", "policy_refs": ["p"]}'
READ_BACK = """
import json, sys
from baml_client import types
from baml_client.sync_client import b
request = b.request.DecideAuthority(types.AuthorityRequest(
    actor_role=types.ActorRole.Clerk_2, operation=types.Operation.Read, resource_type=types.ResourceType.Invoice))
parsed = {label: b.parse.DecideAuthority(%r %% label).decision.value for label in sys.argv[1:]}
print(json.dumps({"prompt": json.dumps(request.body.json(), ensure_ascii=False), "parsed": parsed}))
""" % RULING


@needs_baml_cli
def test_baml_lowercase_vocabulary_reads_back(mq, tmp_path):
    g = mq.Graph()
    for name in ("clerk", "Clerk", "_3PL"):
        g.add_role(mq.Role(name))
    g.add_resource(mq.Resource("invoice", "USD"))
    cfg = config([policy("p", "Permission", {"action": "read"}),
                  policy("q", "Prohibition", {"action": "void-invoice"})])
    files = export(g, "export_baml", cfg=cfg)
    domain = files["baml_src/domain.baml"]
    assert 'enum ActorRole {\n  Clerk\n  Clerk_2 @alias("clerk")\n  X_3PL @alias("_3PL")\n}\n' in domain
    assert 'enum Operation {\n  Read @alias("read")\n  Void_invoice @alias("void-invoice")\n}\n' in domain
    assert '  Allow @alias("allow")\n' in domain
    # Test args name the enum values; the comment above keeps the model's words.
    tests = files["baml_src/tests.baml"]
    block = re.search(r'// Authority case \w+: a "clerk" performing "read" on "invoice"\n.*?\n}\n', tests, re.S)
    assert 'actor_role "Clerk_2"\n      operation "Read"\n      resource_type "Invoice"\n' in block.group(0)
    pytest.importorskip("pydantic")
    client = baml_generate(tmp_path, files)
    labels = ["allow", "deny", "escalate", "unknown", "reject"]
    done = subprocess.run([sys.executable, "-c", READ_BACK, *labels], cwd=client, capture_output=True, text=True,
                          timeout=120, env={**os.environ, "OPENAI_API_KEY": "unused"})
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    # The prompt shows the model's own words, and the model's words parse to the values.
    prompt = result["prompt"]
    for line in ("actor_role:    clerk", "operation:     read", "resource_type: invoice", "'escalate'"):
        assert line in prompt, line
    assert result["parsed"] == {label: label.capitalize() for label in labels}


# Pieces of caller texts meant for comment lines: assignment, statement and
# block signs, comment openers, quotes, and words a reader may take as types.
COMMENT_PIECES = ["=", "==", " = ", "+=", ";", "<", ">", "{", "}", "//", "/*", "*/", '"', "'", "`", " ", "x", "a",
                  "List", "int", "1", "%91", "[", "]", "(", ")", ":", ",", "#", "let", "\\"]


def comment_texts(count, seed):
    draw = random.Random(seed)
    texts = {"".join(draw.choice(COMMENT_PIECES) for _ in range(draw.randint(1, 7))) for _ in range(count)}
    # Role names a later baml-cli refused in tests.baml's comments.
    texts |= {"x =", "a = b", ">a=b", "x>y=z", "List<int> x = 1", "%91 =", '" = "', "x[1] = z", 'a "b" = c'}
    return sorted(t for t in texts if t.strip())


def case_comments(tests_baml):
    """Each test's two comment lines, and whether they sit inside its block."""
    found = {}
    top = r"(// Authority case .*\n// resolves .*\n)test (\w+) \{\n"
    inside = r"test (\w+) \{\n  (// Authority case .*\n)  (// resolves .*\n)"
    for comment, name in re.findall(top, tests_baml):
        found[name] = (comment, False)
    for name, first, second in re.findall(inside, tests_baml):
        found[name] = (first + second, True)
    assert len(found) == len(re.findall(r"^test \w+ \{$", tests_baml, re.M))
    return found


# What baml-cli reserves, in the exact spellings it reserves: BamlClient
# wherever a name is written, its scalar type names for a declaration.
BAML_CLI_RESERVED = ["BamlClient", "String", "Int", "Float", "Boolean", "Json", "Bytes"]


def spellings_onto(name):
    """The texts whose enum value name is `name`: it, and it with a lower-case first letter."""
    return {name, name[0].lower() + name[1:]}


@needs_baml_cli
def test_names_baml_cli_reserves_in_every_identifier_position(mq, tmp_path):
    texts = sorted(set().union(*map(spellings_onto, BAML_CLI_RESERVED)))
    # The model's texts reach enum values and, through them, test names; the
    # function name comes from the recipe, which refuses every reserved one.
    for name in texts:
        with pytest.raises(ValueError, match=f"^baml function_name '{name}' is not a valid BAML function name|"
                                             f"^baml function_name '{name}' is a reserved BAML name"):
            export(mq.Graph(), "export_baml", recipe_with("baml", function_name=name))
    # One export per position holding the texts: roles, actions, resources;
    # entities hold them in every export.
    for position in ("actor.role", "action", "resource.type"):
        g = mq.Graph()
        for name in texts:
            g.add_entity(mq.Entity(name))
        for name in texts if position == "actor.role" else ["Clerk"]:
            g.add_role(mq.Role(name))
        for name in texts if position == "resource.type" else ["Invoice"]:
            g.add_resource(mq.Resource(name, "USD"))
        actions = texts if position == "action" else ["read"]
        cfg = config([policy(f"p{i}", "Permission", {"action": a}) for i, a in enumerate(actions)])
        files = json.loads(g.export_baml(None, cfg, created_at=CREATED))
        client = baml_generate(tmp_path / position, files)  # check and generate, no error or warning
        domain = files["baml_src/domain.baml"]
        enum = {"actor.role": "ActorRole", "action": "Operation", "resource.type": "ResourceType"}[position]
        for name in ("DomainEntity", enum):
            values = enum_values(domain, name)
            assert sorted(values.values()) == texts, name
            assert "BamlClient" not in values, name
        names = re.findall(r"^test (\w+) \{$", files["baml_src/tests.baml"], re.M)
        assert len(names) == len(texts) and not set(names) & set(BAML_CLI_RESERVED)
        if position == "actor.role":
            # The client's prompts show each role's own words.
            done = run_client(client, ROLE_PROMPTS)
            assert done.returncode == 0, done.stderr
            assert json.loads(done.stdout) == enum_values(domain, "ActorRole")


@needs_baml_cli
def test_caller_text_in_baml_comments_reads_back(mq, tmp_path):
    texts = comment_texts(60, seed=66)
    # Three exports: the drawn texts as roles, as actions, then as resources,
    # each as the id of the policy deciding its case (so also in the reason)
    # and one drawn text as the model reference and creation time (banner).
    for at, position in enumerate(("actor.role", "action", "resource.type")):
        g = mq.Graph()
        for name in texts if position == "actor.role" else ["Clerk"]:
            g.add_role(mq.Role(name))
        for name in texts if position == "resource.type" else ["Invoice"]:
            g.add_resource(mq.Resource(name, "USD"))
        plain = {"actor.role": "Clerk", "action": "read", "resource.type": "Invoice"}
        cfg = config([policy(text, "Permission", {**plain, position: text}) for text in texts])
        files = json.loads(g.export_baml(None, cfg, texts[at], None, texts[-1 - at]))
        baml_generate(tmp_path / position, files)  # check and generate, no error or warning
        comments = case_comments(files["baml_src/tests.baml"])
        assert len(comments) == len(texts)
        shown = set()
        for comment, inside in comments.values():
            quoted = re.match(r'// Authority case \w+: a "(.*)" performing "(.*)" on "(.*)"\n', comment)
            shown.add(quoted.group(1 + ["actor.role", "action", "resource.type"].index(position)))
            # Only a comment whose first line holds "=" moves into its test.
            assert inside == ("=" in comment.split("\n")[0]), comment
        assert shown == set(texts)


def test_signatures(mq):
    signature = ('($self, recipe_json=None, authority_config_json=None, model_ref="<in-memory>", seed=None, '
                 "created_at=None)")
    for method in ("export_baml", "export_dspy", "export_zenml"):
        assert getattr(mq.Graph, method).__text_signature__ == signature


# -------------------------------------------------------------- optional real tools

def test_real_dspy_imports_the_program(graph, tmp_path, monkeypatch):
    pytest.importorskip("dspy")
    write_files(tmp_path, export(graph, "export_dspy"))
    monkeypatch.syspath_prepend(str(tmp_path))
    program = load_module("program", tmp_path / "program.py")
    assert program.AuthorityDecisionProgram().decide is not None


def test_real_zenml_builds_the_pipeline(graph, tmp_path, monkeypatch):
    pytest.importorskip("zenml")
    write_files(tmp_path, export(graph, "export_zenml"))
    monkeypatch.syspath_prepend(str(tmp_path))
    load_module("pipeline", tmp_path / "pipeline.py")
