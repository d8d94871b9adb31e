"""Graph.export_otel_semconv read back by real consumers: PyYAML for the
registry, compile() for the Python constants, rustc and node (when the
machine has them) for the Rust and TypeScript constants."""
import io
import json
import os
import re
import shutil
import subprocess
import tokenize

import pytest
import yaml

CREATED = "2024-01-01T00:00:00+00:00"
ODD_NAMES = ['Say "hi"', "two\nlines", "bell\x01", "sep\u2028par\u2029", "nel\x85", "del\x7f", "bom\ufeff",
             "x */ export const PWNED = 1; /*", "back\\slash", "noncharacter\uffff", "Order Line", "3PL", "nul\x00", "bidi\u202eevil"]


@pytest.fixture
def odd(mq):
    g = mq.Graph()
    entities = [mq.Entity(n) for n in ODD_NAMES]
    for e in entities:
        g.add_entity(e)
    steel = mq.Resource("Steel", "kg")
    g.add_resource(steel)
    g.add_flow(mq.Flow(steel.id, entities[0].id, entities[1].id, 1))
    g.add_flow(mq.Flow(steel.id, entities[0].id, entities[1].id, 2))
    g.add_flow(mq.Flow(steel.id, entities[1].id, entities[0].id, 3))
    return g


INJECTED_REF = ("m */ export const PWNED = 2; /*\nexport const PWNED = 3;\r\u2028//! pub const PWNED: u8 = 4;\x00"
                "\u202e\x01\x85")


def export(g, model_ref="<in-memory>"):
    return json.loads(g.export_otel_semconv(model_ref, CREATED))


def test_members_and_empty_registry(mq):
    text = mq.Graph().export_otel_semconv(created_at=CREATED)
    assert list(json.loads(text)) == ["constants/attributes.py", "constants/attributes.rs",
                                      "constants/attributes.ts", "registry/telemetry.yaml"]
    files = json.loads(text)
    doc = yaml.safe_load(files["registry/telemetry.yaml"])
    assert [g["id"] for g in doc["groups"]] == ["registry.marrowquill.resource"]
    assert "(98b1582b0977e704)" in doc["groups"][0]["attributes"][1]["brief"]
    namespace = {}
    exec(compile(files["constants/attributes.py"], "attributes.py", "exec"), namespace)
    assert [k for k in namespace if k.isupper()] == ["MARROWQUILL_ELEMENT_ID", "MARROWQUILL_MODEL_HASH",
                                                     "MARROWQUILL_MODEL_REF"]
    assert "Model hash: 98b1582b0977e704." in namespace["__doc__"]


def test_yaml_reads_back_every_brief_unchanged(mq, odd):
    files = export(odd, INJECTED_REF)
    doc = yaml.safe_load(files["registry/telemetry.yaml"])
    assert set(doc) == {"groups"}
    briefs = {a["brief"] for g in doc["groups"] if g["type"] == "attribute_group" for a in g["attributes"]}
    for name in ODD_NAMES:
        assert f"Human-authored name of entity `{name}`." in briefs, repr(name)
    ids = [g["id"] for g in doc["groups"]]
    assert "registry.default.entity.order_line" in ids and "registry.default.entity._3pl" in ids
    spans = [g for g in doc["groups"] if g["type"] == "span"]
    assert len(spans) == 2 and all(g["span_kind"] == "internal" for g in spans)
    assert all(s["attributes"][-1] == {"ref": "marrowquill.element.id"} for s in spans)


def attribute_ids(files):
    doc = yaml.safe_load(files["registry/telemetry.yaml"])
    return {a["id"] for g in doc["groups"] if g["type"] == "attribute_group" for a in g["attributes"]}


def test_python_constants_equal_the_yaml_ids(mq, odd):
    files = export(odd, INJECTED_REF)
    source = files["constants/attributes.py"]
    namespace = {}
    exec(compile(source, "attributes.py", "exec"), namespace)
    constants = {k: v for k, v in namespace.items() if k.isupper()}
    assert set(constants.values()) == attribute_ids(files)
    assert "PWNED" not in constants
    # The injected PWNED appears only inside comments and the docstring.
    for tok in tokenize.generate_tokens(io.StringIO(source).readline):
        if re.search(r"\bPWNED\b", tok.string):
            assert tok.type in (tokenize.COMMENT, tokenize.STRING), tok


def strip_c_like(source):
    """The text of a Rust or JavaScript file outside comments and strings."""
    return re.sub(r'//[^\n\u2028\u2029]*|/\*.*?\*/|"(?:\\.|[^"\\])*"', " ", source, flags=re.S)


# The sanitized test run preloads its runtime into the interpreter; the
# compilers started here must not inherit it.
TOOL_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


@pytest.mark.skipif(shutil.which("rustc") is None, reason="rustc is not on this machine")
def test_rustc_compiles_the_rust_constants(mq, odd, tmp_path):
    for g, ref in ((mq.Graph(), "<in-memory>"), (odd, INJECTED_REF)):
        rs = export(g, ref)["constants/attributes.rs"]
        assert not re.search(r"\bPWNED\b", strip_c_like(rs))
        src = tmp_path / "attributes.rs"
        src.write_text(rs, encoding="utf-8")
        done = subprocess.run(["rustc", "--crate-type", "lib", "--edition", "2021", "-o",
                               str(tmp_path / "libattributes.rlib"), str(src)], capture_output=True, text=True,
                              env=TOOL_ENV)
        assert done.returncode == 0, done.stderr


@pytest.mark.skipif(shutil.which("node") is None, reason="node is not on this machine")
def test_node_imports_the_typescript_constants(mq, odd, tmp_path):
    for g, ref in ((mq.Graph(), "<in-memory>"), (odd, INJECTED_REF)):
        files = export(g, ref)
        ts = files["constants/attributes.ts"]
        assert not re.search(r"\bPWNED\b", strip_c_like(ts))
        module = tmp_path / "attributes.mjs"
        module.write_text(ts, encoding="utf-8")
        script = f"import * as m from {json.dumps(module.as_uri())}; console.log(JSON.stringify(m));"
        done = subprocess.run(["node", "--input-type=module", "-e", script], capture_output=True, text=True,
                              env=TOOL_ENV)
        assert done.returncode == 0, done.stderr
        exported = json.loads(done.stdout)
        assert "PWNED" not in exported
        assert set(exported.values()) == attribute_ids(files)


def test_argument_types(mq):
    with pytest.raises(TypeError):
        mq.Graph().export_otel_semconv(created_at=5)
    with pytest.raises(TypeError):
        mq.Graph().export_otel_semconv(None)
    assert mq.Graph().export_otel_semconv(created_at=CREATED) == mq.Graph().export_otel_semconv("<in-memory>",
                                                                                                 CREATED)
