"""Write every standards export of a model to a folder, reproducibly.

Each export method returns text: a JSON object mapping file names to file
contents (Lean, RDF, BPMN, CMMN, ArchiMate, OpenTelemetry), or one document
(CALM, Protobuf). The files go to OUT_DIR/<export>/. Timestamps written into
the files come from the `created_at` argument; CALM and Protobuf take theirs
from the SOURCE_DATE_EPOCH environment variable. With both fixed, two runs
write byte-identical files.

Run: .venv/bin/python examples/exports.py [OUT_DIR]
(default: a new folder marrowquill-exports-* under the system's temporary directory)
"""
import hashlib
import json
import os
import pathlib
import sys
import tempfile

import marrowquill

CREATED_AT = "2026-01-01T00:00:00Z"
os.environ["SOURCE_DATE_EPOCH"] = "1767225600"  # the same instant, in seconds since 1970

if len(sys.argv) > 1:
    out = pathlib.Path(sys.argv[1])
else:  # a new folder under the system's temporary directory, not the working one
    out = pathlib.Path(tempfile.mkdtemp(prefix="marrowquill-exports-"))
    print(f"no OUT_DIR given: writing to {out}")
model_path = pathlib.Path(__file__).parent / "supply_chain.qel"
graph = marrowquill.Graph.parse(model_path.read_text(encoding="utf-8"))
model_ref = model_path.name  # named in the generated files' banners

file_maps = {
    "lean": graph.export_lean(model_ref=model_ref, created_at=CREATED_AT),
    "rdf": graph.export_rdf_projection(model_ref=model_ref, created_at=CREATED_AT,
                                       base_iri="https://example.org/bakery#"),
    "bpmn": graph.export_bpmn(model_ref=model_ref, created_at=CREATED_AT),
    "cmmn": graph.export_cmmn(model_ref=model_ref, created_at=CREATED_AT),
    "archimate": graph.export_archimate(model_ref=model_ref, created_at=CREATED_AT),
    "otel": graph.export_otel_semconv(model_ref=model_ref, created_at=CREATED_AT),
}
documents = {
    "calm": ("model.calm.json", graph.export_calm()),
    "protobuf": ("bakery.proto", graph.export_protobuf("com.example.bakery", namespace="bakery",
                                                       include_governance=True)),
}

written = []
for name, text in file_maps.items():
    for file_name, content in json.loads(text).items():
        written.append((pathlib.Path(name, file_name), content))
for name, (file_name, content) in documents.items():
    written.append((pathlib.Path(name, file_name), content))

digest = hashlib.sha256()
for relative, content in written:
    path = out / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(content, encoding="utf-8")
    digest.update(str(relative).encode() + b"\0" + content.encode() + b"\0")
    print(f"  {relative}  ({len(content.encode())} bytes)")
print(f"wrote {len(written)} files under {out}/")
# The same for every run with these inputs.
print(f"sha256 over all files: {digest.hexdigest()}")
