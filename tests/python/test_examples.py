"""Every script under examples/ runs as a user would run it, and the README's
table of examples names exactly these scripts."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def run(script, *args, cwd, env=None):
    done = subprocess.run([sys.executable, str(EXAMPLES / script), *map(str, args)], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("script,expected", [
    ("quickstart.py", ["parsed supply_chain.qel", "refused: Parse error:"]),
    ("policies.py", ["Error: Policy 'NoBulkShipments' was violated", "Info: Policy 'EnoughTraffic' was violated",
                     "WarehouseAudited three_valued=True  tristate=None", "refused: Invalid Policy JSON: "]),
    ("vocabulary_pack.py", ["verifies with the public key: True", "verifies after a change: False",
                            "with the signed pack: SemanticValidationStatus.Passed []",
                            "with the unsigned pack: SemanticValidationStatus.Blocked ['pack_unsigned']"]),
    ("authority_decision.py", ["signed fact: allow (allowed_by_clerks-approve-invoices)",
                               "invalid_signature: signature does not verify", "no fact: deny",
                               "void invoice: deny (denied_by_no-approval-of-void-invoices)"]),
    ("ai_learning.py", ["zenml: 6 files", "produced only 'unknown' tuples"]),
])
def test_example_runs(tmp_path, script, expected):
    out = run(script, tmp_path / "out", cwd=tmp_path)
    missing = [line for line in expected if line not in out]
    assert not missing, out


@pytest.mark.parametrize("script,prefix", [("exports.py", "marrowquill-exports-"),
                                           ("ai_learning.py", "marrowquill-ai-learning-")])
def test_without_a_folder_a_script_writes_into_a_new_temporary_one(tmp_path, script, prefix):
    work, temporary = tmp_path / "work", tmp_path / "tmp"
    work.mkdir()
    temporary.mkdir()
    out = run(script, cwd=work, env={**os.environ, "TMPDIR": str(temporary)})
    assert list(work.iterdir()) == []
    [made] = list(temporary.iterdir())
    assert made.name.startswith(prefix)
    assert f"no OUT_DIR given: writing to {made}\n" in out
    assert any(p.is_file() for p in made.rglob("*"))


def test_exports_are_reproducible(tmp_path):
    first, second = tmp_path / "a", tmp_path / "b"
    run("exports.py", first, cwd=tmp_path)
    run("exports.py", second, cwd=tmp_path)
    files = sorted(p.relative_to(first) for p in first.rglob("*") if p.is_file())
    assert {f.parts[0] for f in files} == {"lean", "rdf", "bpmn", "cmmn", "archimate", "otel", "calm", "protobuf"}
    assert files == sorted(p.relative_to(second) for p in second.rglob("*") if p.is_file())
    for f in files:
        assert (first / f).read_bytes() == (second / f).read_bytes(), f


def test_readme_lists_every_example():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    listed = set(re.findall(r"^\|[^|]*\| `examples/([\w.]+\.py)`", readme, re.MULTILINE))
    assert listed == {p.name for p in EXAMPLES.glob("*.py")}
